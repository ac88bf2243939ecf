#include "data/FDJsonDocument.h"

#include "SysUtils.h"
#include "data/FDRecord.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace FDJson {

namespace {

struct TypeName
{
    const char* name;
    TFieldType type;
};

// Names as the document writes them; the first entry of a type is the one written.
const TypeName kTypeNames[] = {
    {"Boolean", ftBoolean},
    {"SByte", ftShortint},
    {"Int16", ftSmallint},
    {"Int32", ftInteger},
    {"Int64", ftLargeint},
    {"Byte", ftByte},
    {"UInt16", ftWord},
    {"UInt32", ftLongWord},
    {"UInt64", ftLargeint},
    {"Single", ftSingle},
    {"Double", ftFloat},
    {"Extended", ftExtended},
    {"Currency", ftCurrency},
    {"BCD", ftBCD},
    {"FmtBCD", ftFMTBcd},
    {"Date", ftDate},
    {"Time", ftTime},
    {"DateTime", ftDateTime},
    {"DateTimeStamp", ftTimeStamp},
    {"AnsiString", ftString},
    {"WideString", ftWideString},
    {"AnsiString", ftFixedChar},
    {"WideString", ftFixedWideChar},
    {"ByteString", ftBytes},
    {"Blob", ftBlob},
    {"Memo", ftMemo},
    {"WideMemo", ftWideMemo},
    {"XML", ftWideMemo},
    {"GUID", ftGuid},
    {"Int32", ftAutoInc},
};

bool asciiEqualNoCase(const char* a, int n, const char* lowerName)
{
    for (int i = 0; i < n; ++i) {
        const char c = lowerName[i];
        if (c == 0) return false;
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (x != c) return false;
    }
    return lowerName[n] == 0;
}

bool isAscii(const QByteArray& s)
{
    for (char c : s)
        if (uchar(c) >= 0x80) return false;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits of a date or time text, all required.
bool digits(const char* s, int n, int& out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "yyyymmdd", optionally followed by "Thhnnss" and fractional seconds.
bool parseDocDateTime(const char* s, int n, QDate& date, QTime& time, bool& hasTime)
{
    int y = 0, mo = 0, d = 0;
    if (n < 8 || !digits(s, 4, y) || !digits(s + 4, 2, mo) || !digits(s + 6, 2, d)) return false;
    date = QDate(y, mo, d);
    if (!date.isValid()) return false;
    hasTime = n > 8;
    time = QTime(0, 0);
    if (!hasTime) return true;
    if (s[8] != 'T' && s[8] != 't') return false;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (n < 15 || !digits(s + 9, 2, h) || !digits(s + 11, 2, mi) || !digits(s + 13, 2, sec)) return false;
    if (n > 15) {
        if (s[15] != '.' || n == 16) return false;
        int frac = 0;
        const int places = std::min(n - 16, 3);
        if (!digits(s + 16, places, frac)) return false;
        for (int i = 16 + places; i < n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        ms = places == 1 ? frac * 100 : places == 2 ? frac * 10 : frac;
    }
    time = QTime(h, mi, sec, ms);
    return time.isValid();
}

// "hhnnss", optionally with fractional seconds; a full date-time text gives its time.
bool parseDocTime(const char* s, int n, QTime& time)
{
    QDate date;
    bool hasTime = false;
    if (n >= 8 && parseDocDateTime(s, n, date, time, hasTime)) return true;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (n < 6 || !digits(s, 2, h) || !digits(s + 2, 2, mi) || !digits(s + 4, 2, sec)) return false;
    if (n > 6) {
        if (s[6] != '.' || n == 7) return false;
        int frac = 0;
        const int places = std::min(n - 7, 3);
        if (!digits(s + 7, places, frac)) return false;
        ms = places == 1 ? frac * 100 : places == 2 ? frac * 10 : frac;
    }
    time = QTime(h, mi, sec, ms);
    return time.isValid();
}

const bool* stringStops()
{
    static bool table[256] = {};
    static bool init = [] {
        for (int i = 0; i < 0x20; ++i)
            table[i] = true;
        table[uchar('"')] = true;
        table[uchar('\\')] = true;
        return true;
    }();
    (void)init;
    return table;
}

struct Str
{
    const char* s = nullptr;
    int n = 0;
    bool escaped = false;
};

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
// few recent ones, by their text in the document.
class RepeatedValues
{
public:
    static constexpr int MaxLength = 64; // longer texts are rarely repeated

    const QVariant* find(const char* raw, int n, quint32 hash) const
    {
        const Entry& e = FEntries[hash % Size];
        return e.n == n && memcmp(e.raw, raw, size_t(n)) == 0 ? &e.value : nullptr;
    }
    void keep(const char* raw, int n, quint32 hash, const QVariant& value)
    {
        Entry& e = FEntries[hash % Size];
        e.raw = raw;
        e.n = n;
        e.value = value;
    }
    static quint32 hashOf(const char* raw, int n)
    {
        quint32 h = 2166136261u;
        for (int i = 0; i < n; ++i)
            h = (h ^ uchar(raw[i])) * 16777619u;
        return h;
    }

private:
    static constexpr int Size = 32;
    struct Entry
    {
        const char* raw = nullptr; // in the document, which outlives the reading
        int n = -1;
        QVariant value;
    };
    std::array<Entry, Size> FEntries;
};

// One column of the rows being read: how a value is read and where it goes.
struct Slot
{
    QString name;
    QByteArray utf8;
    bool ascii = true;
    TFieldType readType = ftUnknown;
    ReadKind kind = ReadKind::Text;
    int maxLength = 0;  // the document column's Size for sized texts
    int targetSize = 0; // the Size of a sized text field that takes converted values
    int target = -1;    // data slot of the table; -1 reads and drops the value
    TFieldType targetType = ftUnknown;
    bool convert = false;
    RepeatedValues repeated;
};

struct DocColumn
{
    QString name;
    QString folded; // the name as names are matched: without regard to case
    TFieldType type = ftUnknown;
    int size = 0;
    int precision = 0;
    int scale = 0;
    QJsonObject source;
};

struct Layout
{
    TFDMemTable* table = nullptr;
    std::vector<Slot> readers;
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
    Reader(const QByteArray& json, const TargetLookup& targets) : FTargets(targets)
    {
        FBegin = json.constData();
        FPos = FBegin;
        FEnd = FBegin + json.size();
        if (json.startsWith("\xEF\xBB\xBF")) FPos += 3;
    }

    std::vector<TFDLoadedTable> read()
    {
        if (peek() != '{') fail(QStringLiteral("not a JSON object"));
        bool sawRoot = false;
        object([&](const Str& key) {
            if (is(key, "fdbs")) {
                sawRoot = true;
                readFdbs();
            } else {
                skipValue();
            }
        });
        ws();
        if (FPos != FEnd) fail(QStringLiteral("text after the document"));
        if (!sawRoot) fail(QStringLiteral("no FDBS object"));
        return std::move(FLoads);
    }

private:
    const TargetLookup& FTargets;
    const char* FBegin;
    const char* FPos;
    const char* FEnd;
    int FDepth = 0;
    QString FTable; // for messages
    std::vector<TFDLoadedTable> FLoads;

    [[noreturn]] void fail(const QString& what) const
    {
        throw EFDException(QStringLiteral("Invalid dataset document: %1 (at offset %2)")
                               .arg(what)
                               .arg(qint64(FPos - FBegin)));
    }

    void ws()
    {
        while (FPos < FEnd && (*FPos == ' ' || *FPos == '\n' || *FPos == '\r' || *FPos == '\t'))
            ++FPos;
    }

    char peek()
    {
        ws();
        return FPos < FEnd ? *FPos : '\0';
    }

    void expect(char c)
    {
        if (peek() != c)
            fail(FPos < FEnd ? QStringLiteral("'%1' expected").arg(QLatin1Char(c))
                             : QStringLiteral("unexpected end"));
        ++FPos;
    }

    bool is(const Str& key, const char* lowerName) const
    {
        return !key.escaped && asciiEqualNoCase(key.s, key.n, lowerName);
    }

    Str rawString()
    {
        if (peek() != '"') fail(QStringLiteral("text expected"));
        ++FPos;
        Str out;
        out.s = FPos;
        const bool* stops = stringStops();
        for (;;) {
            while (FPos < FEnd && !stops[uchar(*FPos)])
                ++FPos;
            if (FPos >= FEnd) fail(QStringLiteral("unterminated text"));
            if (*FPos == '"') break;
            if (*FPos == '\\') {
                out.escaped = true;
                if (++FPos >= FEnd) fail(QStringLiteral("unterminated text"));
                escape();
                continue;
            }
            fail(QStringLiteral("control character in text"));
        }
        out.n = int(FPos - out.s);
        ++FPos;
        return out;
    }

    int hex4(const char* q) const
    {
        if (FEnd - q < 4) fail(QStringLiteral("bad escape in text"));
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(q[i]);
            if (d < 0) fail(QStringLiteral("bad escape in text"));
            v = v * 16 + d;
        }
        return v;
    }

    // Checks one escape (FPos after its backslash) and steps over it. A surrogate escape must be
    // half of a pair: alone it stands for no character, so no text could hold it or write it back.
    void escape()
    {
        switch (*FPos++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return;
        case 'u':
            break;
        default:
            --FPos;
            fail(QStringLiteral("bad escape in text"));
        }
        const int unit = hex4(FPos);
        FPos += 4;
        if (unit >= 0xDC00 && unit < 0xE000) fail(QStringLiteral("lone surrogate escape in text"));
        if (unit < 0xD800 || unit >= 0xDC00) return;
        if (FEnd - FPos < 6 || FPos[0] != '\\' || FPos[1] != 'u')
            fail(QStringLiteral("lone surrogate escape in text"));
        const int low = hex4(FPos + 2);
        if (low < 0xDC00 || low >= 0xE000) fail(QStringLiteral("lone surrogate escape in text"));
        FPos += 6;
    }

    // Escapes were checked when the text was scanned.
    QByteArray unescape(const Str& s)
    {
        QByteArray out;
        out.reserve(s.n);
        const char* p = s.s;
        const char* e = s.s + s.n;
        while (p < e) {
            if (*p != '\\') {
                out += *p++;
                continue;
            }
            ++p;
            const char c = *p++;
            switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp = char32_t(hex4(p));
                p += 4;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    const char32_t low = char32_t(hex4(p + 2));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
                out += QString::fromUcs4(&cp, 1).toUtf8();
                break;
            }
            default:
                fail(QStringLiteral("bad escape in text"));
            }
        }
        return out;
    }

    QString text(const Str& s) { return QString::fromUtf8(s.escaped ? unescape(s) : QByteArray(s.s, s.n)); }

    QString readText()
    {
        const Str s = rawString();
        return s.escaped ? QString::fromUtf8(unescape(s)) : QString::fromUtf8(s.s, s.n);
    }

    template <class F> void object(F onKey)
    {
        expect('{');
        if (++FDepth > 64) fail(QStringLiteral("nested too deeply"));
        if (peek() == '}') {
            ++FPos;
            --FDepth;
            return;
        }
        for (;;) {
            const Str key = rawString();
            expect(':');
            onKey(key);
            const char c = peek();
            ++FPos;
            if (c == ',') continue;
            if (c == '}') break;
            --FPos;
            fail(QStringLiteral("',' or '}' expected"));
        }
        --FDepth;
    }

    template <class F> void array(F onItem)
    {
        expect('[');
        if (++FDepth > 64) fail(QStringLiteral("nested too deeply"));
        if (peek() == ']') {
            ++FPos;
            --FDepth;
            return;
        }
        for (;;) {
            onItem();
            const char c = peek();
            ++FPos;
            if (c == ',') continue;
            if (c == ']') break;
            --FPos;
            fail(QStringLiteral("',' or ']' expected"));
        }
        --FDepth;
    }

    bool literal(const char* word)
    {
        const size_t n = strlen(word);
        if (size_t(FEnd - FPos) >= n && memcmp(FPos, word, n) == 0) {
            FPos += n;
            return true;
        }
        return false;
    }

    // The span of a number; checked by whoever reads it.
    Str numberSpan()
    {
        Str s;
        s.s = FPos;
        while (FPos < FEnd) {
            const char c = *FPos;
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
                ++FPos;
            else
                break;
        }
        s.n = int(FPos - s.s);
        if (s.n == 0) fail(QStringLiteral("value expected"));
        return s;
    }

    void skipValue()
    {
        const char c = peek();
        switch (c) {
        case '{':
            object([&](const Str&) { skipValue(); });
            break;
        case '[':
            array([&] { skipValue(); });
            break;
        case '"':
            rawString();
            break;
        case 't':
            if (!literal("true")) fail(QStringLiteral("value expected"));
            break;
        case 'f':
            if (!literal("false")) fail(QStringLiteral("value expected"));
            break;
        case 'n':
            if (!literal("null")) fail(QStringLiteral("value expected"));
            break;
        default: {
            const Str n = numberSpan();
            double d = 0;
            if (std::from_chars(n.s, n.s + n.n, d).ptr != n.s + n.n) fail(QStringLiteral("bad number"));
            break;
        }
        }
    }

    void readFdbs()
    {
        if (peek() != '{') fail(QStringLiteral("FDBS is not an object"));
        bool sawManager = false;
        object([&](const Str& key) {
            if (is(key, "manager")) {
                if (peek() != '{') fail(QStringLiteral("Manager is not an object"));
                sawManager = true;
                object([&](const Str& k) {
                    if (is(k, "tablelist")) {
                        if (peek() != '[') fail(QStringLiteral("TableList is not an array"));
                        array([&] { readTable(); });
                    } else {
                        skipValue();
                    }
                });
            } else {
                skipValue();
            }
        });
        if (!sawManager) fail(QStringLiteral("no Manager object"));
    }

    DocColumn readColumn()
    {
        if (peek() != '{') fail(QStringLiteral("a column is not an object"));
        const char* start = FPos;
        skipValue();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(start, int(FPos - start)), &error);
        if (!doc.isObject()) fail(QStringLiteral("bad column"));
        DocColumn c;
        c.source = doc.object();
        QString dataType;
        bool fixedLen = false;
        bool autoInc = false;
        QString cls;
        for (auto it = c.source.begin(); it != c.source.end(); ++it) {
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
        if (!cls.isEmpty() && cls.compare(QLatin1String("Column"), Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("'%1' in the column list of table '%2'").arg(cls, FTable));
        if (c.name.isEmpty()) fail(QStringLiteral("a column of table '%1' has no Name").arg(FTable));
        c.type = FieldTypeOf(dataType, fixedLen);
        if (c.type == ftUnknown)
            fail(QStringLiteral("column '%1' of table '%2' has unknown data type '%3'")
                     .arg(c.name, FTable, dataType));
        // The column's kind is kept; wider auto-increment columns keep their type and the mark.
        if (autoInc && c.type == ftInteger) c.type = ftAutoInc;
        c.folded = c.name.toCaseFolded();
        return c;
    }

    void readTable()
    {
        if (peek() != '{') fail(QStringLiteral("a table is not an object"));
        QString name;
        bool hasName = false;
        QString sourceName;
        bool hasColumns = false;
        std::vector<DocColumn> columns;
        const char* rowsBegin = nullptr;
        const char* rowsEnd = nullptr;
        std::vector<TFDLoadedTable> loads;
        bool rowsRead = false;
        FTable.clear();
        object([&](const Str& key) {
            if (is(key, "class")) {
                const QString cls = readText();
                if (cls.compare(QLatin1String("Table"), Qt::CaseInsensitive) != 0)
                    fail(QStringLiteral("'%1' in the table list").arg(cls));
            } else if (is(key, "name")) {
                name = readText();
                FTable = name;
                hasName = true;
            } else if (is(key, "sourcename")) {
                if (peek() == '"')
                    sourceName = readText();
                else
                    skipValue();
            } else if (is(key, "columnlist")) {
                if (peek() != '[') fail(QStringLiteral("ColumnList of table '%1' is not an array").arg(name));
                hasColumns = true;
                columns.clear();
                QSet<QString> seen;
                array([&] {
                    DocColumn c = readColumn();
                    if (seen.contains(c.folded))
                        fail(QStringLiteral("duplicate column '%1' in table '%2'").arg(c.name, name));
                    seen.insert(c.folded);
                    columns.push_back(std::move(c));
                });
            } else if (is(key, "rowlist")) {
                if (peek() != '[') fail(QStringLiteral("RowList of table '%1' is not an array").arg(name));
                rowsBegin = FPos;
                if (hasName && hasColumns && !rowsRead) {
                    // The usual order: the columns are known, so the rows are read as they come.
                    loads = readRowsForTargets(name, sourceName, columns, true, rowsBegin, nullptr);
                    rowsRead = true;
                } else {
                    skipValue();
                }
                rowsEnd = FPos;
            } else {
                skipValue();
            }
        });
        if (!hasName) fail(QStringLiteral("a table has no Name"));
        if (!rowsRead) {
            const char* resume = FPos;
            loads = readRowsForTargets(name, sourceName, columns, hasColumns, rowsBegin, rowsEnd);
            FPos = resume;
        }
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
        std::vector<TFDLoadedTable> out;
        const std::vector<TFDMemTable*> targets = FTargets(name);
        const char* after = end;
        for (TFDMemTable* table : targets) {
            TFDLoadedTable load;
            load.Table = table;
            load.SourceName = sourceName;
            Layout layout = makeLayout(load, columns, hasColumns, begin);
            if (begin) {
                FPos = begin;
                readRows(layout, load);
                after = FPos;
            }
            out.push_back(std::move(load));
        }
        if (targets.empty() && begin && !end)
            skipValue();
        else if (after)
            FPos = after;
        return out;
    }

    Slot slotFor(const QString& name, TFieldType readType, int maxLength, int target, TFieldType targetType,
                 int targetSize = 0)
    {
        Slot s;
        s.name = name;
        s.utf8 = name.toUtf8();
        s.ascii = isAscii(s.utf8);
        s.readType = readType;
        s.kind = readKindOf(readType);
        s.maxLength =
            FDValue::IsStringType(readType) && readType != ftMemo && readType != ftWideMemo ? maxLength : 0;
        s.target = target;
        s.targetType = targetType;
        s.convert = target >= 0 && readType != targetType &&
                    !(FDValue::IsStringType(readType) && FDValue::IsStringType(targetType));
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

        if (hasColumns && table->HasPersistentFields()) {
            load.FieldSources.resize(dataFields.size());
            QHash<QString, const TField*> fieldsByName;
            for (const TField* f : dataFields)
                fieldsByName.insert(f->FieldName().toCaseFolded(), f);
            for (const DocColumn& c : columns) {
                const TField* match = fieldsByName.value(c.folded, nullptr);
                const int target = match ? match->DataSlot() : -1;
                layout.readers.push_back(slotFor(c.name, c.type, c.size, target,
                                                 match ? match->DataType() : c.type,
                                                 match ? match->Size() : 0));
                if (match && FDValue::StorageTypeOf(match->DataType()) == FDValue::StorageTypeOf(c.type))
                    load.FieldSources[size_t(target)] = c.source;
            }
            layout.width = int(dataFields.size());
        } else if (hasColumns) {
            load.ReplaceDefs = true;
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
            layout.dataOnly = true;
            // A data-only document: the values are read as the table's own fields.
            // The fields are the only description of the columns: their sizes bound the texts.
            for (const TField* f : dataFields)
                layout.readers.push_back(
                    slotFor(f->FieldName(), f->DataType(), f->Size(), f->DataSlot(), f->DataType()));
            layout.width = int(dataFields.size());
        } else if (table->FieldDefs().Count() > 0) {
            layout.dataOnly = true;
            const auto& defs = table->FieldDefs().Items();
            for (size_t i = 0; i < defs.size(); ++i)
                layout.readers.push_back(
                    slotFor(defs[i].Name, defs[i].DataType, defs[i].Size, int(i), defs[i].DataType));
            layout.width = int(defs.size());
        } else {
            layout.dataOnly = true;
            load.ReplaceDefs = true;
            inferColumns(load, begin);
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
        if (!begin) return;
        const char* resume = FPos;
        FPos = begin;
        std::vector<TFieldDef>& defs = load.Defs;
        QHash<QString, size_t> byName;
        auto note = [&](const QString& key) {
            if (key.isEmpty()) emptyKey();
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
            const char c = peek();
            if (c == 'n') {
                skipValue();
                return;
            }
            if (c == 't' || c == 'f') {
                seen = ftBoolean;
                skipValue();
            } else if (c == '"') {
                const Str s = rawString();
                seen = ftWideString;
                length = text(s).size();
            } else if (c == '{' || c == '[') {
                fail(QStringLiteral("value of '%1' in table '%2' is not a plain value").arg(key, FTable));
            } else {
                const Str n = numberSpan();
                qint64 i = 0;
                double d = 0;
                if (std::from_chars(n.s, n.s + n.n, i).ptr == n.s + n.n)
                    seen = i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max()
                               ? ftInteger
                               : ftLargeint;
                else if (std::from_chars(n.s, n.s + n.n, d).ptr == n.s + n.n)
                    seen = ftFloat;
                else
                    fail(QStringLiteral("bad number"));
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
                fail(QStringLiteral("column '%1' of table '%2' mixes kinds of values").arg(key, FTable));
            def->Size = std::max(def->Size, length);
        };
        array([&] {
            object([&](const Str& key) {
                if (is(key, "original") || is(key, "current")) {
                    if (peek() != '{') fail(QStringLiteral("row values are not an object"));
                    object([&](const Str& k) { note(text(k)); });
                } else {
                    skipValue();
                }
            });
        });
        for (TFieldDef& d : defs) {
            if (d.DataType == ftUnknown) d.DataType = ftWideString;
            if (d.DataType == ftWideString) d.Size = std::max(d.Size, 1);
        }
        FPos = resume;
    }

    // A column without a name could not be written back: the reader rejects those.
    [[noreturn]] void emptyKey() const
    {
        fail(QStringLiteral("a row of table '%1' has a value without a column name").arg(FTable));
    }

    [[noreturn]] void badValue(const Slot& slot, const QString& why = QString()) const
    {
        fail(QStringLiteral("value of column '%1' in table '%2' does not fit its type %3%4")
                 .arg(slot.name, FTable, DataTypeName(slot.readType),
                      why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }

    // A number, or a text holding one: some servers quote large integers.
    Str numericToken(const Slot& slot)
    {
        const char c = peek();
        if (c == '"') {
            const Str s = rawString();
            if (s.escaped || s.n == 0) badValue(slot);
            return s;
        }
        if (c == 't' || c == 'f' || c == '{' || c == '[') badValue(slot);
        return numberSpan();
    }

    QVariant readInteger(const Slot& slot)
    {
        const Str n = numericToken(slot);
        qint64 v = 0;
        const char* e = n.s + n.n;
        auto r = std::from_chars(n.s, e, v);
        if (r.ptr != e || r.ec != std::errc()) {
            double d = 0;
            auto rd = std::from_chars(n.s, e, d);
            if (rd.ptr != e || rd.ec != std::errc() || d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
                badValue(slot);
            v = qint64(d);
        }
        // The usual kinds need no general conversion.
        if (slot.kind == ReadKind::Int64) return QVariant(v);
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
        const Str n = numericToken(slot);
        double d = 0;
        const char* e = n.s + n.n;
        auto r = std::from_chars(n.s, e, d);
        if (r.ptr != e || r.ec != std::errc() || !std::isfinite(d)) badValue(slot);
        if (slot.readType == ftSingle) {
            if (std::fabs(d) > double(std::numeric_limits<float>::max()))
                badValue(slot, QStringLiteral("out of range"));
            d = double(float(d));
        }
        return QVariant(d);
    }

    QVariant readString(Slot& slot)
    {
        if (peek() != '"') badValue(slot);
        const Str s = rawString();
        if (s.escaped) return checkedLength(slot, QVariant(QString::fromUtf8(unescape(s))));
        if (s.n > RepeatedValues::MaxLength)
            return checkedLength(slot, QVariant(QString::fromUtf8(s.s, s.n)));
        const quint32 hash = RepeatedValues::hashOf(s.s, s.n);
        if (const QVariant* known = slot.repeated.find(s.s, s.n, hash)) return *known;
        QVariant value = checkedLength(slot, QVariant(QString::fromUtf8(s.s, s.n)));
        slot.repeated.keep(s.s, s.n, hash, value);
        return value;
    }

    QVariant checkedLength(const Slot& slot, QVariant value) const
    {
        if (slot.maxLength > 0) {
            const QString text = value.toString();
            if (text.size() > slot.maxLength && text.toUcs4().size() > slot.maxLength)
                badValue(slot, QStringLiteral("longer than %1 characters").arg(slot.maxLength));
        }
        return value;
    }

    QVariant readDateTime(Slot& slot)
    {
        if (peek() != '"') badValue(slot);
        const Str s = rawString();
        if (s.escaped) badValue(slot);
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
        const char c = peek();
        if (c == 'n') {
            if (!literal("null")) fail(QStringLiteral("value expected"));
            return QVariant();
        }
        switch (slot.kind) {
        case ReadKind::Bcd: {
            const Str n = numericToken(slot);
            TBcd v;
            if (!TBcd::FromText(n.s, n.n, v)) badValue(slot);
            return QVariant::fromValue(v);
        }
        case ReadKind::Boolean:
            if (literal("true")) return QVariant(true);
            if (literal("false")) return QVariant(false);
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
            const Str s = rawString();
            if (s.escaped || s.n % 2 != 0) badValue(slot, QStringLiteral("not hexadecimal"));
            QByteArray bytes(s.n / 2, Qt::Uninitialized);
            char* out = bytes.data();
            for (int i = 0; i < s.n; i += 2) {
                const int hi = hexDigit(s.s[i]), lo = hexDigit(s.s[i + 1]);
                if (hi < 0 || lo < 0) badValue(slot, QStringLiteral("not hexadecimal"));
                *out++ = char((hi << 4) | lo);
            }
            return QVariant(bytes);
        }
        case ReadKind::Guid: {
            if (c != '"') badValue(slot);
            const QString s = readText();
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
        expect('{');
        if (++FDepth > 64) fail(QStringLiteral("nested too deeply"));
        if (peek() == '}') {
            ++FPos;
            --FDepth;
            return;
        }
        const int n = int(layout.readers.size());
        for (;;) {
            int i = -1;
            bool matched = false;
            if (n > 0 && peek() == '"') {
                const QByteArray& name = layout.readers[size_t(hint % n)].utf8;
                const qsizetype length = name.size();
                if (FEnd - FPos > length + 1 && FPos[length + 1] == '"' &&
                    memcmp(FPos + 1, name.constData(), size_t(length)) == 0) {
                    FPos += length + 2;
                    i = hint % n;
                    matched = true;
                }
            }
            if (!matched) {
                const Str key = rawString();
                if (layout.dataOnly && key.n == 0) emptyKey();
                i = n == 0 ? -1 : findSlot(layout, key, hint);
            }
            expect(':');
            onValue(i);
            const char c = peek();
            ++FPos;
            if (c == ',') continue;
            if (c == '}') break;
            --FPos;
            fail(QStringLiteral("',' or '}' expected"));
        }
        --FDepth;
    }

    int findSlot(Layout& layout, const Str& key, int hint)
    {
        std::vector<Slot>& readers = layout.readers;
        const int n = int(readers.size());
        const bool scan = n <= kScanColumns;
        if (!key.escaped) {
            // Rows usually list their values in column order, so the next column is tried first.
            for (int step = 0; step < (scan ? n : 1); ++step) {
                const int i = (hint + step) % n;
                const Slot& s = readers[size_t(i)];
                if (!s.ascii || s.utf8.size() != key.n) continue;
                if (memcmp(s.utf8.constData(), key.s, size_t(key.n)) == 0) return i;
            }
            if (scan) {
                for (int i = 0; i < n; ++i) {
                    const Slot& s = readers[size_t(i)];
                    if (s.ascii && s.utf8.size() == key.n &&
                        qstrnicmp(s.utf8.constData(), key.s, size_t(key.n)) == 0)
                        return i;
                }
            }
        }
        const QString name = text(key);
        if (scan) {
            for (size_t i = 0; i < readers.size(); ++i)
                if (readers[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
            return -1;
        }
        if (layout.byName.isEmpty()) {
            layout.byName.reserve(n);
            for (int i = n - 1; i >= 0; --i) // the first of equal names wins
                layout.byName.insert(readers[size_t(i)].name.toCaseFolded(), i);
        }
        return layout.byName.value(name.toCaseFolded(), -1);
    }

    void readValues(Layout& layout, std::vector<QVariant>& out)
    {
        if (peek() != '{') fail(QStringLiteral("row values of table '%1' are not an object").arg(FTable));
        out.assign(size_t(layout.width), QVariant());
        int hint = 0;
        rowObject(layout, hint, [&](int i) {
            if (i < 0) {
                skipValue(); // a value of no known column
                return;
            }
            hint = i + 1;
            Slot& slot = layout.readers[size_t(i)];
            QVariant v = readValue(slot);
            if (slot.target < 0) return;
            if (slot.convert && !v.isNull()) {
                try {
                    v = FDValue::Convert(v, slot.targetType);
                } catch (const EConvertError& e) {
                    fail(QStringLiteral("value of column '%1' in table '%2' does not fit field type %3: %4")
                             .arg(slot.name, FTable, FDValue::TypeName(slot.targetType), e.Message()));
                }
                // Written back, the text would go under the field's column, which it does not fit.
                if (slot.targetSize > 0 && v.toString().size() > slot.targetSize)
                    fail(QStringLiteral(
                             "value of column '%1' in table '%2' does not fit field type %3: longer "
                             "than %4 characters")
                             .arg(slot.name, FTable, FDValue::TypeName(slot.targetType))
                             .arg(slot.targetSize));
            }
            out[size_t(slot.target)] = std::move(v);
        });
    }

    void readRows(Layout& layout, TFDLoadedTable& load)
    {
        qint64 rowId = 0;
        array([&] {
            if (peek() != '{') fail(QStringLiteral("a row of table '%1' is not an object").arg(FTable));
            TUpdateStatus state = usUnmodified;
            std::vector<QVariant> original, current;
            bool hasOriginal = false, hasCurrent = false;
            object([&](const Str& key) {
                if (is(key, "original")) {
                    readValues(layout, original);
                    hasOriginal = true;
                } else if (is(key, "current")) {
                    readValues(layout, current);
                    hasCurrent = true;
                } else if (is(key, "rowstate")) {
                    if (peek() != '"') fail(QStringLiteral("RowState is not a text"));
                    const Str s = rawString();
                    if (is(s, "inserted"))
                        state = usInserted;
                    else if (is(s, "modified"))
                        state = usModified;
                    else if (is(s, "deleted"))
                        state = usDeleted;
                    else if (is(s, "unchanged"))
                        state = usUnmodified;
                    else
                        fail(QStringLiteral("unknown RowState '%1'").arg(text(s)));
                } else {
                    skipValue();
                }
            });
            if (!hasOriginal && !hasCurrent)
                fail(QStringLiteral("a row of table '%1' has no values").arg(FTable));
            auto record = std::make_unique<TFDRecord>();
            record->RowID = rowId++;
            record->State = state;
            const bool preferCurrent = state == usInserted || state == usModified;
            if (preferCurrent ? hasCurrent : !hasOriginal)
                record->Values = std::move(current);
            else
                record->Values = std::move(original);
            if (state == usModified && hasOriginal && hasCurrent)
                record->Original = std::make_unique<std::vector<QVariant>>(std::move(original));
            load.Records.push_back(std::move(record));
        });
    }
};

// ---------------------------------------------------------------------------------------------
// Writing

class Writer
{
public:
    QByteArray out;

    void raw(const char* s) { out.append(s); }
    void raw(const char* s, qsizetype n) { out.append(s, n); }

    void number(qint64 v)
    {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }

    void number(double v)
    {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }

    void text(const QString& s)
    {
        const QByteArray u = s.toUtf8();
        out.append('"');
        const char* p = u.constData();
        const char* e = p + u.size();
        const char* run = p;
        static const char hex[] = "0123456789abcdef";
        for (; p < e; ++p) {
            const uchar c = uchar(*p);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out.append(run, p - run);
            run = p + 1;
            switch (c) {
            case '"':
                raw("\\\"");
                break;
            case '\\':
                raw("\\\\");
                break;
            case '\n':
                raw("\\n");
                break;
            case '\r':
                raw("\\r");
                break;
            case '\t':
                raw("\\t");
                break;
            default: {
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                raw(esc, 6);
            }
            }
        }
        out.append(run, e - run);
        out.append('"');
    }

    void key(const char* name)
    {
        out.append('"');
        out.append(name);
        raw("\":");
    }

    void key(const QString& name)
    {
        text(name);
        out.append(':');
    }

    // A blob's digits are made as the document is read out; the text keeps its place.
    void hexBytes(const QByteArray& bytes)
    {
        out.append('"');
        blobs.push_back({out.size(), bytes});
        out.append('"');
    }

    std::vector<TFDWrittenDocument::TBlob> blobs;

    void twoDigits(int v)
    {
        const char b[] = {char('0' + v / 10), char('0' + v % 10)};
        raw(b, 2);
    }

    void date(const QDate& d)
    {
        char b[8];
        const int y = std::clamp(d.year(), 0, 9999);
        b[0] = char('0' + y / 1000);
        b[1] = char('0' + y / 100 % 10);
        b[2] = char('0' + y / 10 % 10);
        b[3] = char('0' + y % 10);
        b[4] = char('0' + d.month() / 10);
        b[5] = char('0' + d.month() % 10);
        b[6] = char('0' + d.day() / 10);
        b[7] = char('0' + d.day() % 10);
        raw(b, 8);
    }

    void time(const QTime& t)
    {
        twoDigits(t.hour());
        twoDigits(t.minute());
        twoDigits(t.second());
        if (const int ms = t.msec()) {
            const char b[] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
            raw(b, 4);
        }
    }

    void value(const QVariant& v)
    {
        if (v.typeId() == qMetaTypeId<TBcd>()) {
            out.append(v.value<TBcd>().Text()); // as read: a JSON number with every digit
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
            raw(v.toBool() ? "true" : "false");
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            number(v.toLongLong());
            break;
        case QMetaType::Double:
            number(v.toDouble());
            break;
        case QMetaType::QDate:
            out.append('"');
            date(v.toDate());
            out.append('"');
            break;
        case QMetaType::QTime:
            out.append('"');
            time(v.toTime());
            out.append('"');
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            out.append('"');
            date(dt.date());
            out.append('T');
            time(dt.time());
            out.append('"');
            break;
        }
        case QMetaType::QByteArray:
            hexBytes(v.toByteArray());
            break;
        default:
            text(v.toString());
            break;
        }
    }

    void jsonValue(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::Bool:
            raw(v.toBool() ? "true" : "false");
            break;
        case QJsonValue::Double: {
            const double d = v.toDouble();
            if (d == std::floor(d) && std::abs(d) < 9e15)
                number(qint64(d));
            else
                number(d);
            break;
        }
        case QJsonValue::String:
            text(v.toString());
            break;
        case QJsonValue::Array:
        case QJsonValue::Object:
            out.append(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                   : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            break;
        default:
            raw("null");
            break;
        }
    }
};

struct ColumnOut
{
    QString name;
    TFieldType type;
    int size;
    int precision;
    int scale;
    QJsonObject source;
    int slot;
    int autoIncSeed = -1;
    int autoIncStep = -1;
};

void writeColumn(Writer& w, const ColumnOut& c, int sourceId)
{
    if (!c.source.isEmpty()) {
        // The server's own description of the column goes back as it came.
        w.raw("{\"class\":\"Column\"");
        for (auto it = c.source.begin(); it != c.source.end(); ++it) {
            if (it.key().compare(QLatin1String("class"), Qt::CaseInsensitive) == 0) continue;
            w.raw(",");
            w.key(it.key());
            w.jsonValue(it.value());
        }
        w.raw("}");
        return;
    }
    w.raw("{\"class\":\"Column\",");
    w.key("Name");
    w.text(c.name);
    w.raw(",");
    w.key("SourceName");
    w.text(c.name);
    w.raw(",\"SourceID\":");
    w.number(qint64(sourceId));
    w.raw(",");
    w.key("DataType");
    w.text(DataTypeName(c.type));
    const bool sized = c.type == ftString || c.type == ftWideString || c.type == ftFixedChar ||
                       c.type == ftFixedWideChar || c.type == ftBytes;
    if (sized && c.size > 0) {
        w.raw(",\"Size\":");
        w.number(qint64(c.size));
    }
    if ((c.type == ftBCD || c.type == ftFMTBcd) && c.precision > 0) {
        w.raw(",\"Precision\":");
        w.number(qint64(c.precision));
        w.raw(",\"Scale\":");
        w.number(qint64(c.scale));
    }
    w.raw(",\"Searchable\":true,\"AllowNull\":true");
    if (c.type == ftFixedChar || c.type == ftFixedWideChar) w.raw(",\"FixedLen\":true");
    if (FDValue::IsBlobType(c.type)) w.raw(",\"BlobData\":true");
    if (c.type == ftAutoInc) {
        w.raw(",\"AutoInc\":true,\"AutoIncrementSeed\":");
        w.number(qint64(c.autoIncSeed));
        w.raw(",\"AutoIncrementStep\":");
        w.number(qint64(c.autoIncStep));
    }
    w.raw(",\"Base\":true,\"OAllowNull\":true,\"OInUpdate\":true");
    if (!FDValue::IsBlobType(c.type)) w.raw(",\"OInWhere\":true");
    w.raw(",");
    w.key("OriginColName");
    w.text(c.name);
    if (sized && c.size > 0) {
        w.raw(",\"SourceSize\":");
        w.number(qint64(c.size));
    }
    w.raw("}");
}

void writeValues(Writer& w, const std::vector<ColumnOut>& columns, const std::vector<QVariant>& values)
{
    w.raw("{");
    bool first = true;
    for (const ColumnOut& c : columns) {
        const QVariant& v = values[size_t(c.slot)];
        if (v.isNull()) continue; // a null is an absent key
        if (!first) w.raw(",");
        first = false;
        w.key(c.name);
        w.value(v);
    }
    w.raw("}");
}

} // namespace

QString DataTypeName(TFieldType type)
{
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return QString::fromLatin1(t.name);
    return QString();
}

TFieldType FieldTypeOf(const QString& dataTypeName, bool fixedLength)
{
    for (const TypeName& t : kTypeNames) {
        if (dataTypeName.compare(QLatin1String(t.name), Qt::CaseInsensitive) != 0) continue;
        if (fixedLength && t.type == ftString) return ftFixedChar;
        if (fixedLength && t.type == ftWideString) return ftFixedWideChar;
        return t.type;
    }
    return ftUnknown;
}

std::vector<TFDLoadedTable> ReadDocument(const QByteArray& json, const TargetLookup& targets)
{
    return Reader(json, targets).read();
}

TFDWrittenDocument WriteDocument(const std::vector<WriteTable>& tables)
{
    Writer w;
    // Room for the rows' values as text; blobs stay out of it.
    qsizetype estimate = 4096;
    for (const WriteTable& t : tables)
        for (const TFDRecord* r : t.Rows)
            estimate += 48 * qsizetype(r->Values.size());
    w.out.reserve(estimate);

    struct Change
    {
        int tab;
        qint64 row;
        qint64 seq;
    };
    std::vector<Change> changes;

    w.raw("{\"FDBS\":{\"Version\":15,\"Manager\":{\"UpdatesRegistry\":true,\"TableList\":[");
    for (size_t ti = 0; ti < tables.size(); ++ti) {
        const WriteTable& t = tables[ti];
        std::vector<ColumnOut> columns;
        for (const TField* f : t.Fields)
            columns.push_back({f->FieldName(), f->DataType(), f->Size(), f->Precision(), f->Scale(),
                               f->ColumnSource(), f->DataSlot(), f->AutoIncrementSeed(),
                               f->AutoIncrementStep()});
        for (size_t i = 0; i < t.Defs.size(); ++i) {
            const TFieldDef& d = t.Defs[i];
            columns.push_back({d.Name, d.DataType, d.Size, d.Precision, d.Scale, d.ColumnSource, int(i)});
        }
        if (ti > 0) w.raw(",");
        w.raw("{\"class\":\"Table\",");
        w.key("Name");
        w.text(t.Name);
        w.raw(",");
        w.key("SourceName");
        w.text(t.SourceName);
        w.raw(",\"SourceID\":");
        w.number(qint64(ti + 1));
        w.raw(",\"TabID\":");
        w.number(qint64(ti));
        w.raw(",\"EnforceConstraints\":false,\"MinimumCapacity\":50,\"ColumnList\":[");
        for (size_t ci = 0; ci < columns.size(); ++ci) {
            if (ci > 0) w.raw(",");
            writeColumn(w, columns[ci], int(ci + 1));
        }
        w.raw("],\"ConstraintList\":[],\"ViewList\":[],\"RowList\":[");
        bool firstRow = true;
        for (const TFDRecord* r : t.Rows) {
            if (!firstRow) w.raw(",");
            firstRow = false;
            w.raw("{\"RowID\":");
            w.number(r->RowID);
            switch (r->State) {
            case usInserted:
                w.raw(",\"RowState\":\"Inserted\",\"Current\":");
                writeValues(w, columns, r->Values);
                break;
            case usModified:
                w.raw(",\"RowState\":\"Modified\",\"Original\":");
                writeValues(w, columns, r->OriginalValues());
                w.raw(",\"Current\":");
                writeValues(w, columns, r->Values);
                break;
            case usDeleted:
                w.raw(",\"RowState\":\"Deleted\",\"Original\":");
                writeValues(w, columns, r->OriginalValues());
                break;
            default:
                w.raw(",\"Original\":");
                writeValues(w, columns, r->Values);
                break;
            }
            w.raw("}");
            if (r->State != usUnmodified) changes.push_back({int(ti), r->RowID, r->ChangeSeq});
        }
        w.raw("]}");
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.seq < b.seq; });
    w.raw("],\"RelationList\":[],\"UpdatesJournal\":{\"SavePoint\":");
    w.number(qint64(changes.size()));
    w.raw(",\"Changes\":[");
    for (size_t i = 0; i < changes.size(); ++i) {
        if (i > 0) w.raw(",");
        w.raw("{\"TabID\":");
        w.number(qint64(changes[i].tab));
        w.raw(",\"RowID\":");
        w.number(changes[i].row);
        w.raw(",\"ChangeNumber\":");
        w.number(qint64(i + 1));
        w.raw("}");
    }
    w.raw("]}}}}");
    return TFDWrittenDocument(std::move(w.out), std::move(w.blobs));
}

} // namespace FDJson
