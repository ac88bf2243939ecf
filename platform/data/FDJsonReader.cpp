// Reading a dataset document into rows for its memory tables, each value checked against its column.
#include "data/FDJsonDocument.h"

#include "SysUtils.h"
#include "data/FDJsonScanner.h"
#include "data/FDRecord.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace FDJson {

namespace {

using Span = Scanner::Span;

// True when every byte is below 0x80. A slot whose name passes can be compared byte for byte with
// an unescaped key in findSlot. Other names are matched only after the key is decoded.
bool isAscii(const QByteArray& s)
{
    for (char c : s)
        if (uchar(c) >= 0x80) return false;
    return true;
}

// Digits of a date or time text, all required.
bool digits(const char* s, int n, int& out)
{
    // Reads exactly n decimal digits, most significant first, with no sign or space allowed. For
    // example, "0930" with n = 4 gives 930.
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "hhnnss", optionally with fractional seconds, of which milliseconds are kept.
bool parseDocClock(const char* s, int n, QTime& time)
{
    // The text must have at least six digits. A dot must be followed by at least one digit, so
    // "143005." fails. Only the first three fractional digits count, scaled to milliseconds, and
    // any further digits must still be digits but are dropped.
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (n < 6 || !digits(s, 2, h) || !digits(s + 2, 2, mi) || !digits(s + 4, 2, sec)) return false;
    if (n > 6) {
        if (s[6] != '.' || n == 7) return false;
        const int places = std::min(n - 7, 3);
        if (!digits(s + 7, places, ms)) return false;
        for (int i = 7 + places; i < n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        // Scales the fraction to milliseconds. For "143005.12", places is 2 and ms is 12, so ms
        // becomes 120. For "143005.1239", places is 3, ms is 123 and the trailing 9 is truncated.
        ms *= places == 1 ? 100 : places == 2 ? 10 : 1;
    }
    time = QTime(h, mi, sec, ms);
    // QTime rejects an hour above 23 or a minute or second above 59, so such texts fail even when
    // every character is a digit.
    return time.isValid();
}

// "yyyymmdd", optionally followed by "T" and a clock time.
bool parseDocDateTime(const char* s, int n, QDate& date, QTime& time, bool& hasTime)
{
    int y = 0, mo = 0, d = 0;
    // The first eight characters must all be digits, and QDate must accept them as a real calendar
    // day.
    if (n < 8 || !digits(s, 4, y) || !digits(s + 4, 2, mo) || !digits(s + 6, 2, d)) return false;
    date = QDate(y, mo, d);
    if (!date.isValid()) return false;
    // Any character past the eighth means a time follows: the ninth must be 'T' or 't', and the
    // rest must be a clock text. A date alone gets midnight as its time.
    hasTime = n > 8;
    time = QTime(0, 0);
    if (!hasTime) return true;
    return (s[8] == 'T' || s[8] == 't') && parseDocClock(s + 9, n - 9, time);
}

// A clock time; a full date-time text gives its time.
bool parseDocTime(const char* s, int n, QTime& time)
{
    QDate date;
    bool hasTime = false;
    // A text of eight or more characters is tried as a date-time first, and its time part is kept.
    // If that fails, the text is read as a bare clock, so both "hhnnss" and a full date-time text
    // work for a time column.
    return (n >= 8 && parseDocDateTime(s, n, date, time, hasTime)) || parseDocClock(s, n, time);
}

// How the values of a column are read.
enum class ReadKind : quint8 {
    Boolean,
    Int32,
    Int64,
    OtherInteger,
    Float,
    Bcd,
    Date,
    Time,
    DateTime,
    Bytes,
    Guid,
    Text
};

// BCD and GUID types are checked before the storage type, so they keep their own kinds whatever
// storage they use. ftInteger and ftAutoInc read as Int32 and ftLargeint as Int64. Other integer
// storage reads as OtherInteger, which goes through FDValue::Convert. Any type not listed reads as
// text.
ReadKind readKindOf(TFieldType type)
{
    if (FDValue::IsBcdType(type)) return ReadKind::Bcd;
    if (type == ftGuid) return ReadKind::Guid;
    if (type == ftInteger || type == ftAutoInc) return ReadKind::Int32;
    if (type == ftLargeint) return ReadKind::Int64;
    switch (FDValue::StorageTypeOf(type)) {
    case QMetaType::Bool:
        return ReadKind::Boolean;
    case QMetaType::Int:
    case QMetaType::LongLong:
        return ReadKind::OtherInteger;
    case QMetaType::Double:
        return ReadKind::Float;
    case QMetaType::QDate:
        return ReadKind::Date;
    case QMetaType::QTime:
        return ReadKind::Time;
    case QMetaType::QDateTime:
        return ReadKind::DateTime;
    case QMetaType::QByteArray:
        return ReadKind::Bytes;
    default:
        return ReadKind::Text;
    }
}

// Values of a column that rows repeat (a finish, a salesperson, a day) are made once and shared: a
// few recent ones, by their text in the document. The entries are made as distinct texts come, so a
// column read once or holding one value (most of a wide table's) costs next to nothing.
class RepeatedValues
{
public:
    // Texts longer than this are never looked up or kept. readString and readDateTime build them
    // fresh each time.
    static constexpr int MaxLength = 64; // longer texts are rarely repeated

    // Only one slot is probed, chosen by the low bits of the hash. A hit needs the same length and
    // the same bytes. The hash alone is not trusted, because different texts can share a slot.
    const QVariant* find(const char* raw, int n, quint32 hash) const
    {
        if (FSize == 0) return nullptr;
        const Entry& e = FEntries[hash & (FSize - 1)];
        return e.n == n && memcmp(e.raw, raw, size_t(n)) == 0 ? &e.value : nullptr;
    }
    // While the target slot is taken and the table is below MaxSize, the table doubles and is
    // rehashed. Once at MaxSize, the entry in the way is overwritten, so the table holds at most
    // 32 values.
    void keep(const char* raw, int n, quint32 hash, const QVariant& value)
    {
        // Another text in the way: more room, up to the most kept, before one is given up.
        while (FSize < MaxSize && (FSize == 0 || FEntries[hash & (FSize - 1)].n >= 0))
            grow();
        Entry& e = FEntries[hash & (FSize - 1)];
        e.raw = raw;
        e.n = n;
        e.hash = hash;
        e.value = value;
    }
    // This is 32-bit FNV-1a over the raw bytes, using the standard offset basis and prime.
    static quint32 hashOf(const char* raw, int n)
    {
        quint32 h = 2166136261u;
        for (int i = 0; i < n; ++i)
            h = (h ^ uchar(raw[i])) * 16777619u;
        return h;
    }

private:
    // Sizes go 1, 2, 4, up to 32. Each is a power of two, so hash & (size - 1) picks a slot
    // without a division.
    static constexpr quint32 MaxSize = 32; // a power of two, as every size on the way
    struct Entry
    {
        const char* raw = nullptr; // in the document, which outlives the reading
        // A length of -1 marks an empty entry, and keep and grow treat any n >= 0 as occupied. An
        // empty text has length 0, so it still counts as kept.
        int n = -1;
        quint32 hash = 0;
        QVariant value;
    };
    void grow()
    {
        // The first growth makes one slot, and each later one doubles the count.
        const quint32 size = FSize == 0 ? 1 : FSize * 2;
        auto entries = std::make_unique<Entry[]>(size);
        for (quint32 i = 0; i < FSize; ++i)
            if (FEntries[i].n >= 0) entries[FEntries[i].hash & (size - 1)] = std::move(FEntries[i]);
        FEntries = std::move(entries);
        FSize = size;
    }
    std::unique_ptr<Entry[]> FEntries;
    quint32 FSize = 0;
};

// One column of the rows being read: how a value is read and where it goes.
struct Slot
{
    QString name;
    QByteArray utf8;
    bool ascii = true;
    // The document bytes are not copied. Whatever Scanner::isPlain accepts is compared against the
    // key's raw bytes in rowObject.
    bool plain = true; // the name stands in a document as it is, so a key can be matched in place
    TFieldType readType = ftUnknown;
    ReadKind kind = ReadKind::Text;
    int maxLength = 0;  // the document column's Size for sized texts
    int targetSize = 0; // the Size of a sized text field that takes converted values
    // A value read for slot -1 is still parsed and checked against readType, then not stored.
    int target = -1;    // data slot of the table; -1 reads and drops the value
    TFieldType targetType = ftUnknown;
    // This is set only for a stored column whose read and target types differ, and never from one
    // text type to another. readValues then passes the value through FDValue::Convert.
    bool convert = false;
    // Cached values are per column, so the same text in two columns is parsed separately for each.
    RepeatedValues repeated;
};

struct DocColumn
{
    QString name;
    // Duplicate checks in readTable, field matching in makeLayout and the lookup in findSlot all
    // compare these folded names.
    QString folded; // the name as names are matched: without regard to case
    TFieldType type = ftUnknown;
    int size = 0;
    int precision = 0;
    int scale = 0;
    // The column object is kept whole. makeLayout passes it on as a field's source or a new
    // definition's ColumnSource.
    QJsonObject source;
};

struct Layout
{
    TFDMemTable* table = nullptr;
    std::vector<Slot> readers;
    // The length of each values vector that readValues fills. It is the count of table data fields
    // or of definitions, not the count of document columns.
    int width = 0;         // data slots of a stored row
    bool dataOnly = false; // the rows name the columns: the document has no column list
    // Readers by folded name, made when a row's keys stray from the column order of a wide table.
    QHash<QString, int> byName;
};

// Up to this many columns a row's key is looked for by scanning; wider tables look it up.
constexpr int kScanColumns = 32;

class Reader
{
public:
    // The lookup is held by reference, so it must outlive the Reader. ReadDocument meets this with
    // a temporary that lives only for one read call.
    Reader(const QByteArray& json, const TargetLookup& targets) : FJson(json), FTargets(targets) {}

    std::vector<TFDLoadedTable> read()
    {
        // The root must be an object. Only its "fdbs" member is read, and any other member is
        // skipped whole.
        if (FJson.peek() != '{') FJson.fail(QStringLiteral("not a JSON object"));
        bool sawRoot = false;
        FJson.object([&](const Span& key) {
            if (Scanner::is(key, "fdbs")) {
                sawRoot = true;
                readFdbs();
            } else {
                FJson.skipValue();
            }
        });
        // Nothing but the root object may follow. The loads are moved out, so one Reader serves a
        // single read.
        FJson.expectEnd();
        if (!sawRoot) FJson.fail(QStringLiteral("no FDBS object"));
        return std::move(FLoads);
    }

private:
    Scanner FJson;
    const TargetLookup& FTargets;
    QString FTable; // for messages
    std::vector<TFDLoadedTable> FLoads;

    // FDBS must hold a Manager object. Within it, only TableList is read, and each element of that
    // array goes to readTable.
    void readFdbs()
    {
        if (FJson.peek() != '{') FJson.fail(QStringLiteral("FDBS is not an object"));
        bool sawManager = false;
        FJson.object([&](const Span& key) {
            if (Scanner::is(key, "manager")) {
                if (FJson.peek() != '{') FJson.fail(QStringLiteral("Manager is not an object"));
                sawManager = true;
                FJson.object([&](const Span& k) {
                    if (Scanner::is(k, "tablelist")) {
                        if (FJson.peek() != '[') FJson.fail(QStringLiteral("TableList is not an array"));
                        FJson.array([&] { readTable(); });
                    } else {
                        FJson.skipValue();
                    }
                });
            } else {
                FJson.skipValue();
            }
        });
        if (!sawManager) FJson.fail(QStringLiteral("no Manager object"));
    }

    DocColumn readColumn()
    {
        if (FJson.peek() != '{') FJson.fail(QStringLiteral("a column is not an object"));
        // The column object is first skipped with the scanner, and its raw text is then parsed
        // with QJsonDocument. The full object can then be kept as source, and its keys matched in
        // any case.
        const char* start = FJson.position();
        FJson.skipValue();
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray(start, int(FJson.position() - start)), &error);
        if (!doc.isObject()) FJson.fail(QStringLiteral("bad column"));
        DocColumn c;
        c.source = doc.object();
        QString dataType;
        bool fixedLen = false;
        bool autoInc = false;
        QString cls;
        for (auto it = c.source.begin(); it != c.source.end(); ++it) {
            // Keys are lower-cased, so "DataType" and "datatype" are the same. When a key appears
            // twice, the later value wins.
            const QString k = it.key().toLower();
            if (k == QLatin1String("name"))
                c.name = it->toString();
            else if (k == QLatin1String("datatype"))
                dataType = it->toString();
            else if (k == QLatin1String("size"))
                c.size = it->toInt();
            else if (k == QLatin1String("precision"))
                c.precision = it->toInt();
            else if (k == QLatin1String("scale"))
                c.scale = it->toInt();
            else if (k == QLatin1String("fixedlen"))
                fixedLen = it->toBool();
            else if (k == QLatin1String("autoinc"))
                autoInc = it->toBool();
            else if (k == QLatin1String("class"))
                cls = it->toString();
        }
        // A missing Class is allowed, but a present one must be "Column" in any case.
        if (!cls.isEmpty() && cls.compare(QLatin1String("Column"), Qt::CaseInsensitive) != 0)
            FJson.fail(QStringLiteral("'%1' in the column list of table '%2'").arg(cls, FTable));
        if (c.name.isEmpty()) FJson.fail(QStringLiteral("a column of table '%1' has no Name").arg(FTable));
        // FieldTypeOf also receives FixedLen, so the same DataType text can map to a fixed or a
        // variable type. A result of ftUnknown fails the read.
        c.type = FieldTypeOf(dataType, fixedLen);
        if (c.type == ftUnknown)
            FJson.fail(QStringLiteral("column '%1' of table '%2' has unknown data type '%3'")
                           .arg(c.name, FTable, dataType));
        // The column's kind is kept; wider auto-increment columns keep their type and the mark.
        if (autoInc && c.type == ftInteger) c.type = ftAutoInc;
        c.folded = c.name.toCaseFolded();
        return c;
    }

    void readTable()
    {
        if (FJson.peek() != '{') FJson.fail(QStringLiteral("a table is not an object"));
        QString name;
        bool hasName = false;
        QString sourceName;
        bool hasColumns = false;
        std::vector<DocColumn> columns;
        const char* rowsBegin = nullptr;
        const char* rowsEnd = nullptr;
        std::vector<TFDLoadedTable> loads;
        bool rowsRead = false;
        // This is cleared first, so messages about a table whose Name comes later, or never, show
        // an empty name rather than the previous table's.
        FTable.clear();
        // A table's members may come in any order. When Name and ColumnList both precede RowList,
        // the rows are read in one pass. Otherwise only RowList's extent is noted, and it is read
        // once the object has ended.
        FJson.object([&](const Span& key) {
            if (Scanner::is(key, "class")) {
                const QString cls = FJson.readText();
                if (cls.compare(QLatin1String("Table"), Qt::CaseInsensitive) != 0)
                    FJson.fail(QStringLiteral("'%1' in the table list").arg(cls));
            } else if (Scanner::is(key, "name")) {
                name = FJson.readText();
                FTable = name;
                hasName = true;
            } else if (Scanner::is(key, "sourcename")) {
                if (FJson.peek() == '"')
                    sourceName = FJson.readText();
                else
                    FJson.skipValue();
            } else if (Scanner::is(key, "columnlist")) {
                if (FJson.peek() != '[')
                    FJson.fail(QStringLiteral("ColumnList of table '%1' is not an array").arg(name));
                hasColumns = true;
                columns.clear();
                // Duplicates are found by folded name, so "Qty" and "QTY" in one column list fail.
                QSet<QString> seen;
                FJson.array([&] {
                    DocColumn c = readColumn();
                    if (seen.contains(c.folded))
                        FJson.fail(QStringLiteral("duplicate column '%1' in table '%2'").arg(c.name, name));
                    seen.insert(c.folded);
                    columns.push_back(std::move(c));
                });
            } else if (Scanner::is(key, "rowlist")) {
                if (FJson.peek() != '[')
                    FJson.fail(QStringLiteral("RowList of table '%1' is not an array").arg(name));
                // The start is recorded even when the rows are read now, because rowsBegin is
                // reused after the object when the rows were deferred.
                rowsBegin = FJson.position();
                if (hasName && hasColumns && !rowsRead) {
                    // The usual order: the columns are known, so the rows are read as they come.
                    loads = readRowsForTargets(name, sourceName, columns, true, rowsBegin, nullptr);
                    rowsRead = true;
                } else {
                    FJson.skipValue();
                }
                rowsEnd = FJson.position();
            } else {
                FJson.skipValue();
            }
        });
        if (!hasName) FJson.fail(QStringLiteral("a table has no Name"));
        // A table with no RowList reaches here with a null rowsBegin. It still gets one load per
        // target, with no rows. The scanner returns to just after the table object.
        if (!rowsRead) {
            const char* resume = FJson.position();
            loads = readRowsForTargets(name, sourceName, columns, hasColumns, rowsBegin, rowsEnd);
            FJson.seek(resume);
        }
        // A target table already filled by an earlier document table keeps that load, and this
        // later one is dropped after being read.
        for (TFDLoadedTable& load : loads) {
            // The first document table of a name fills the tables of that name.
            const bool taken = std::any_of(FLoads.begin(), FLoads.end(),
                                           [&](const TFDLoadedTable& l) { return l.Table == load.Table; });
            if (!taken) FLoads.push_back(std::move(load));
        }
    }

    // Reads the row list (at `begin`, or at the current position when `end` is null) once per target.
    std::vector<TFDLoadedTable> readRowsForTargets(const QString& name, const QString& sourceName,
                                                   const std::vector<DocColumn>& columns, bool hasColumns,
                                                   const char* begin, const char* end)
    {
        // Each target gets its own layout and a separate pass over the row list, because targets
        // can have different fields.
        std::vector<TFDLoadedTable> out;
        const std::vector<TFDMemTable*> targets = FTargets(name);
        const char* after = end;
        for (TFDMemTable* table : targets) {
            TFDLoadedTable load;
            load.Table = table;
            load.SourceName = sourceName;
            Layout layout = makeLayout(load, columns, hasColumns, begin);
            // A null begin means the table had no RowList, so the load keeps its layout effects
            // but gets no records.
            if (begin) {
                FJson.seek(begin);
                readRows(layout, load);
                after = FJson.position();
            }
            out.push_back(std::move(load));
        }
        // With no targets, inline rows are never read. They are skipped so the scanner ends past
        // the RowList. Otherwise it is set just past the rows, or at the deferred end.
        if (targets.empty() && begin && !end)
            FJson.skipValue();
        else if (after)
            FJson.seek(after);
        return out;
    }

    Slot slotFor(const QString& name, TFieldType readType, int maxLength, int target, TFieldType targetType,
                 int targetSize = 0)
    {
        Slot s;
        s.name = name;
        s.utf8 = name.toUtf8();
        s.ascii = isAscii(s.utf8);
        s.plain = Scanner::isPlain(s.utf8);
        s.readType = readType;
        s.kind = readKindOf(readType);
        // Only sized text types get a length bound. Memo and wide memo, like every non-text type,
        // get 0, which means no check.
        s.maxLength =
            FDValue::IsStringType(readType) && readType != ftMemo && readType != ftWideMemo ? maxLength : 0;
        s.target = target;
        s.targetType = targetType;
        // A text read into any other text type is stored as read. Its length bound then comes from
        // the document column's size, not the field's.
        s.convert = target >= 0 && readType != targetType &&
                    !(FDValue::IsStringType(readType) && FDValue::IsStringType(targetType));
        // targetSize applies only when a converted value lands in a sized text field. readValues
        // checks it after conversion.
        s.targetSize = FDValue::IsStringType(targetType) && targetType != ftMemo && targetType != ftWideMemo
                           ? targetSize
                           : 0;
        return s;
    }

    Layout makeLayout(TFDLoadedTable& load, const std::vector<DocColumn>& columns, bool hasColumns,
                      const char* begin)
    {
        TFDMemTable* table = load.Table;
        Layout layout;
        layout.table = table;
        std::vector<const TField*> dataFields;
        for (TField* f : table->Fields())
            if (f->FieldKind() == fkData) dataFields.push_back(f);

        // With a column list and persistent fields, each document column is matched to a data
        // field by folded name. Unmatched columns are read and dropped, and values land at the
        // matched field's DataSlot. When two fields fold to one name, the later field takes the
        // match.
        if (hasColumns && table->HasPersistentFields()) {
            load.FieldSources.resize(dataFields.size());
            QHash<QString, const TField*> fieldsByName;
            for (const TField* f : dataFields)
                fieldsByName.insert(f->FieldName().toCaseFolded(), f);
            layout.readers.reserve(columns.size());
            for (const DocColumn& c : columns) {
                const TField* match = fieldsByName.value(c.folded, nullptr);
                const int target = match ? match->DataSlot() : -1;
                layout.readers.push_back(slotFor(c.name, c.type, c.size, target,
                                                 match ? match->DataType() : c.type,
                                                 match ? match->Size() : 0));
                // The column's description is recorded as the field's source only when both store
                // their values the same way.
                if (match && FDValue::StorageTypeOf(match->DataType()) == FDValue::StorageTypeOf(c.type))
                    load.FieldSources[size_t(target)] = c.source;
            }
            layout.width = int(dataFields.size());
        } else if (hasColumns) {
            // A column list and a table without persistent fields: the table's definitions are
            // replaced, one per document column in document order, and each column's values go to
            // its own index.
            load.ReplaceDefs = true;
            load.Defs.reserve(columns.size());
            layout.readers.reserve(columns.size());
            for (const DocColumn& c : columns) {
                TFieldDef def;
                def.Name = c.name;
                def.DataType = c.type;
                def.Size = c.size;
                def.Precision = c.precision;
                def.Scale = c.scale;
                def.ColumnSource = c.source;
                const int target = int(load.Defs.size());
                load.Defs.push_back(def);
                layout.readers.push_back(slotFor(c.name, c.type, c.size, target, c.type));
            }
            layout.width = int(load.Defs.size());
        } else if (!dataFields.empty()) {
            // Neither the read type nor the size comes from the document here. convert stays
            // false, because each slot reads straight into its field's type.
            layout.dataOnly = true;
            // A data-only document: the values are read as the table's own fields.
            // The fields are the only description of the columns: their sizes bound the texts.
            layout.readers.reserve(dataFields.size());
            for (const TField* f : dataFields)
                layout.readers.push_back(
                    slotFor(f->FieldName(), f->DataType(), f->Size(), f->DataSlot(), f->DataType()));
            layout.width = int(dataFields.size());
        } else if (table->FieldDefs().Count() > 0) {
            layout.dataOnly = true;
            const auto& defs = table->FieldDefs().Items();
            layout.readers.reserve(defs.size());
            for (size_t i = 0; i < defs.size(); ++i)
                layout.readers.push_back(
                    slotFor(defs[i].Name, defs[i].DataType, defs[i].Size, int(i), defs[i].DataType));
            layout.width = int(defs.size());
        } else {
            // A table with no fields and no definitions gets definitions inferred from the rows
            // before any row is read.
            layout.dataOnly = true;
            load.ReplaceDefs = true;
            inferColumns(load, begin);
            layout.readers.reserve(load.Defs.size());
            for (size_t i = 0; i < load.Defs.size(); ++i)
                layout.readers.push_back(
                    slotFor(load.Defs[i].Name, load.Defs[i].DataType, 0, int(i), load.Defs[i].DataType));
            layout.width = int(load.Defs.size());
        }
        return layout;
    }

    // Columns of a data-only document for a table that declares none: named by the row keys in
    // order of appearance, typed by their values.
    void inferColumns(TFDLoadedTable& load, const char* begin)
    {
        // Without a RowList there is nothing to infer, and the definitions stay empty. Otherwise
        // the rows are scanned once ahead of the real read, and the position is restored at the
        // end.
        if (!begin) return;
        const char* resume = FJson.position();
        FJson.seek(begin);
        std::vector<TFieldDef>& defs = load.Defs;
        QHash<QString, size_t> byName;
        auto note = [&](const QString& key) {
            if (key.isEmpty()) emptyKey();
            // Keys are matched case-blind, and the first spelling seen becomes the name. A key
            // found in both original and current values describes a single column.
            const auto known = byName.constFind(key.toCaseFolded());
            TFieldDef* def = nullptr;
            if (known != byName.cend()) {
                def = &defs[*known];
            } else {
                byName.insert(key.toCaseFolded(), defs.size());
                TFieldDef d;
                d.Name = key;
                defs.push_back(d);
                def = &defs.back();
            }
            TFieldType seen = ftUnknown;
            int length = 0;
            const char c = FJson.peek();
            // A null gives no type, so it neither sets nor contradicts a column's kind.
            if (c == 'n') {
                FJson.skipValue();
                return;
            }
            if (c == 't' || c == 'f') {
                seen = ftBoolean;
                FJson.skipValue();
            } else if (c == '"') {
                const Span s = FJson.string();
                seen = ftWideString;
                // The length counts UTF-16 units of the decoded text. The column's Size becomes
                // the longest text seen.
                length = FJson.text(s).size();
            } else if (c == '{' || c == '[') {
                FJson.fail(
                    QStringLiteral("value of '%1' in table '%2' is not a plain value").arg(key, FTable));
            } else {
                const Span n = FJson.number();
                qint64 i = 0;
                double d = 0;
                // A number that reads whole as a 64-bit integer is ftInteger when it fits 32 bits
                // and ftLargeint otherwise. "1.5", "1e3" or an integer beyond 64 bits leave
                // characters or fail, so they are read as double and become ftFloat.
                if (std::from_chars(n.s, n.s + n.n, i).ptr == n.s + n.n)
                    seen = i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max()
                               ? ftInteger
                               : ftLargeint;
                else if (std::from_chars(n.s, n.s + n.n, d).ptr == n.s + n.n)
                    seen = ftFloat;
                else
                    FJson.fail(QStringLiteral("bad number"));
            }
            TFieldType& t = def->DataType;
            const bool numeric = seen == ftInteger || seen == ftLargeint || seen == ftFloat;
            const bool wasNumeric = t == ftInteger || t == ftLargeint || t == ftFloat;
            if (t == ftUnknown)
                t = seen;
            else if (numeric && wasNumeric)
                t = std::max(t, seen, [](TFieldType a, TFieldType b) {
                    auto rank = [](TFieldType x) { return x == ftInteger ? 0 : x == ftLargeint ? 1 : 2; };
                    return rank(a) < rank(b);
                });
            else if (t != seen)
                FJson.fail(
                    QStringLiteral("column '%1' of table '%2' mixes kinds of values").arg(key, FTable));
            def->Size = std::max(def->Size, length);
        };
        FJson.array([&] {
            FJson.object([&](const Span& key) {
                if (Scanner::is(key, "original") || Scanner::is(key, "current")) {
                    if (FJson.peek() != '{') FJson.fail(QStringLiteral("row values are not an object"));
                    FJson.object([&](const Span& k) { note(FJson.text(k)); });
                } else {
                    FJson.skipValue();
                }
            });
        });
        // A column holding only nulls becomes a wide string. Every wide string gets a Size of at
        // least 1, so a column of empty texts still has a usable width.
        for (TFieldDef& d : defs) {
            if (d.DataType == ftUnknown) d.DataType = ftWideString;
            if (d.DataType == ftWideString) d.Size = std::max(d.Size, 1);
        }
        FJson.seek(resume);
    }

    // A column without a name could not be written back: the reader rejects those.
    [[noreturn]] void emptyKey() const
    {
        FJson.fail(QStringLiteral("a row of table '%1' has a value without a column name").arg(FTable));
    }

    [[noreturn]] void badValue(const Slot& slot, const QString& why = QString()) const
    {
        FJson.fail(QStringLiteral("value of column '%1' in table '%2' does not fit its type %3%4")
                       .arg(slot.name, FTable, DataTypeName(slot.readType),
                            why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }

    // A number, or a text holding one: some servers quote large integers.
    Span numericToken(const Slot& slot)
    {
        // A quoted number is accepted, but an escaped or empty quoted text is not. Its digits are
        // not checked here: each caller parses the returned span and rejects leftovers.
        const char c = FJson.peek();
        if (c == '"') {
            const Span s = FJson.string();
            if (s.escaped || s.n == 0) badValue(slot);
            return s;
        }
        // Booleans, objects and arrays fail at once. Anything else is left to Scanner::number.
        if (c == 't' || c == 'f' || c == '{' || c == '[') badValue(slot);
        return FJson.number();
    }

    QVariant readInteger(const Slot& slot)
    {
        const Span n = numericToken(slot);
        qint64 v = 0;
        const char* e = n.s + n.n;
        auto r = std::from_chars(n.s, e, v);
        // When the text is not a whole 64-bit integer, it is read as a double. It must be whole
        // and within ±9.2e18, inside qint64's range before the cast. So "1e3" gives 1000 and "2.0"
        // gives 2, while "2.5", "inf" and "nan" fail.
        if (r.ptr != e || r.ec != std::errc()) {
            double d = 0;
            auto rd = std::from_chars(n.s, e, d);
            if (rd.ptr != e || rd.ec != std::errc() || d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
                badValue(slot);
            v = qint64(d);
        }
        // The usual kinds need no general conversion.
        if (slot.kind == ReadKind::Int64) return QVariant(v);
        // An Int32 value outside 32 bits is not rejected here. It goes to FDValue::Convert, and an
        // EConvertError from there is reported as out of range.
        if (slot.kind == ReadKind::Int32 && v >= std::numeric_limits<qint32>::min() &&
            v <= std::numeric_limits<qint32>::max())
            return QVariant(int(v));
        try {
            return FDValue::Convert(QVariant(v), slot.readType);
        } catch (const EConvertError&) {
            badValue(slot, QStringLiteral("out of range"));
        }
    }

    QVariant readFloat(const Slot& slot)
    {
        const Span n = numericToken(slot);
        double d = 0;
        const char* e = n.s + n.n;
        auto r = std::from_chars(n.s, e, d);
        // Texts that from_chars reads as infinity or NaN are rejected, like leftovers or overflow.
        if (r.ptr != e || r.ec != std::errc() || !std::isfinite(d)) badValue(slot);
        if (slot.readType == ftSingle) {
            if (std::fabs(d) > double(std::numeric_limits<float>::max()))
                badValue(slot, QStringLiteral("out of range"));
            // A single-precision value is rounded to float and widened back. For example, 0.1 is
            // stored as 0.100000001490116..., the value a float field holds.
            d = double(float(d));
        }
        return QVariant(d);
    }

    QVariant readString(Slot& slot)
    {
        if (FJson.peek() != '"') badValue(slot);
        const Span s = FJson.string();
        // Escaped texts are decoded each time and never cached, because the cache compares raw
        // document bytes.
        if (s.escaped) return checkedLength(slot, QVariant(FJson.text(s)));
        if (s.n > RepeatedValues::MaxLength) return checkedLength(slot, QVariant(Scanner::utf8(s.s, s.n)));
        const quint32 hash = RepeatedValues::hashOf(s.s, s.n);
        // A cached value was length-checked when it was kept, so a hit returns it without checking
        // again.
        if (const QVariant* known = slot.repeated.find(s.s, s.n, hash)) return *known;
        QVariant value = checkedLength(slot, QVariant(Scanner::utf8(s.s, s.n)));
        slot.repeated.keep(s.s, s.n, hash, value);
        return value;
    }

    QVariant checkedLength(const Slot& slot, QVariant value) const
    {
        if (slot.maxLength > 0) {
            const QString text = value.toString();
            // The cheap UTF-16 length is tried first, and code points are counted only when it
            // exceeds the bound. For example, with maxLength 3, two characters outside the BMP are
            // 4 units but 2 code points, and they pass.
            if (text.size() > slot.maxLength && text.toUcs4().size() > slot.maxLength)
                badValue(slot, QStringLiteral("longer than %1 characters").arg(slot.maxLength));
        }
        return value;
    }

    QVariant readDateTime(Slot& slot)
    {
        if (FJson.peek() != '"') badValue(slot);
        const Span s = FJson.string();
        if (s.escaped) badValue(slot);
        // A hash of 0 for a long text is never used, because lookup and keep are both skipped at
        // that length.
        const quint32 hash = s.n <= RepeatedValues::MaxLength ? RepeatedValues::hashOf(s.s, s.n) : 0;
        if (s.n <= RepeatedValues::MaxLength)
            if (const QVariant* known = slot.repeated.find(s.s, s.n, hash)) return *known;
        QDate date;
        QTime time;
        bool hasTime = false;
        QVariant value;
        if (slot.kind == ReadKind::Time) {
            if (!parseDocTime(s.s, s.n, time)) badValue(slot);
            value = QVariant(time);
        } else {
            if (!parseDocDateTime(s.s, s.n, date, time, hasTime)) badValue(slot);
            value = slot.kind == ReadKind::Date
                        ? QVariant(date)
                        : QVariant(QDateTime(date, time, Qt::UTC)); // wall-clock, see FDValue.h
        }
        if (s.n <= RepeatedValues::MaxLength) slot.repeated.keep(s.s, s.n, hash, value);
        return value;
    }

    QVariant readValue(Slot& slot)
    {
        const char c = FJson.peek();
        if (c == 'n') {
            // Any value starting with 'n' must be exactly null. A null is accepted for every kind
            // of column and is never converted.
            if (!FJson.literal("null")) FJson.fail(QStringLiteral("value expected"));
            return QVariant();
        }
        switch (slot.kind) {
        case ReadKind::Bcd: {
            const Span n = numericToken(slot);
            TBcd v;
            if (!TBcd::FromText(n.s, n.n, v)) badValue(slot);
            return QVariant::fromValue(v);
        }
        case ReadKind::Boolean:
            if (FJson.literal("true")) return QVariant(true);
            if (FJson.literal("false")) return QVariant(false);
            // badValue does not return, so Boolean never falls into the integer case.
            badValue(slot);
        case ReadKind::Int32:
        case ReadKind::Int64:
        case ReadKind::OtherInteger:
            return readInteger(slot);
        case ReadKind::Float:
            return readFloat(slot);
        case ReadKind::Date:
        case ReadKind::Time:
        case ReadKind::DateTime:
            return readDateTime(slot);
        case ReadKind::Bytes: {
            if (c != '"') badValue(slot);
            const Span s = FJson.string();
            // Two hex digits per byte, so an odd length fails. An empty text gives an empty byte
            // array.
            if (s.escaped || s.n % 2 != 0) badValue(slot, QStringLiteral("not hexadecimal"));
            QByteArray bytes(s.n / 2, Qt::Uninitialized);
            char* out = bytes.data();
            for (int i = 0; i < s.n; i += 2) {
                const int hi = Scanner::hexDigit(s.s[i]), lo = Scanner::hexDigit(s.s[i + 1]);
                if (hi < 0 || lo < 0) badValue(slot, QStringLiteral("not hexadecimal"));
                *out++ = char((hi << 4) | lo);
            }
            return QVariant(bytes);
        }
        case ReadKind::Guid: {
            if (c != '"') badValue(slot);
            const QString s = FJson.readText();
            // Parsing returns a null QUuid on failure, so a null result passes only when the text
            // is the null QUuid's own text, braced or not. The text is kept as written, not
            // normalized.
            if (QUuid::fromString(s).isNull() && s != QUuid().toString() &&
                s != QUuid().toString(QUuid::WithoutBraces))
                badValue(slot);
            return QVariant(s);
        }
        case ReadKind::Text:
            break;
        }
        return readString(slot);
    }

    // The members of a row's values: each key is matched to its column (-1 for none) and onValue reads
    // the value. Rows list their values in column order, so the next column's name is tried as it
    // stands in the document before the key is read as a text.
    template <class F> void rowObject(Layout& layout, const int& hint, F onValue)
    {
        // A key is first matched in place against the next expected column's name, and is decoded
        // only when that fails. hint % n wraps, so after the last column the first is tried again.
        // With no readers, every key gets -1 and its value is skipped.
        const int n = int(layout.readers.size());
        FJson.object(
            [&] {
                if (n > 0) {
                    const Slot& next = layout.readers[size_t(hint % n)];
                    if (next.plain && FJson.takeString(next.utf8)) return hint % n;
                }
                const Span key = FJson.string();
                // An empty key matters only for data-only layouts, where names come from the rows.
                // With a column list, an empty key matches no column and is skipped.
                if (layout.dataOnly && key.n == 0) emptyKey();
                return n == 0 ? -1 : findSlot(layout, key, hint);
            },
            onValue);
    }

    int findSlot(Layout& layout, const Span& key, int hint)
    {
        std::vector<Slot>& readers = layout.readers;
        const int n = int(readers.size());
        // Narrow tables are scanned. Wide ones try only the expected column and then use a hash,
        // so a stray key costs one lookup, not a scan of hundreds of names.
        const bool scan = n <= kScanColumns;
        if (!key.escaped) {
            // Rows usually list their values in column order, so the next column is tried first.
            for (int step = 0; step < (scan ? n : 1); ++step) {
                const int i = (hint + step) % n;
                const Slot& s = readers[size_t(i)];
                if (!s.ascii || s.utf8.size() != key.n) continue;
                if (memcmp(s.utf8.constData(), key.s, size_t(key.n)) == 0) return i;
            }
            // A case-blind ASCII comparison, so "QTY" in a row finds column "Qty" without decoding
            // the key.
            if (scan) {
                for (int i = 0; i < n; ++i) {
                    const Slot& s = readers[size_t(i)];
                    if (s.ascii && s.utf8.size() == key.n &&
                        qstrnicmp(s.utf8.constData(), key.s, size_t(key.n)) == 0)
                        return i;
                }
            }
        }
        // Reached for escaped keys, for names with non-ASCII bytes, and for wide tables after the
        // expected column failed.
        const QString name = FJson.text(key);
        if (scan) {
            for (size_t i = 0; i < readers.size(); ++i)
                if (readers[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
            return -1;
        }
        // The hash is built on the first miss and kept for the rest of the rows. Entries are
        // inserted from the last column backward, so each name's first column overwrites the later
        // ones.
        if (layout.byName.isEmpty()) {
            layout.byName.reserve(n);
            for (int i = n - 1; i >= 0; --i) // the first of equal names wins
                layout.byName.insert(readers[size_t(i)].name.toCaseFolded(), i);
        }
        return layout.byName.value(name.toCaseFolded(), -1);
    }

    void readValues(Layout& layout, std::vector<QVariant>& out)
    {
        if (FJson.peek() != '{')
            FJson.fail(QStringLiteral("row values of table '%1' are not an object").arg(FTable));
        // Every row starts with all slots null, so columns missing from a row are stored as null.
        out.assign(size_t(layout.width), QVariant());
        int hint = 0;
        rowObject(layout, hint, [&](int i) {
            if (i < 0) {
                FJson.skipValue(); // a value of no known column
                return;
            }
            // The next key is expected to name the column after this one, which makes the in-place
            // match in rowObject hit for rows in column order.
            hint = i + 1;
            Slot& slot = layout.readers[size_t(i)];
            QVariant v = readValue(slot);
            if (slot.target < 0) return;
            if (slot.convert && !v.isNull()) {
                try {
                    v = FDValue::Convert(v, slot.targetType);
                } catch (const EConvertError& e) {
                    FJson.fail(
                        QStringLiteral("value of column '%1' in table '%2' does not fit field type %3: %4")
                            .arg(slot.name, FTable, FDValue::TypeName(slot.targetType), e.Message()));
                }
                // Written back, the text would go under the field's column, which it does not fit.
                if (slot.targetSize > 0 && v.toString().size() > slot.targetSize)
                    FJson.fail(QStringLiteral(
                                   "value of column '%1' in table '%2' does not fit field type %3: longer "
                                   "than %4 characters")
                                   .arg(slot.name, FTable, FDValue::TypeName(slot.targetType))
                                   .arg(slot.targetSize));
            }
            // A key that appears twice in one row overwrites the earlier value.
            out[size_t(slot.target)] = std::move(v);
        });
    }

    void readRows(Layout& layout, TFDLoadedTable& load)
    {
        // Row IDs count from 0 in document order, separately for each target, because each target
        // reads the rows again.
        qint64 rowId = 0;
        FJson.array([&] {
            if (FJson.peek() != '{')
                FJson.fail(QStringLiteral("a row of table '%1' is not an object").arg(FTable));
            TUpdateStatus state = usUnmodified;
            std::vector<QVariant> original, current;
            bool hasOriginal = false, hasCurrent = false;
            FJson.object([&](const Span& key) {
                if (Scanner::is(key, "original")) {
                    readValues(layout, original);
                    hasOriginal = true;
                } else if (Scanner::is(key, "current")) {
                    readValues(layout, current);
                    hasCurrent = true;
                } else if (Scanner::is(key, "rowstate")) {
                    if (FJson.peek() != '"') FJson.fail(QStringLiteral("RowState is not a text"));
                    const Span s = FJson.string();
                    if (Scanner::is(s, "inserted"))
                        state = usInserted;
                    else if (Scanner::is(s, "modified"))
                        state = usModified;
                    else if (Scanner::is(s, "deleted"))
                        state = usDeleted;
                    else if (Scanner::is(s, "unchanged"))
                        state = usUnmodified;
                    else
                        FJson.fail(QStringLiteral("unknown RowState '%1'").arg(FJson.text(s)));
                } else {
                    FJson.skipValue();
                }
            });
            // A row needs Original, Current or both. A row with only RowState fails.
            if (!hasOriginal && !hasCurrent)
                FJson.fail(QStringLiteral("a row of table '%1' has no values").arg(FTable));
            auto record = std::make_unique<TFDRecord>();
            record->RowID = rowId++;
            record->State = state;
            // Inserted and modified rows take Current and fall back to Original. Other rows take
            // Original and use Current only when Original is missing. For example, a deleted row
            // with both keeps Original as its values.
            const bool preferCurrent = state == usInserted || state == usModified;
            if (preferCurrent ? hasCurrent : !hasOriginal)
                record->Values = std::move(current);
            else
                record->Values = std::move(original);
            // Only a modified row that has both sets keeps its original values beside the current
            // ones.
            if (state == usModified && hasOriginal && hasCurrent)
                record->Original = std::make_unique<std::vector<QVariant>>(std::move(original));
            load.Records.push_back(std::move(record));
        });
    }
};

} // namespace

// Builds a Reader for one document and returns one load per filled target table, in the order the
// tables were first filled.
std::vector<TFDLoadedTable> ReadDocument(const QByteArray& json, const TargetLookup& targets)
{
    return Reader(json, targets).read();
}

} // namespace FDJson
