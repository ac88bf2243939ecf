#pragma once
// In-memory datasets: fields, the memory table with its cursor, views and cached updates, and the
// table and schema adapters that move whole dataset documents in and out of the tables.
//
// Everything here lives on the main thread. Operations that fail raise EFDException (or
// EConvertError for a value that does not convert); a handler connected to a Before... signal
// stops the operation by raising.
#include "data/FDValue.h"
#include "data/FDWrittenDocument.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TFDMemTable;
class TFDTableAdapter;
class TFDSchemaAdapter;
class TFDFilterExpression;
struct TFDRecord;
struct TFDLoadedTable;
struct TFDLinkEntry;

enum TFieldKind { fkData, fkCalculated };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// The structure of one column, declared in code or taken from a dataset document.
struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;      // characters of a sized text
    int Precision = 0; // digits of a decimal
    int Scale = 0;     // decimals of a decimal
    // The column as the last document described it; written back unchanged in deltas.
    QJsonObject ColumnSource;
};

class TFieldDefs
{
public:
    void Add(const QString& name, TFieldType type, int size = 0);
    void Add(const TFieldDef& def);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const TFieldDef& operator[](int i) const { return FItems.at(size_t(i)); }
    int IndexOf(const QString& name) const; // case-insensitive; -1 when absent
    const std::vector<TFieldDef>& Items() const { return FItems; }

private:
    friend class TFDMemTable;
    std::vector<TFieldDef> FItems;
};

// One column of a memory table. Reads follow the table's current row (or the row being edited);
// a null reads as "", 0, False and the zero date-time. Writes need the table in edit or insert state.
class TField
{
public:
    const QString& FieldName() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FKind; }
    int Size() const { return FSize; }
    int Precision() const { return FPrecision; }
    int Scale() const { return FScale; }
    int Index() const { return FIndex; } // position among the table's fields
    TFDMemTable* DataSet() const { return FTable; }

    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FName : FDisplayLabel; }
    void SetDisplayLabel(const QString& label) { FDisplayLabel = label; }
    int DisplayWidth() const { return FDisplayWidth; }
    void SetDisplayWidth(int width) { FDisplayWidth = width; }
    // Numeric display formats of the "0.00" kind: the decimals after the point.
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& format) { FDisplayFormat = format; }
    QString DisplayText() const;

    bool IsNull() const;
    QVariant Value() const;
    QVariant AsVariant() const { return Value(); }
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;
    // The value before the row's cached changes: as loaded, or as last committed; null on a new row.
    QVariant OldValue() const;

    void SetValue(const QVariant& value);
    void SetAsString(const QString& value);
    void SetAsInteger(int value) { SetValue(QVariant(value)); }
    void SetAsLargeInt(qint64 value) { SetValue(QVariant(value)); }
    void SetAsFloat(double value) { SetValue(QVariant(value)); }
    void SetAsBoolean(bool value) { SetValue(QVariant(value)); }
    void SetAsDateTime(const QDateTime& value) { SetValue(QVariant(value)); }
    void SetAsBytes(const QByteArray& value) { SetValue(QVariant(value)); }
    void Clear() { SetValue(QVariant()); }

    // Where the field's value sits in a stored row; -1 for calculated fields.
    int DataSlot() const { return FKind == fkData ? FSlot : -1; }
    const QJsonObject& ColumnSource() const { return FColumnSource; }

    // An auto-increment column (an AutoInc field, or a document column marked "AutoInc"): each new
    // row gets the next client-side value, Seed first, then Seed + Step ... The document's
    // "AutoIncrementSeed" and "AutoIncrementStep" give them, -1 and -1 by default, so that the
    // server tells new rows' keys from its own.
    bool AutoIncrement() const { return FAutoInc; }
    int AutoIncrementSeed() const { return FAutoIncSeed; }
    int AutoIncrementStep() const { return FAutoIncStep; }

private:
    friend class TFDMemTable;
    TField(TFDMemTable* table, const TFieldDef& def, TFieldKind kind);
    void setColumnSource(const QJsonObject& source);

    TFDMemTable* FTable;
    QString FName;
    TFieldType FDataType;
    TFieldKind FKind;
    int FSize;
    int FPrecision;
    int FScale;
    int FIndex = 0;
    int FSlot = 0; // index among the fields of its kind
    bool FPersistent = false;
    QString FDisplayLabel;
    int FDisplayWidth = 0;
    QString FDisplayFormat;
    QJsonObject FColumnSource;
    bool FAutoInc = false;
    int FAutoIncSeed = -1;
    int FAutoIncStep = -1;
    qint64 FAutoIncNext = -1;
};

// A summary over the rows the table shows: sum, count, min, max or avg of one field ("sum(NoOfDoors)").
class TFDAggregate
{
public:
    const QString& Name() const { return FName; }
    const QString& Expression() const { return FExpression; }
    bool Active() const { return FActive; }
    void SetActive(bool active) { FActive = active; }
    // Null while inactive, and when no shown row has a value (count then gives 0).
    QVariant Value() const;

private:
    friend class TFDMemTable;
    enum Kind { Sum, Count, Min, Max, Avg };
    TFDAggregate(TFDMemTable* table, const QString& name, const QString& expression, bool active);

    TFDMemTable* FTable;
    QString FName;
    QString FExpression;
    bool FActive;
    Kind FKind = Sum;
    QString FFieldName; // empty for count(*)
    mutable quint64 FCachedVersion = 0;
    mutable QVariant FCachedValue;
};

// Points controls and detail tables at a memory table and passes its notifications on.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr);
    TFDMemTable* DataSet() const { return FDataSet; }
    void SetDataSet(TFDMemTable* dataSet);
    TDataSetState State() const;

Q_SIGNALS:
    void DataChange(TField* field); // field is null for scrolls, reloads and view changes
    void StateChange();
    void DataSetChanged();

private:
    QPointer<TFDMemTable> FDataSet;
    QList<QMetaObject::Connection> FConnections;
};

class TFDMemTable : public QObject
{
    Q_OBJECT
public:
    explicit TFDMemTable(QObject* owner = nullptr);
    ~TFDMemTable() override;

    // Structure. Persistent fields are declared before the table opens and keep their objects for
    // the table's life; without them, fields are made from FieldDefs (or the loaded document) on open.
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }
    TField& AddField(const QString& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    bool HasPersistentFields() const { return FPersistentFields; }
    int FieldCount() const { return int(FFields.size()); }
    TField& Fields(int index) const;
    QList<TField*> Fields() const;
    TField* FindField(const QString& name) const; // case-insensitive; null when absent
    TField& FieldByName(const QString& name) const;

    TFDTableAdapter* Adapter() const { return FAdapter; }
    void SetAdapter(TFDTableAdapter* adapter);
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool value) { FCachedUpdates = value; }

    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    void EmptyDataSet(); // drops every row and the change log
    // Takes over the rows of another open table as they are stored there, change log included, as if
    // this table had loaded the same document: values go by field name, a field the source lacks is
    // null, and a table without persistent fields takes the source's columns. Handlers hear of it
    // as of a load. Raises, changing nothing, when a value does not convert to this table's field.
    void AssignData(const TFDMemTable& source);
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }

    // Cursor over the view: the rows that pass the master link and the filter, in index order.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    int RecNo() const; // 1-based; 0 without a current row
    void SetRecNo(int recNo);
    int RecordCount() const { return int(FView.size()); }
    bool IsEmpty() const { return FView.empty(); }
    // Moves to the first row of the view whose fields ("A;B") equal the values (one value, or a list).
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});
    // Edits the first stored row whose field keyField equals key, whether or not the view shows it (a
    // detail row of another master row, a row the filter hides): the row goes through Edit, then `edit`
    // sets its fields, then Post (Cancel when nothing was set), with their events, as if the cursor
    // stood on it; the cursor stays on its row. A pending edit is posted first. False when no row
    // holds the key.
    bool EditStoredRow(const QString& keyField, const QVariant& key, const std::function<void()>& edit);

    void Append();
    void Insert();
    void Edit(); // on an empty view this appends
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts a changed row, cancels an unchanged one
    void SetKey();
    bool GotoKey(); // finds the row whose index fields equal the key set in set-key state

    // Filter expressions: comparisons (= <> < <= > >=, IS [NOT] NULL) of fields with quoted texts,
    // numbers, True/False, joined by AND, OR, NOT and parentheses. Others raise EFDException.
    QString Filter() const { return FFilter; }
    void SetFilter(const QString& filter);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool filtered);
    QString IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString& names); // "SCHEDULE_DATE;SO_NO", ascending

    // Master-detail: the view keeps the rows whose detail fields (default: the master field names)
    // equal the master's current row.
    TDataSource* MasterSource() const { return FMasterSource; }
    void SetMasterSource(TDataSource* source);
    QString MasterFields() const { return FMasterFields; }
    void SetMasterFields(const QString& names);
    QString DetailFields() const { return FDetailFields; }
    void SetDetailFields(const QString& names);

    TFDAggregate& AddAggregate(const QString& name, const QString& expression, bool active = true);
    TFDAggregate* FindAggregate(const QString& name) const;
    TFDAggregate& AggregateByName(const QString& name) const;
    bool AggregatesActive() const { return FAggregatesActive; }
    void SetAggregatesActive(bool value) { FAggregatesActive = value; }

    // Fills the calculated fields of the row in hand; run with the table in calc-fields state.
    std::function<void(TFDMemTable*)> OnCalcFields;

    // Cached updates: with CachedUpdates, posted rows and deletions are kept as a change log until
    // committed (the changes are accepted) or cancelled (the rows go back to their old values).
    int ChangeCount() const;
    bool UpdatesPending() const { return ChangeCount() > 0; }
    void CommitUpdates();
    void CancelUpdates();
    // Puts the current row back as it was before its cached changes (a pending edit is dropped
    // first); a row inserted since then goes away. Other rows keep their changes.
    void RevertRecord();
    TUpdateStatus UpdateStatus() const; // of the current row

    // The value of a field in row `row` (0-based) of the view, without moving the cursor.
    QVariant ViewValue(int row, int fieldIndex) const;

Q_SIGNALS:
    void BeforeOpen(TFDMemTable* dataSet);
    void AfterOpen(TFDMemTable* dataSet);
    void BeforeClose(TFDMemTable* dataSet);
    void AfterClose(TFDMemTable* dataSet);
    void BeforeInsert(TFDMemTable* dataSet);
    void OnNewRecord(TFDMemTable* dataSet); // fields of the new row may be set here
    void AfterInsert(TFDMemTable* dataSet);
    void BeforeEdit(TFDMemTable* dataSet);
    void AfterEdit(TFDMemTable* dataSet);
    void BeforePost(TFDMemTable* dataSet);
    void AfterPost(TFDMemTable* dataSet);
    void BeforeCancel(TFDMemTable* dataSet);
    void AfterCancel(TFDMemTable* dataSet);
    void BeforeDelete(TFDMemTable* dataSet);
    void AfterDelete(TFDMemTable* dataSet);
    void BeforeScroll(TFDMemTable* dataSet);
    void AfterScroll(TFDMemTable* dataSet);
    void StateChanged();
    // A field of the row in hand changed (field given), or the row in hand or the view changed (null).
    void DataChanged(TField* field);
    // For item models: the view was rebuilt (and the fields may have been replaced) ...
    void ViewReset();
    // ... or one row of the view was added, removed or changed in place (0-based view positions).
    void RowInserted(int row);
    void RowRemoved(int row);
    void RowUpdated(int row);

private:
    friend class TField;
    friend class TFDAggregate;
    friend class TFDSchemaAdapter;
    friend class TFDTableAdapter;
    enum class Place { First, KeepRecord };

    [[noreturn]] void raise(const QString& message) const;
    void checkActive() const;
    QString displayName() const;
    void numberFields();
    std::vector<std::unique_ptr<TField>> fieldsFromDefs(const std::vector<TFieldDef>& defs);
    std::vector<int> resolveFieldList(const QString& names, const std::vector<TField*>& fields) const;
    std::unique_ptr<TFDFilterExpression> compileFilter(const QString& text, bool filtered,
                                                       const std::vector<TField*>& fields) const;
    void applyFilter(const QString& filter, bool filtered);
    std::vector<TField*> fieldPointers() const;

    const std::vector<QVariant>* activeData() const;
    QVariant fieldValue(const TField& field) const;
    QVariant recordValue(TFDRecord* record, int fieldIndex) const;
    void setFieldValue(TField& field, const QVariant& value);
    QVariant oldFieldValue(const TField& field) const;
    void calculate(const std::vector<QVariant>& data, std::vector<QVariant>& calc) const;
    void ensureCalculated(TFDRecord* record) const;
    void recalcBuffer();

    bool inView(TFDRecord* record) const;
    bool masterKey(std::vector<QVariant>& key) const;
    QString detailNames() const;
    // The rows of the master's key, in natural order; false when the link is not indexed.
    bool detailCandidates(const TFDLinkEntry*& first, const TFDLinkEntry*& last);
    // The field of a detail link that is indexed (one integer field), or -1.
    int indexedLinkField() const;
    // The detail index of rows about to be loaded; may run where they were read.
    void indexLinks(TFDLoadedTable& load) const;
    void rebuildView(Place place);
    void announceView();
    void scrollTo(int index, bool emitAlways);
    int viewIndexOf(const TFDRecord* record) const;
    void discardEdits();
    void setState(TDataSetState state);
    void startInsert(bool append);
    void masterChanged(TField* field);
    void clearRows();
    qint64 nextChangeSeq();
    void resetAutoIncrement();

    // Document loading, in two steps so that a bad document leaves every table as it was.
    friend class TFDDocumentRead;
    struct SourceColumn;
    // A load of this table with rows of another table's kind, taken over as AssignData takes them.
    TFDLoadedTable copiedLoad(const std::vector<SourceColumn>& columns,
                              const std::vector<std::unique_ptr<TFDRecord>>& rows,
                              const QString& sourceName) const;
    void prepareLoad(TFDLoadedTable& load) const;
    void installLoad(TFDLoadedTable& load);
    void announceLoad(bool wasActive);
    std::vector<const TFDRecord*> changedRecords() const;
    std::vector<const TFDRecord*> allRecords() const;

    TFieldDefs FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    bool FPersistentFields = false;
    int FDataCount = 0;
    int FCalcCount = 0;

    QPointer<TFDTableAdapter> FAdapter;
    bool FCachedUpdates = false;
    QString FSourceName; // the table's source name in the last loaded document

    TDataSetState FState = dsInactive;
    std::vector<std::unique_ptr<TFDRecord>> FRecords; // natural order; deleted rows stay until commit
    // Bumped wherever rows are added or removed or their values replaced: it tells the detail index
    // and the sorted rows below that they are stale. A new way of changing FRecords or a row's Values
    // must bump it too.
    quint64 FDataVersion = 1;
    std::vector<TFDRecord*> FView;
    int FCurrent = -1;
    bool FEof = true;
    bool FBof = true;
    qint64 FNextRowID = 0;
    quint64 FVersion = 1; // bumped whenever shown values may have changed

    std::vector<QVariant> FBuffer;     // the row in edit or insert state
    std::vector<QVariant> FCalcBuffer; // its calculated fields
    std::vector<QVariant> FKeyBuffer;  // set-key state
    TFDRecord* FEditRecord = nullptr;
    int FEditViewIndex = -1;
    size_t FInsertAt = 0;
    bool FModified = false;
    mutable const std::vector<QVariant>* FCalcData = nullptr;
    mutable std::vector<QVariant>* FCalcTarget = nullptr;

    QString FFilter;
    bool FFiltered = false;
    std::unique_ptr<TFDFilterExpression> FFilterExpr;
    QString FIndexFieldNames;
    std::vector<int> FSortFields;

    QPointer<TDataSource> FMasterSource;
    QMetaObject::Connection FMasterConnection;
    QString FMasterFields;
    QString FDetailFields;
    std::vector<QVariant> FMasterKey;
    std::vector<int> FDetailIndexes;
    bool FHasMasterKey = false;
    // A detail table's rows sorted by the value of their one integer link field (then in natural
    // order), built when first needed.
    std::vector<TFDLinkEntry> FDetailIndex;
    quint64 FDetailIndexData = 0; // the FDataVersion it was built at
    int FDetailIndexField = -1;
    // Every stored row in index order, for a large table: a filter change picks from it instead of
    // sorting what it shows again.
    std::vector<TFDRecord*> FSortedRows;
    quint64 FSortedData = 0; // the FDataVersion it was built at
    std::vector<int> FSortedFields;
    const std::vector<TFDRecord*>& sortedRows();
    void sortByIndex(std::vector<TFDRecord*>& rows) const;

    std::vector<std::unique_ptr<TFDAggregate>> FAggregates;
    bool FAggregatesActive = false;
};

// Names the table of a dataset document that fills (and receives the changes of) one memory table.
class TFDTableAdapter : public QObject
{
    Q_OBJECT
public:
    explicit TFDTableAdapter(QObject* owner = nullptr);
    ~TFDTableAdapter() override;
    QString DatSTableName() const { return FDatSTableName; }
    void SetDatSTableName(const QString& name) { FDatSTableName = name; }
    QString UpdateTableName() const { return FUpdateTableName; }
    void SetUpdateTableName(const QString& name) { FUpdateTableName = name; }
    TFDSchemaAdapter* SchemaAdapter() const { return FSchemaAdapter; }
    void SetSchemaAdapter(TFDSchemaAdapter* adapter);
    TFDMemTable* DataSet() const { return FDataSet; }

private:
    friend class TFDMemTable;
    friend class TFDSchemaAdapter;
    QString FDatSTableName;
    QString FUpdateTableName;
    QPointer<TFDSchemaAdapter> FSchemaAdapter;
    QPointer<TFDMemTable> FDataSet;
};

// A dataset document read for the tables of a schema adapter but not yet in them
// (TFDSchemaAdapter::ReadDocument).
class TFDDocumentRead
{
public:
    TFDDocumentRead();
    ~TFDDocumentRead();
    TFDDocumentRead(const TFDDocumentRead&) = delete;
    TFDDocumentRead& operator=(const TFDDocumentRead&) = delete;
    // The rows read for table `as` fill `table` as well, as AssignData would take them over from it.
    // Like reading, this touches neither table. Raises when a value does not convert.
    void AlsoFill(TFDMemTable* table, const TFDMemTable* as);

private:
    friend class TFDSchemaAdapter;
    std::vector<TFDLoadedTable> FLoads;
};

// A schema adapter groups table adapters; the backend client moves whole documents through it.
class TFDSchemaAdapter : public QObject
{
    Q_OBJECT
public:
    explicit TFDSchemaAdapter(QObject* owner = nullptr);
    ~TFDSchemaAdapter() override;
    QList<TFDTableAdapter*> TableAdapters() const;

    // Parses a dataset document (UTF-8, BOM allowed) and fills every table whose adapter's
    // DatSTableName matches a table Name of the document (case-insensitive); other tables stay as
    // they are. A bad document raises EFDException and leaves all tables as they were.
    void LoadFromDocument(const QByteArray& json);
    // The same in two steps. Reading touches no table, so it may run on another thread as long as
    // nothing changes the tables' fields meanwhile; installing fills the tables (on their thread), as
    // LoadFromDocument does, every one before any handler hears of it.
    std::shared_ptr<TFDDocumentRead> ReadDocument(const QByteArray& json) const;
    static void InstallDocument(TFDDocumentRead& read);
    // The delta of all tables' cached changes: every adapter's table as one Table object named by
    // the adapter's DatSTableName, with its full column list and only its changed rows.
    QByteArray DeltaDocument() const;
    // The same, to be read out as it is sent: the blobs' digits are made only then.
    TFDWrittenDocument WriteDelta() const;
    // The same with every row of every table (unchanged rows without a row state).
    QByteArray SaveToDocument() const;
    void CommitUpdates(); // empties every table's change log
    void CancelUpdates();
    int ChangeCount() const;

private:
    friend class TFDTableAdapter;
    TFDWrittenDocument write(bool changesOnly) const;
    QList<QPointer<TFDTableAdapter>> FAdapters;
};

// A table with cached updates behind a new adapter of schema, as the data modules lay them out: the
// adapter names the document's table and posts to the server's "Table". Both belong to owner.
TFDMemTable* NewAdaptedTable(QObject* owner, const QString& name, TFDSchemaAdapter* schema,
                             TFDTableAdapter*& adapter, const QString& adapterName,
                             const QString& datSTableName);
