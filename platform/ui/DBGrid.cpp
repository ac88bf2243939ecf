/*
 * A binding source, a Qt table model over a TFDMemTable and a grid view built on both.
 * TBindSourceDB passes its TDataSource's notices on as its own signals. TFDMemTableModel keeps its
 * own row count and a map from columns to field indexes, and checks each row notice against that
 * count, resetting when they no longer agree. The grid's delegate and header run the form's
 * drawing handlers and draw button controls, date formats and tick boxes. TDBGridColumn holds only
 * its index, and its settings live in the grid's parallel lists. TDBGrid hands the source's table
 * to the model, keeps the selection on the table's cursor and moves the cursor when the user
 * changes the current row.
 */
#include "ui/DBGrid.h"

#include "Application.h"
#include "data/FDMemTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

// ---------------------------------------------------------------------------------------------
// TBindSourceDB

TBindSourceDB::TBindSourceDB(QObject* owner) : QObject(owner), FDataSource(new TDataSource(this))
{
    qRegisterMetaType<TField*>(); // for queued handlers and signal spies
    connect(FDataSource, &TDataSource::DataChange, this, &TBindSourceDB::OnDataChange);
    connect(FDataSource, &TDataSource::StateChange, this, &TBindSourceDB::OnStateChange);
    connect(FDataSource, &TDataSource::DataSetChanged, this, &TBindSourceDB::DataSetChanged);
}

TFDMemTable* TBindSourceDB::DataSet() const
{
    return FDataSource->DataSet();
}

void TBindSourceDB::SetDataSet(TFDMemTable* dataSet)
{
    FDataSource->SetDataSet(dataSet);
}

// ---------------------------------------------------------------------------------------------
// TFDMemTableModel

namespace {

// As the field would show it on its own row: display formats apply to numbers only.
QString displayText(const TField& field, const QVariant& value)
{
    const QString format = field.DisplayFormat();
    if (value.isNull() || format.isEmpty() ||
        !(FDValue::IsFloatType(field.DataType()) || FDValue::IsIntegerType(field.DataType())))
        return FDValue::ToText(value);
    const int point = format.indexOf(QLatin1Char('.'));
    return FDValue::ToFixedText(value, point < 0 ? 0 : int(format.size()) - point - 1);
}

bool isTicked(const QVariant& value)
{
    try {
        return FDValue::ToBoolean(value);
    } catch (...) {
        return false;
    }
}

} // namespace

TFDMemTableModel::TFDMemTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TFDMemTableModel::SetDataSet(TFDMemTable* dataSet)
{
    // The same table is kept, except when a null table arrives while old connections are still
    // held; then they are dropped.
    if (FDataSet == dataSet && (dataSet || FConnections.isEmpty())) return;
    for (const QMetaObject::Connection& c : FConnections)
        disconnect(c);
    FConnections.clear();
    FDataSet = dataSet;
    if (dataSet) {
        FConnections << connect(dataSet, &TFDMemTable::ViewReset, this, &TFDMemTableModel::reset);
        FConnections << connect(dataSet, &TFDMemTable::RowInserted, this, &TFDMemTableModel::rowInserted);
        FConnections << connect(dataSet, &TFDMemTable::RowRemoved, this, &TFDMemTableModel::rowRemoved);
        FConnections << connect(dataSet, &TFDMemTable::RowUpdated, this, &TFDMemTableModel::rowUpdated);
        FConnections << connect(dataSet, &TFDMemTable::DataChanged, this, &TFDMemTableModel::fieldChanged);
        // Values typed into the row in hand show until the edit ends; then the stored row shows again.
        FConnections << connect(dataSet, &TFDMemTable::StateChanged, this, [this] {
            // FEditRow is the row whose buffered values data() shows; RecNo is 1-based, so record
            // 3 gives row 2.
            const bool editing = FDataSet && FDataSet->State() == dsEdit;
            const int row = FEditRow;
            FEditRow = editing ? FDataSet->RecNo() - 1 : -1;
            // When an edit ends, the row that was edited is repainted from its stored values, but
            // only if it still lies within the row count.
            if (!editing && row >= 0 && row < FRowCount)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
        FConnections << connect(dataSet, &QObject::destroyed, this, &TFDMemTableModel::reset);
    }
    reset();
}

void TFDMemTableModel::SetColumns(const QList<TFDModelColumn>& columns)
{
    // The columns change the model's shape, so they are swapped and their fields resolved inside
    // one reset.
    beginResetModel();
    FColumns = columns;
    resolveFields();
    endResetModel();
}

void TFDMemTableModel::reset()
{
    // The edit row is worked out before the reset so the first repaint after it knows which row to
    // read from the buffer.
    FEditRow = FDataSet && FDataSet->State() == dsEdit ? FDataSet->RecNo() - 1 : -1;
    beginResetModel();
    resolveFields();
    // A closed table shows no rows.
    FRowCount = FDataSet && FDataSet->Active() ? FDataSet->RecordCount() : 0;
    endResetModel();
}

// Fields are looked up by name again whenever the view is rebuilt: a reload may replace them.
void TFDMemTableModel::resolveFields()
{
    FFieldIndexes.clear();
    TFDMemTable* t = FDataSet;
    const bool open = t && t->Active();
    // Without declared columns there is one column per field of the open table, in field order,
    // and none while the table is closed.
    if (FColumns.isEmpty()) {
        if (open)
            for (int i = 0; i < t->FieldCount(); ++i)
                FFieldIndexes.push_back(i);
        return;
    }
    for (const TFDModelColumn& c : FColumns) {
        TField* f = open ? t->FindField(c.FieldName) : nullptr;
        // A name the table lacks gives -1, and FieldOf then returns null, so that column's cells
        // stay empty.
        FFieldIndexes.push_back(f ? f->Index() : -1);
    }
}

TField* TFDMemTableModel::FieldOf(int column) const
{
    if (!FDataSet || !FDataSet->Active() || column < 0 || size_t(column) >= FFieldIndexes.size())
        return nullptr;
    const int fi = FFieldIndexes[size_t(column)];
    // The index is checked against the field count as well, since the indexes date from the last
    // resolve.
    return fi >= 0 && fi < FDataSet->FieldCount() ? &FDataSet->Fields(fi) : nullptr;
}

// The table has already changed when it tells us, so the views get the change announced on our own
// count; a notice that does not fit that count means we lost step, and a full reset puts it right.
void TFDMemTableModel::rowInserted(int row)
{
    // With FRowCount 5, a notice for row 5 is an append; a notice for row 7 cannot fit and resets
    // the model instead.
    if (row < 0 || row > FRowCount) return reset();
    beginInsertRows(QModelIndex(), row, row);
    ++FRowCount;
    endInsertRows();
    // If the table's count still differs after the one row, for example because two rows came in
    // with one notice, a reset rebuilds everything.
    if (FRowCount != FDataSet->RecordCount()) reset();
}

void TFDMemTableModel::rowRemoved(int row)
{
    if (row < 0 || row >= FRowCount) return reset();
    beginRemoveRows(QModelIndex(), row, row);
    --FRowCount;
    endRemoveRows();
    if (FRowCount != FDataSet->RecordCount()) reset();
}

void TFDMemTableModel::rowUpdated(int row)
{
    // A count that already disagrees means an earlier notice was missed, so a reset is used
    // instead of a repaint.
    if (row < 0 || row >= FRowCount || FRowCount != FDataSet->RecordCount()) return reset();
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TFDMemTableModel::fieldChanged(TField* field)
{
    // Only in edit state do field changes concern the current row; other changes come as row
    // notices.
    if (!field || !FDataSet || FDataSet->State() != dsEdit) return;
    const int row = FDataSet->RecNo() - 1;
    if (row < 0 || row >= FRowCount) return;
    // A field shown in several columns has each of those cells announced.
    for (size_t c = 0; c < FFieldIndexes.size(); ++c)
        if (FFieldIndexes[c] == field->Index()) Q_EMIT dataChanged(index(row, int(c)), index(row, int(c)));
}

int TFDMemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TFDMemTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return FColumns.isEmpty() ? int(FFieldIndexes.size()) : int(FColumns.size());
}

QVariant TFDMemTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRowCount) return QVariant();
    TField* field = FieldOf(index.column());
    if (!field) return QVariant();
    const bool checkBox = !FColumns.isEmpty() && FColumns[index.column()].CheckBox;
    try {
        TFDMemTable* t = FDataSet;
        // The row under edit reads the field's current value, so typed values show before they are
        // posted; every other row reads the stored view.
        const bool editedRow = t->State() == dsEdit && index.row() == t->RecNo() - 1;
        const QVariant value = editedRow ? field->Value() : t->ViewValue(index.row(), field->Index());
        switch (role) {
        case Qt::DisplayRole:
            // A tick-box cell shows no text, only its box.
            return checkBox ? QVariant() : QVariant(displayText(*field, value));
        case Qt::EditRole:
            return checkBox ? QVariant(isTicked(value)) : QVariant(FDValue::ToText(value));
        case Qt::CheckStateRole:
            if (!checkBox) return QVariant();
            return isTicked(value) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (checkBox) return int(Qt::AlignCenter);
            if (FDValue::IsIntegerType(field->DataType()) || FDValue::IsFloatType(field->DataType()))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return QVariant();
        }
    } catch (...) {
        // Painting asks for values all the time; a message box per cell would help nobody.
        return QVariant();
    }
}

QVariant TFDMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return QVariant();
    // Row numbers are 1-based, starting at 1 for the first row.
    if (orientation == Qt::Vertical) return section + 1;
    if (!FColumns.isEmpty())
        return section >= 0 && section < FColumns.size() ? FColumns[section].Title : QVariant();
    TField* f = FieldOf(section);
    return f ? f->DisplayLabel() : QVariant();
}

Qt::ItemFlags TFDMemTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    TField* field = FieldOf(index.column());
    // A missing field or one not of kind fkData can be selected but not edited.
    if (!field || field->FieldKind() != fkData) return result;
    // A grid without declared columns uses a default-constructed TFDModelColumn for every cell.
    const TFDModelColumn column = FColumns.isEmpty() ? TFDModelColumn() : FColumns[index.column()];
    if (column.ReadOnly) return result;
    // A tick-box column takes clicks on its box, never typed text.
    return result | (column.CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TFDMemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= FRowCount) return false;
    // The flags decide which roles are accepted: a tick column takes CheckStateRole or a bool
    // EditRole, and a text column takes a string EditRole.
    const Qt::ItemFlags f = flags(index);
    QVariant newValue;
    if (f.testFlag(Qt::ItemIsUserCheckable) && role == Qt::CheckStateRole)
        newValue = value.toInt() == Qt::Checked;
    else if (f.testFlag(Qt::ItemIsUserCheckable) && role == Qt::EditRole)
        newValue = value.toBool();
    else if (f.testFlag(Qt::ItemIsEditable) && role == Qt::EditRole)
        newValue = value.toString();
    else
        return false;
    // Handlers run by the write may delete the table, so the QPointer is checked before Cancel.
    QPointer<TFDMemTable> table = FDataSet;
    try {
        return writeValue(index.row(), index.column(), newValue);
    } catch (...) {
        // A refused edit is dropped, so the grid shows what the table holds.
        try {
            // Cancel drops the refused value along with the edit, so the cell shows the stored
            // value again.
            if (table && (table->State() == dsEdit || table->State() == dsInsert)) table->Cancel();
        } catch (...) {
        }
        TApplication::HandleCurrentException();
        return false;
    }
}

bool TFDMemTableModel::writeValue(int row, int column, const QVariant& value)
{
    TFDMemTable* t = FDataSet;
    TField* field = FieldOf(column);
    if (!t || !field) return false;
    const QString fieldName = field->FieldName();
    // The 0-based model row becomes a 1-based record number.
    if (t->RecNo() != row + 1) t->SetRecNo(row + 1);
    // Moving may have posted another row and rebuilt the view; find the field again.
    field = t->FindField(fieldName);
    if (!field) return false;
    const QVariant current = field->Value();
    const bool tick = value.typeId() == QMetaType::Bool;
    // A null value never counts as unchanged for a tick: with current null and new value false,
    // the false is still written.
    const bool unchanged = tick ? !current.isNull() && isTicked(current) == value.toBool()
                                : FDValue::ToText(current) == value.toString();
    // An equal value neither edits nor posts, and ValueCommitted is not emitted.
    if (unchanged) return true;
    t->Edit();
    if (tick)
        field->SetAsBoolean(value.toBool());
    else
        field->SetAsString(value.toString());
    // Each cell write is posted at once; no edit stays open after it.
    t->Post();
    // The row reported is the one the table is on after posting.
    Q_EMIT ValueCommitted(t->RecNo() - 1, column);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cell drawing: the form's drawing handlers, column controls, date formats and tick boxes. A tick box
// sits in the middle of its cell, sized to the text, and one click on it (or Space on the current
// cell) flips the value.

namespace {

using DrawHandler = std::function<void(TwwCustomDrawCellArgs&)>;

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

void runDrawHandler(const DrawHandler& handler, TwwCustomDrawCellArgs& args)
{
    if (!handler) return;
    try {
        handler(args);
    } catch (...) {
        // A value the handler cannot read draws the cell plainly; a message per paint would help nobody.
        args.Color = QColor();
        args.DefaultDrawing = true;
    }
}

class TCellDelegate : public QStyledItemDelegate
{
public:
    explicit TCellDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TDBGridColumn* column = FGrid->Columns(index.column());
        // Only date-formatted columns change size; their width follows the formatted text and not
        // the raw value.
        if (!column || column->DateFormat().isEmpty()) return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        formatDate(column, cellValue(column, index.row()), opt);
        return styleOf(opt)->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TDBGridColumn* column = FGrid->Columns(index.column());
        if (!column) return QStyledItemDelegate::paint(painter, option, index);
        QAbstractButton* control = column->Control();
        const bool custom = FGrid->OnCustomDrawCell || FGrid->OnCustomAfterDrawCell || control ||
                            !column->DateFormat().isEmpty();
        // Without handlers, controls or date formats the cell is drawn straight from the model.
        if (!custom) {
            // The common grid pays for none of the rest.
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            drawContents(painter, opt, column->CheckBox());
            return;
        }

        TwwCustomDrawCellArgs args = cellArgs(column, index, painter, option.rect);
        runDrawHandler(FGrid->OnCustomDrawCell, args);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The value the handler leaves in CellValue is what gets formatted, so a handler can
        // change what a date cell shows.
        formatDate(column, args.CellValue, opt);
        if (args.Color.isValid()) {
            // The handler's colour replaces the cell's own; a selected row still shows as selected.
            if (args.Color.alpha() > 0) painter->fillRect(option.rect, args.Color);
            if (opt.state.testFlag(QStyle::State_Selected)) {
                QColor shade = opt.palette.color(QPalette::Highlight);
                // The highlight is laid over the colour at alpha 70 of 255, so the colour still
                // shows through.
                shade.setAlpha(70);
                painter->fillRect(option.rect, shade);
            }
            // These flags are cleared so the style does not paint its own selection or alternate
            // row over the handler's colour.
            opt.state &= ~QStyle::State_Selected;
            opt.features &= ~QStyleOptionViewItem::Alternate;
            opt.backgroundBrush = Qt::NoBrush;
        }
        if (args.DefaultDrawing) {
            if (control)
                drawControl(painter, option, control, args.Color.isValid());
            else
                drawContents(painter, opt, column->CheckBox());
        } else if (!args.Color.isValid()) {
            // Nothing of the cell but its background.
            opt.text.clear();
            opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
            styleOf(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        }
        if (FGrid->OnCustomAfterDrawCell) {
            TwwCustomDrawCellArgs after = cellArgs(column, index, painter, option.rect);
            // Save and restore keep the after-handler's pen, font and clip from reaching the next
            // cell.
            painter->save();
            runDrawHandler(FGrid->OnCustomAfterDrawCell, after);
            painter->restore();
        }
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        TDBGridColumn* column = FGrid->Columns(index.column());
        // Tick-box columns take their events before any button control is considered.
        if (column && column->CheckBox()) return tickBoxEvent(event, model, option, index);
        QAbstractButton* control = column ? column->Control() : nullptr;
        if (!control) return QStyledItemDelegate::editorEvent(event, model, option, index);
        // Only the release clicks the button; other events go nowhere, so they do not start an
        // edit.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint())) return false;
        // Only a control the handler draws in this row can be clicked.
        TwwCustomDrawCellArgs args = cellArgs(column, index, nullptr, option.rect);
        runDrawHandler(FGrid->OnCustomDrawCell, args);
        // The click is consumed even where the control is hidden, so it starts nothing else.
        if (!args.DefaultDrawing) return true;
        // Moving the cursor can run handlers that delete the button, and the QPointer is checked
        // before click().
        QPointer<QAbstractButton> target(control);
        Guarded([&] {
            TFDMemTable* t = FGrid->Model()->DataSet();
            // The table moves to the clicked row first, so the button's handler sees that row.
            if (t && t->Active() && t->RecNo() != index.row() + 1) t->SetRecNo(index.row() + 1);
            if (target) target->click();
        });
        return true;
    }

private:
    static QRect boxRect(const QStyleOptionViewItem& option)
    {
        const QStyle* style = styleOf(option);
        const int styleSize = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
        // With a style size of 13, font height 16 and a 30 by 20 cell: max gives 16, min(16, 20 -
        // 4) gives 16, and a cell 10 high gives min(16, 6) = 6, raised to 8.
        int size = std::max(styleSize, option.fontMetrics.height());
        size = std::min(size, std::min(option.rect.width(), option.rect.height()) - 4);
        size = std::max(size, 8);
        QRect r(0, 0, size, size);
        r.moveCenter(option.rect.center());
        return r;
    }

    // The cell's text, or its tick box, on the cell's background; opt is the cell's full option.
    static void drawContents(QPainter* painter, QStyleOptionViewItem opt, bool checkBox)
    {
        QStyle* style = styleOf(opt);
        if (!checkBox) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            return;
        }
        // The state is kept before the style's own indicator is removed, so the box can be drawn
        // centred.
        const Qt::CheckState state = opt.checkState;
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        QStyleOptionViewItem box = opt;
        box.rect = boxRect(opt);
        // Focus and any old on, off or partial state are cleared; a partial state draws as off.
        box.state &=
            ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_HasFocus);
        box.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, opt.widget);
    }

    void drawControl(QPainter* painter, const QStyleOptionViewItem& option, QAbstractButton* control,
                     bool coloured) const
    {
        // A coloured cell already has its background, so only the button is drawn over it.
        if (!coloured) {
            QStyleOptionViewItem plain = option;
            plain.text.clear();
            styleOf(plain)->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        }
        QStyleOptionButton button;
        button.initFrom(control);
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        // A narrow column gives up its side gaps before the button cuts its caption.
        const int needed = QFontMetrics(control->font()).horizontalAdvance(control->text()) +
                           2 * control->style()->pixelMetric(QStyle::PM_ButtonMargin, &button, control);
        // With a cell 100 wide and a needed width of 60 each side gets 20, bounded to 6; with 64
        // it gets 2; with 58 it gets -1, raised to 1.
        const int side = qBound(1, (option.rect.width() - needed) / 2, 6);
        button.rect = option.rect.adjusted(side, 6, -side, -6);
        button.text = control->text();
        button.fontMetrics = QFontMetrics(control->font());
        painter->save();
        painter->setFont(control->font());
        control->style()->drawControl(QStyle::CE_PushButton, &button, painter, control);
        painter->restore();
    }

    bool tickBoxEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                      const QModelIndex& index)
    {
        const Qt::ItemFlags flags = model->flags(index);
        // A read-only tick column, or one with no field, takes no clicks.
        if (!flags.testFlag(Qt::ItemIsUserCheckable) || !flags.testFlag(Qt::ItemIsEnabled)) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton || !boxRect(option).contains(me->position().toPoint()))
                return false;
            // Press and double-click inside the box are consumed so they start no edit; only the
            // release flips the value.
            if (event->type() != QEvent::MouseButtonRelease) return true;
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            break;
        }
        default:
            return false;
        }
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The flip goes through setData, which writes and posts the row.
        model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }

    static void formatDate(const TDBGridColumn* column, const QVariant& value, QStyleOptionViewItem& opt)
    {
        const QString format = column->DateFormat();
        if (format.isEmpty()) return;
        // A null value shows an empty cell, not a date.
        opt.text = value.isNull() ? QString() : value.toDateTime().toString(format);
    }

    // A field of a row as the table's view holds it; null while the table is closed or lacks the field.
    static QVariant fieldValue(const QPointer<TFDMemTable>& table, int row, const QString& name)
    {
        // The field is looked up by name on each call, so a reload that replaces the fields does
        // no harm.
        TField* f = table && table->Active() ? table->FindField(name) : nullptr;
        return f ? table->ViewValue(row, f->Index()) : QVariant();
    }

    QVariant cellValue(const TDBGridColumn* column, int row) const
    {
        return fieldValue(FGrid->Model()->DataSet(), row, column->FieldName());
    }

    TwwCustomDrawCellArgs cellArgs(TDBGridColumn* column, const QModelIndex& index, QPainter* painter,
                                   const QRect& rect) const
    {
        TwwCustomDrawCellArgs args;
        args.FieldName = column->FieldName();
        args.CellType = TwwCellType::Data;
        args.Column = column;
        args.Row = index.row();
        args.Selected = FGrid->selectionModel() && FGrid->selectionModel()->isSelected(index);
        args.Rect = rect;
        args.Canvas = painter;
        const QPointer<TFDMemTable> table = FGrid->Model()->DataSet();
        const int row = index.row();
        // The lambda keeps the table as a QPointer, so after the table is gone it returns null
        // values.
        args.FieldValue = [table, row](const QString& name) { return fieldValue(table, row, name); };
        args.CellValue = args.FieldValue(args.FieldName);
        return args;
    }

    TDBGrid* FGrid;
};

// Column titles that the grid's drawing handlers may colour or leave without their text.
class TTitleHeader : public QHeaderView
{
public:
    explicit TTitleHeader(TDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), FGrid(grid)
    {
        // As a table view's own titles.
        setSectionsClickable(true);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        TDBGridColumn* column = FGrid->Columns(logicalIndex);
        // Without any drawing handler a title is painted as a plain header section.
        if (!column || (!FGrid->OnCustomDrawCell && !FGrid->OnCustomAfterDrawCell))
            return QHeaderView::paintSection(painter, rect, logicalIndex);

        TwwCustomDrawCellArgs args = titleArgs(column, rect, painter);
        runDrawHandler(FGrid->OnCustomDrawCell, args);
        // FHideText is read by initStyleOptionForIndex while the base class paints, so the style
        // draws the section without its title.
        FHideText = !args.DefaultDrawing;
        QHeaderView::paintSection(painter, rect, logicalIndex);
        FHideText = false;
        if (args.Color.isValid() && args.Color.alpha() > 0) {
            painter->save();
            // The style's header drawing leaves the painter clipped to nothing.
            painter->setClipRect(rect);
            // The 1-pixel inset leaves the section's frame lines visible.
            painter->fillRect(rect.adjusted(1, 1, -1, -1), args.Color);
            if (args.DefaultDrawing) {
                // Dark on the colour: the style's own title text may be light.
                painter->setPen(Qt::black);
                painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                  column->Title());
            }
            painter->restore();
        }
        if (FGrid->OnCustomAfterDrawCell) {
            TwwCustomDrawCellArgs after = titleArgs(column, rect, painter);
            painter->save();
            runDrawHandler(FGrid->OnCustomAfterDrawCell, after);
            painter->restore();
        }
    }

    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (FHideText) option->text.clear();
    }

private:
    static TwwCustomDrawCellArgs titleArgs(TDBGridColumn* column, const QRect& rect, QPainter* painter)
    {
        TwwCustomDrawCellArgs args;
        args.FieldName = column->FieldName();
        args.CellType = TwwCellType::Title;
        args.Column = column;
        args.Rect = rect;
        args.Canvas = painter;
        // Titles belong to no row, so every field value asked for is null.
        args.FieldValue = [](const QString&) { return QVariant(); };
        return args;
    }

    TDBGrid* FGrid;
    mutable bool FHideText = false; // for the one section being painted
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TDBGridColumn

TDBGridColumn::TDBGridColumn(TDBGrid* grid, int index) : QObject(grid), FIndex(index) {}

TDBGrid* TDBGridColumn::Grid() const
{
    // The parent is always the grid given to the constructor.
    return static_cast<TDBGrid*>(parent());
}

QString TDBGridColumn::FieldName() const
{
    // FIndex points into the grid's parallel lists, and AddColumn appends one entry to each of
    // them.
    return Grid()->FModelColumns[FIndex].FieldName;
}

QString TDBGridColumn::Title() const
{
    return Grid()->FModelColumns[FIndex].Title;
}

bool TDBGridColumn::ReadOnly() const
{
    return Grid()->FModelColumns[FIndex].ReadOnly;
}

bool TDBGridColumn::CheckBox() const
{
    return Grid()->FModelColumns[FIndex].CheckBox;
}

int TDBGridColumn::Width() const
{
    return Grid()->FWidths[size_t(FIndex)];
}

void TDBGridColumn::SetWidth(int width)
{
    Grid()->FWidths[size_t(FIndex)] = width;
    // The width is stored as well, so applyColumnLayout can apply it again after a model reset.
    Grid()->horizontalHeader()->resizeSection(FIndex, width);
}

bool TDBGridColumn::Visible() const
{
    return !Grid()->FHidden[size_t(FIndex)];
}

void TDBGridColumn::SetVisible(bool visible)
{
    Grid()->FHidden[size_t(FIndex)] = !visible;
    // The hidden flag is stored for the same reason, since the header can forget it.
    Grid()->setColumnHidden(FIndex, !visible);
}

QAbstractButton* TDBGridColumn::Control() const
{
    return Grid()->FControls[size_t(FIndex)];
}

void TDBGridColumn::SetControl(QAbstractButton* control)
{
    Grid()->FControls[size_t(FIndex)] = control;
    Grid()->viewport()->update();
}

QString TDBGridColumn::DateFormat() const
{
    return Grid()->FDateFormats[size_t(FIndex)];
}

void TDBGridColumn::SetDateFormat(const QString& format)
{
    Grid()->FDateFormats[size_t(FIndex)] = format;
    Grid()->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// TDBGrid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), FModel(new TFDMemTableModel(this))
{
    // The header and delegate are installed before the model is set, so the first layout already
    // uses them.
    setHorizontalHeader(new TTitleHeader(this));
    setItemDelegate(new TCellDelegate(this));
    setModel(FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click belongs to the form (OnDblClick); a tap on the selected cell or typing edits.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connectGuarded(FModel, &TFDMemTableModel::ValueCommitted, this, [this](int row, int column) {
        // A column index outside the declared columns emits nothing.
        if (column < 0 || size_t(column) >= FColumns.size()) return;
        Q_EMIT OnEditingDone(FColumns[size_t(column)], row);
    });
    // After every model reset, widths, hidden columns and the selection are put back.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnLayout();
        syncToCursor();
    });
    connectGuarded(this, &QAbstractItemView::clicked, this, [this] { Q_EMIT OnTap(); });
}

TDBGridColumn* TDBGrid::AddColumn(const QString& objectName, const QString& fieldName, const QString& title,
                                  int width, bool readOnly, bool checkBox)
{
    // The new column's index is the current count, so all the parallel lists stay the same length.
    const int index = int(FColumns.size());
    FModelColumns.append(TFDModelColumn{fieldName, title, readOnly, checkBox});
    FWidths.push_back(width);
    FHidden.push_back(false);
    FControls.emplace_back();
    FDateFormats.emplace_back();
    auto* column = new TDBGridColumn(this, index);
    column->setObjectName(objectName);
    FColumns.push_back(column);
    // SetColumns resets the model, and its modelReset handler applies the new width straight away.
    FModel->SetColumns(FModelColumns);
    return column;
}

TDBGridColumn* TDBGrid::Columns(int index) const
{
    return index >= 0 && size_t(index) < FColumns.size() ? FColumns[size_t(index)] : nullptr;
}

// The header forgets sizes and hidden sections when its column count passes through zero.
void TDBGrid::applyColumnLayout()
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        horizontalHeader()->resizeSection(int(i), FWidths[i]);
        setColumnHidden(int(i), FHidden[i]);
    }
}

void TDBGrid::SetDataFontSize(int pointSize)
{
    if (pointSize <= 0) return;
    // Only the first call fixes the title font.
    if (FDataFontSize == 0) {
        // Titles keep the size they had; a size that is only inherited would follow the cells'.
        QFont titles = horizontalHeader()->font();
        // Setting the point size it already has makes that size explicit, so the titles no longer
        // follow the grid's font.
        titles.setPointSizeF(titles.pointSizeF());
        horizontalHeader()->setFont(titles);
    }
    FDataFontSize = pointSize;
    QFont f = font();
    f.setPointSize(pointSize);
    setFont(f);
    // Rows are the font's height plus 14 pixels tall.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 14);
}

int TDBGrid::CellWidth(const QString& text) const
{
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.widget = this;
    opt.font = font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    const int gridLine = showGrid() ? 1 : 0;
    // One more pixel when grid lines show, for the line the cell shares.
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).width() + gridLine;
}

void TDBGrid::SetDataSource(TBindSourceDB* source)
{
    if (FDataSource == source) return;
    for (const QMetaObject::Connection& c : FSourceConnections)
        disconnect(c);
    FSourceConnections.clear();
    FDataSource = source;
    if (source) {
        FSourceConnections << connect(source, &TBindSourceDB::DataSetChanged, this, &TDBGrid::bindTable);
        FSourceConnections << connect(source, &QObject::destroyed, this, &TDBGrid::bindTable);
    }
    bindTable();
}

void TDBGrid::bindTable()
{
    for (const QMetaObject::Connection& c : FTableConnections)
        disconnect(c);
    FTableConnections.clear();
    TFDMemTable* table = FDataSource ? FDataSource->DataSet() : nullptr;
    // The model hears of a rebuilt view before the grid moves its selection to the cursor.
    FModel->SetDataSet(table);
    if (table) {
        FTableConnections << connect(table, &TFDMemTable::DataChanged, this, [this](TField* field) {
            // A null field stands for a change of the whole row, such as a scroll, so the
            // selection follows the cursor.
            if (!field) syncToCursor();
        });
    }
    syncToCursor();
}

void TDBGrid::syncToCursor()
{
    TFDMemTable* table = FModel->DataSet();
    // While a row is being inserted the selection stays where it is.
    if (!table || !table->Active() || table->State() == dsInsert) return;
    const int row = table->RecNo() - 1;
    if (row < 0 || row >= FModel->rowCount()) return;
    const QModelIndex current = currentIndex();
    // Already on the cursor's row and selected: the column and scroll position are left as they
    // are.
    if (current.isValid() && current.row() == row && selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    int column = current.isValid() ? current.column() : 0;
    // The current column is kept, moving right past hidden columns; the last column is used even
    // if it is hidden.
    while (column < FModel->columnCount() - 1 && isColumnHidden(column))
        ++column;
    // FSyncing keeps currentChanged from moving the table while the grid is following it.
    FSyncing = true;
    setCurrentIndex(FModel->index(row, column));
    scrollTo(FModel->index(row, column));
    FSyncing = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // A move within the same row, or one made by syncToCursor, does not touch the table.
    if (FSyncing || !current.isValid() || current.row() == previous.row()) return;
    TFDMemTable* table = FModel->DataSet();
    if (!table || !table->Active()) return;
    try {
        if (table->RecNo() != current.row() + 1) table->SetRecNo(current.row() + 1);
    } catch (...) {
        TApplication::HandleCurrentException();
        // The table stayed where it was (a pending row that would not post); so does the grid,
        // once the view has finished moving.
        QTimer::singleShot(0, this, &TDBGrid::syncToCursor);
    }
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    // The form's handler runs after the view has handled the click; the edit triggers do not
    // include double-click.
    Guarded([this] { Q_EMIT OnDblClick(); });
}
