/*
 * Three kinds of link tie the current row of a binding source's table to widgets. Each one listens
 * to the source's OnDataChange, where a null field means the whole row and a named field is
 * matched case-insensitively, and to DataSetChanged, and it shows the row once as soon as it is
 * built. TLinkControlToField writes the user's text back through Commit and uses three flags so it
 * can tell its own changes from the user's. TLinkPropertyToField copies a field's text into a Qt
 * property and never writes back. TLinkFillControlToField fills a combo box from every row of the
 * table's view and, with tracking, moves the table to the chosen row.
 */
#include "ui/Bindings.h"

#include "Application.h"
#include "data/FDMemTable.h"
#include "ui/DBGrid.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStandardItemModel>

namespace {

// The current row's field, or null when there is no row to show.
TField* currentField(TFDMemTable* table, const QString& name)
{
    // A null, inactive or empty table gives null, and so does a name FindField does not know;
    // callers read null as nothing to show and nothing to write.
    if (!table || !table->Active() || table->IsEmpty()) return nullptr;
    return table->FindField(name);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLinkControlToField

TLinkControlToField::TLinkControlToField(TBindSourceDB* source, const QString& fieldName, QWidget* control,
                                         bool track, QObject* owner)
    : QObject(owner), FSource(source), FFieldName(fieldName), FControl(control), FTrack(track)
{
    // QLineEdit::textEdited fires only for the user's typing, while QPlainTextEdit::textChanged
    // also fires for setPlainText, which is why setControlText raises FShowing.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        FDesignReadOnly = edit->isReadOnly();
        connect(edit, &QLineEdit::textEdited, this, &TLinkControlToField::userEdited);
        connect(edit, &QLineEdit::returnPressed, this, &TLinkControlToField::Commit);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        FDesignReadOnly = memo->isReadOnly();
        connect(memo, &QPlainTextEdit::textChanged, this, &TLinkControlToField::userEdited);
    } else {
        // Any other control is read-only here, so Commit always returns before writing for it.
        FDesignReadOnly = true;
    }
    // The filter lets an untracked link commit on focus-out; see eventFilter.
    control->installEventFilter(this);
    if (source) {
        connect(source, &TBindSourceDB::OnDataChange, this, [this](TField* field) {
            // While Commit writes, the table's change notice would run Refresh, putting the text
            // back and the cursor at the start in the middle of the user's typing.
            if (FWriting) return;
            // A null field stands for a scroll, a cancel or any other change of the whole row.
            if (!field || field->FieldName().compare(FFieldName, Qt::CaseInsensitive) == 0) Refresh();
        });
        connect(source, &TBindSourceDB::DataSetChanged, this, &TLinkControlToField::Refresh);
    }
    Refresh();
}

TFDMemTable* TLinkControlToField::table() const
{
    return FSource ? FSource->DataSet() : nullptr;
}

QString TLinkControlToField::TextOf(const QVariant& value)
{
    return FDValue::ToText(value);
}

QString TLinkControlToField::controlText() const
{
    if (auto* edit = qobject_cast<QLineEdit*>(FControl)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(FControl)) return memo->toPlainText();
    if (auto* label = qobject_cast<QLabel*>(FControl)) return label->text();
    return QString();
}

void TLinkControlToField::setControlText(const QString& text)
{
    // Equal text is left alone, so the user's cursor does not jump and a memo raises no
    // textChanged.
    if (!FControl || controlText() == text) return;
    // userEdited ignores the textChanged this raises, so showing a value never marks the control
    // dirty.
    FShowing = true;
    if (auto* edit = qobject_cast<QLineEdit*>(FControl)) {
        edit->setText(text);
        // A long value shows from its beginning and not from its end.
        edit->setCursorPosition(0);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(FControl)) {
        memo->setPlainText(text);
    } else if (auto* label = qobject_cast<QLabel*>(FControl)) {
        label->setText(text);
    }
    FShowing = false;
}

void TLinkControlToField::setWritable(bool writable)
{
    // A control made read-only in design stays so; a field that is not of kind fkData, or no row
    // at all, also makes it read-only.
    const bool readOnly = FDesignReadOnly || !writable;
    if (auto* edit = qobject_cast<QLineEdit*>(FControl))
        edit->setReadOnly(readOnly);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(FControl))
        memo->setReadOnly(readOnly);
}

void TLinkControlToField::Refresh()
{
    if (!FControl) return;
    // Pending user text is dropped here; Commit then finds FDirty false and writes nothing.
    FDirty = false;
    QString text;
    bool writable = false;
    // Reading Value() can throw for a value that has to be worked out.
    try {
        if (TField* f = currentField(table(), FFieldName)) {
            text = TextOf(f->Value());
            writable = f->FieldKind() == fkData;
        }
    } catch (...) {
        // A calculated value that cannot be worked out shows as empty, as a grid cell would.
    }
    setControlText(text);
    setWritable(writable);
}

void TLinkControlToField::userEdited()
{
    if (FShowing) return;
    FDirty = true;
    // With tracking, each keystroke goes to the field at once.
    if (FTrack) Commit();
}

void TLinkControlToField::Commit()
{
    // FDirty is cleared before writing, so a write that fails is not tried again on the next
    // focus-out or Return.
    if (!FDirty || !FControl) return;
    FDirty = false;
    TFDMemTable* t = table();
    TField* f = currentField(t, FFieldName);
    // Without a current row the typed text is lost and no row is added; a read-only design control
    // never writes.
    if (!f || FDesignReadOnly) return;
    const QString text = controlText();
    // Edit() and SetAsString can run handlers that delete this link, and the QPointer tells
    // whether its members may still be touched afterwards.
    const QPointer<TLinkControlToField> alive(this);
    FWriting = true;
    try {
        // Edit() runs only when the table is not already editing or inserting, so a row being
        // inserted keeps its insert state.
        if (t->State() != dsEdit && t->State() != dsInsert) t->Edit();
        // Editing may have run handlers that changed the table; look the field up again.
        f = t->FindField(FFieldName);
        if (f) f->SetAsString(text);
    } catch (...) {
        // The error is reported first, then Refresh shows the field's stored value in place of the
        // refused text.
        if (alive) FWriting = false;
        TApplication::HandleCurrentException();
        if (alive) Refresh();
        return;
    }
    if (alive) FWriting = false;
}

bool TLinkControlToField::eventFilter(QObject* watched, QEvent* event)
{
    // With tracking the text has already been written; the event is passed on and never consumed.
    if (watched == FControl && event->type() == QEvent::FocusOut && !FTrack) Commit();
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TLinkPropertyToField

TLinkPropertyToField::TLinkPropertyToField(TBindSourceDB* source, const QString& fieldName,
                                           QObject* component, const QString& componentProperty,
                                           QObject* owner)
    : QObject(owner), FSource(source), FFieldName(fieldName), FComponent(component),
      FProperty(componentProperty)
{
    // This link never writes the field, so it needs no guard like FWriting.
    if (source) {
        connect(source, &TBindSourceDB::OnDataChange, this, [this](TField* field) {
            if (!field || field->FieldName().compare(FFieldName, Qt::CaseInsensitive) == 0) Refresh();
        });
        connect(source, &TBindSourceDB::DataSetChanged, this, &TLinkPropertyToField::Refresh);
    }
    Refresh();
}

void TLinkPropertyToField::Refresh()
{
    if (!FComponent) return;
    // An empty string is the default, so no row, an unknown field or a failed read all clear the
    // property.
    QVariant value = QString();
    try {
        if (TField* f = currentField(FSource ? FSource->DataSet() : nullptr, FFieldName))
            value = FDValue::ToText(f->Value());
    } catch (...) {
    }
    bool handled = false;
    if (OnAssigningValue) {
        try {
            OnAssigningValue(value, handled);
        } catch (...) {
            TApplication::HandleCurrentException();
            // A hook that throws stops this assignment, and the property keeps its old value.
            return;
        }
    }
    if (handled) return;

    // The design's property names begin with a capital ("Text"); Qt's own begin in lower case.
    const QMetaObject* meta = FComponent->metaObject();
    // The exact name is tried first, then the same name with its first letter in lower case:
    // "Text" becomes "text".
    int index = meta->indexOfProperty(FProperty.toLatin1().constData());
    if (index < 0 && !FProperty.isEmpty()) {
        const QString qtName = FProperty.left(1).toLower() + FProperty.mid(1);
        index = meta->indexOfProperty(qtName.toLatin1().constData());
    }
    // " 42 " gives 42; "abc", an empty string and a null value all give 0.
    const auto asInt = [](const QVariant& v) {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    };
    if (index >= 0) {
        QMetaProperty p = meta->property(index);
        // An int property gets a number; any other declared property gets the text and is left to
        // QMetaProperty::write.
        if (p.metaType().id() == QMetaType::Int)
            p.write(FComponent, asInt(value));
        else
            p.write(FComponent, value);
    } else if (FProperty == QLatin1String("Tag")) {
        // An undeclared "Tag" becomes a dynamic property holding an int.
        FComponent->setProperty("Tag", asInt(value));
    } else {
        // Any other undeclared name becomes a dynamic property holding the text.
        FComponent->setProperty(FProperty.toLatin1().constData(), value);
    }
}

// ---------------------------------------------------------------------------------------------
// TLinkFillControlToField

TLinkFillControlToField::TLinkFillControlToField(TBindSourceDB* source, const QString& fieldName,
                                                 QComboBox* control, const QString& fillValueFieldName,
                                                 const QString& fillDisplayFieldName, bool track,
                                                 QObject* owner)
    : QObject(owner), FSource(source), FFieldName(fieldName), FControl(control),
      FValueField(fillValueFieldName), FDisplayField(fillDisplayFieldName), FTrack(track)
{
    // A change of field only moves the selection; a new dataset also rebinds the list to it.
    if (source) {
        connect(source, &TBindSourceDB::OnDataChange, this, [this](TField* field) {
            if (!field || field->FieldName().compare(FFieldName, Qt::CaseInsensitive) == 0) SelectCurrent();
        });
        connect(source, &TBindSourceDB::DataSetChanged, this, &TLinkFillControlToField::bindTable);
    }
    // QComboBox::activated fires only on the user's choice, so the setCurrentIndex in
    // SelectCurrent does not move the table.
    connect(control, qOverload<int>(&QComboBox::activated), this, &TLinkFillControlToField::chosen);
    bindTable();
}

void TLinkFillControlToField::bindTable()
{
    // On the first call the connection is empty and nothing is disconnected.
    disconnect(FTableConnection);
    TFDMemTable* t = FSource ? FSource->DataSet() : nullptr;
    // A reload replaces the rows: the list is filled again before the selection follows the cursor.
    if (t) FTableConnection = connect(t, &TFDMemTable::ViewReset, this, &TLinkFillControlToField::FillList);
    FillList();
}

void TLinkFillControlToField::FillList()
{
    if (!FControl) return;
    // Blocking signals keeps clear() and addItem() from reporting index changes while the list is
    // rebuilt.
    const QSignalBlocker quiet(FControl);
    FControl->clear();
    TFDMemTable* t = FSource ? FSource->DataSet() : nullptr;
    if (t && t->Active()) {
        TField* value = t->FindField(FValueField);
        TField* display = t->FindField(FDisplayField);
        // Item hooks run only when the combo box uses a QStandardItemModel, which is its default
        // model.
        auto* model = qobject_cast<QStandardItemModel*>(FControl->model());
        if (value && display) {
            // Rows are read by position from the view with ViewValue, so filling the list does not
            // move the table's cursor.
            for (int row = 0; row < t->RecordCount(); ++row) {
                FControl->addItem(FDValue::ToText(t->ViewValue(row, display->Index())),
                                  t->ViewValue(row, value->Index()));
                if (OnFillingListItem && model) {
                    try {
                        // The item just added is the last one in the list.
                        OnFillingListItem(model->item(FControl->count() - 1));
                    } catch (...) {
                        TApplication::HandleCurrentException();
                    }
                }
            }
        }
    }
    SelectCurrent();
}

void TLinkFillControlToField::SelectCurrent()
{
    if (!FControl) return;
    // -1 clears the selection when there is no row, the value is null or no item matches.
    int index = -1;
    try {
        if (TField* f = currentField(FSource ? FSource->DataSet() : nullptr, FFieldName)) {
            const QVariant current = f->Value();
            // The loop stops at the first matching item, and a null value matches none.
            for (int i = 0; i < FControl->count() && index < 0 && !current.isNull(); ++i) {
                const QVariant item = FControl->itemData(i);
                if (!item.isNull() && FDValue::Compare(item, current) == 0) index = i;
            }
        }
    } catch (...) {
    }
    const QSignalBlocker quiet(FControl);
    FControl->setCurrentIndex(index);
}

void TLinkFillControlToField::chosen(int index)
{
    TFDMemTable* t = FSource ? FSource->DataSet() : nullptr;
    // An untracked list never moves the table.
    if (!FTrack || !t || !t->Active() || index < 0) return;
    Guarded([&] { t->Locate(FValueField, FControl->itemData(index)); });
    // If Locate finds nothing or fails, this puts the selection back on the row the table is
    // actually on.
    SelectCurrent();
}
