#pragma once
// The links of a form's bindings: a field of a binding source's current row shown in a control or
// in a property of a component, and a list filled from a table whose choice moves that table.
//
// Links follow the binding source: a scroll, a reload or a cancelled edit shows the current row
// again. A failure while writing a value goes to the application's handler and the control shows
// the field again.
#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

class TBindSourceDB;
class TFDMemTable;
class TField;
class QStandardItem;

// A field shown in an edit (QLineEdit), a memo (QPlainTextEdit) or a label (QLabel). Without
// tracking, what the user typed reaches the field when the control loses focus or Return is pressed
// in an edit; with tracking, at every change. Writing puts the table into edit state; posting is
// left to the form. While the table has no current row the control is empty and read-only, so a
// link never adds a row.
class TLinkControlToField : public QObject
{
    Q_OBJECT
public:
    TLinkControlToField(TBindSourceDB* source, const QString& fieldName, QWidget* control, bool track = false,
                        QObject* owner = nullptr);

    TBindSourceDB* DataSource() const { return FSource; }
    QString FieldName() const { return FFieldName; }
    QWidget* Control() const { return FControl; }
    bool Track() const { return FTrack; }

    // Shows the current row's value; what the user typed and did not write is dropped.
    void Refresh();
    // Writes the control's text to the field now, when the user changed it since the last Refresh.
    void Commit();
    // The text the control shows for a value of the field.
    static QString TextOf(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFDMemTable* table() const;
    QString controlText() const;
    void setControlText(const QString& text);
    void setWritable(bool writable);
    void userEdited();

    QPointer<TBindSourceDB> FSource;
    QString FFieldName;
    QPointer<QWidget> FControl;
    bool FTrack;
    bool FDesignReadOnly = false;
    bool FShowing = false; // the link itself is changing the control's text
    bool FWriting = false; // the link itself is changing the field
    bool FDirty = false;   // the user changed the text since the last Refresh
};

// A field of the current row assigned to a property of a component: "Text" of a label, "Tag" of
// a button (held as the dynamic property "Tag"), or any property the component declares. The value
// handed over is the field's text, empty for null; an integer property takes it as a number (0
// when it is none).
class TLinkPropertyToField : public QObject
{
    Q_OBJECT
public:
    TLinkPropertyToField(TBindSourceDB* source, const QString& fieldName, QObject* component,
                         const QString& componentProperty, QObject* owner = nullptr);

    QString FieldName() const { return FFieldName; }
    QObject* Component() const { return FComponent; }
    QString ComponentProperty() const { return FProperty; }

    // Runs before each assignment and may change the value; Handled = True means the hook assigned
    // it itself.
    std::function<void(QVariant& Value, bool& Handled)> OnAssigningValue;

    void Refresh();

private:
    QPointer<TBindSourceDB> FSource;
    QString FFieldName;
    QPointer<QObject> FComponent;
    QString FProperty;
};

// A drop-down list filled with one item per row of the binding source's table (the display field as
// text, the value field as the item's data), whose selection shows the current row. With tracking,
// choosing an item moves the table to the row of that value, so the list is a way to pick a row of
// its own table.
class TLinkFillControlToField : public QObject
{
    Q_OBJECT
public:
    TLinkFillControlToField(TBindSourceDB* source, const QString& fieldName, QComboBox* control,
                            const QString& fillValueFieldName, const QString& fillDisplayFieldName,
                            bool track = true, QObject* owner = nullptr);

    QComboBox* Control() const { return FControl; }

    // Runs for every item added to the list.
    std::function<void(QStandardItem* ListItem)> OnFillingListItem;

    // Fills the list again from the table, then selects the current row.
    void FillList();
    void SelectCurrent();

private:
    void bindTable();
    void chosen(int index);

    QPointer<TBindSourceDB> FSource;
    QString FFieldName;
    QPointer<QComboBox> FControl;
    QString FValueField;
    QString FDisplayField;
    bool FTrack;
    QMetaObject::Connection FTableConnection;
};
