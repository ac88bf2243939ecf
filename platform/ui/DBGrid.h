#pragma once
// Data-aware grids: a binding source over a memory table, an item model that shows the table's view
// (its filtered, sorted rows) and a table view whose current row is the table's cursor.
//
// Edits go through the table as a user's would: move to the row, Edit, set the value, Post. An
// exception from any of that goes to the application's handler (the edit is cancelled) and never
// into Qt's event loop.
//
// A form may take part in drawing the cells and titles (custom drawing), and a column may show a
// control in every row or its dates in a format of its own.
#include "data/FDMemTable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <vector>

class QAbstractButton;
class QPainter;
class TDataSource;
class TDBGridColumn;
class TField;

// The binding source of a form: names the table its controls show and passes the table's
// notifications on through its data source.
class TBindSourceDB : public QObject
{
    Q_OBJECT
public:
    explicit TBindSourceDB(QObject* owner = nullptr);
    TFDMemTable* DataSet() const;
    void SetDataSet(TFDMemTable* dataSet);
    TDataSource* DataSource() const { return FDataSource; }

Q_SIGNALS:
    void OnDataChange(TField* field); // field is null for scrolls, reloads and view changes
    void OnStateChange();
    void DataSetChanged(); // rebound, or the table went away

private:
    TDataSource* FDataSource;
};

// One column of the model: a field shown under a title.
struct TFDModelColumn
{
    QString FieldName;
    QString Title;
    bool ReadOnly = false;
    bool CheckBox = false; // a Boolean field shown and edited as a tick box
};

// The rows of the table's view. Without columns it shows every field under its display label.
class TFDMemTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TFDMemTableModel(QObject* parent = nullptr);
    TFDMemTable* DataSet() const { return FDataSet; }
    void SetDataSet(TFDMemTable* dataSet);
    void SetColumns(const QList<TFDModelColumn>& columns);
    const QList<TFDModelColumn>& Columns() const { return FColumns; }
    TField* FieldOf(int column) const; // null while the table is closed or lacks the field

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes through the table (Edit, set, Post); false when refused or when the table raised.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void ValueCommitted(int row, int column);

private:
    void reset();
    void resolveFields();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowUpdated(int row);
    void fieldChanged(TField* field);
    bool writeValue(int row, int column, const QVariant& value);

    QPointer<TFDMemTable> FDataSet;
    QList<QMetaObject::Connection> FConnections;
    QList<TFDModelColumn> FColumns;
    std::vector<int> FFieldIndexes; // per shown column; -1 when the table lacks the field
    int FRowCount = 0;              // what the views were told, kept apart from the table's count
    int FEditRow = -1;              // the row in edit state, shown from the edit buffer
};

class TDBGrid;

enum class TwwCellType { Data, Title, Indicator, Footer };

// What a grid hands to its cell-drawing handlers, before and after a cell's default drawing.
struct TwwCustomDrawCellArgs
{
    QString FieldName; // of the cell's column
    TwwCellType CellType = TwwCellType::Data;
    TDBGridColumn* Column = nullptr;
    int Row = -1;          // view row (0-based); -1 for a title
    bool Selected = false; // the row is the grid's selected one
    QRect Rect;
    QPainter* Canvas = nullptr; // null when the grid only asks (a click on a column's control)
    QColor Color;               // settable background: invalid leaves the cell's own, alpha 0 clears it
    bool DefaultDrawing = true; // settable: whether the cell's text, tick box or control is drawn
    QVariant CellValue;         // the cell's own field value (null for titles)
    // A field of the row being drawn (null for titles).
    std::function<QVariant(const QString& fieldName)> FieldValue;
};

// A grid column; its object name is the design name ("dbgSiteHazardsDEFAULT_STATUS").
class TDBGridColumn : public QObject
{
    Q_OBJECT
public:
    TDBGrid* Grid() const;
    int Index() const { return FIndex; }
    QString FieldName() const;
    QString Title() const;
    bool ReadOnly() const;
    bool CheckBox() const;
    int Width() const;
    void SetWidth(int width);
    bool Visible() const;
    void SetVisible(bool visible);
    // A control drawn (as a button with its caption) in every row the drawing handler leaves it in; a
    // click on one makes its row current and clicks the control. The grid does not show the control
    // itself.
    QAbstractButton* Control() const;
    void SetControl(QAbstractButton* control);
    // A Qt date format ("MM/dd/yyyy") for the column's date and time values; empty shows them as the
    // field does.
    QString DateFormat() const;
    void SetDateFormat(const QString& format);

private:
    friend class TDBGrid;
    TDBGridColumn(TDBGrid* grid, int index);
    int FIndex;
};

class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TBindSourceDB* DataSource() const { return FDataSource; }
    void SetDataSource(TBindSourceDB* source);
    TFDMemTableModel* Model() const { return FModel; }

    TDBGridColumn* AddColumn(const QString& objectName, const QString& fieldName, const QString& title,
                             int width, bool readOnly = false, bool checkBox = false);
    int ColumnCount() const { return int(FColumns.size()); }
    TDBGridColumn* Columns(int index) const;

    // Point size of the cells' text; titles keep the grid's own font.
    int DataFontSize() const { return FDataFontSize; }
    void SetDataFontSize(int pointSize);
    // The width a data cell needs to show the text whole in the grid's font, its grid line included.
    int CellWidth(const QString& text) const;

    // Custom drawing of the data cells and the column titles. The handler runs before a cell's default
    // drawing and may set its background and whether its contents are drawn; the after-handler may
    // draw over the finished cell. A handler that raises leaves the cell plainly drawn: a message per
    // paint would help nobody.
    std::function<void(TwwCustomDrawCellArgs& Args)> OnCustomDrawCell;
    std::function<void(TwwCustomDrawCellArgs& Args)> OnCustomAfterDrawCell;

Q_SIGNALS:
    void OnEditingDone(TDBGridColumn* column, int row); // a cell's new value was posted
    void OnTap();
    void OnDblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TDBGridColumn;
    void bindTable();
    void syncToCursor();
    void applyColumnLayout();

    QPointer<TBindSourceDB> FDataSource;
    QList<QMetaObject::Connection> FSourceConnections;
    QList<QMetaObject::Connection> FTableConnections;
    TFDMemTableModel* FModel;
    std::vector<TDBGridColumn*> FColumns;
    QList<TFDModelColumn> FModelColumns;
    std::vector<int> FWidths;
    std::vector<bool> FHidden;
    std::vector<QPointer<QAbstractButton>> FControls;
    std::vector<QString> FDateFormats;
    int FDataFontSize = 0;
    bool FSyncing = false;
};
