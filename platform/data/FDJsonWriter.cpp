// Writing memory tables as a dataset document, with the changes of cached updates as its journal.
#include "data/FDJsonDocument.h"

#include "data/FDRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace FDJson {

namespace {

// Builds the document text by appending to out, with no intermediate JSON tree; blob contents are
// left as placeholders recorded in blobs.
class Writer
{
public:
    QByteArray out;

    void raw(const char* s) { out.append(s); }
    void raw(const char* s, qsizetype n) { out.append(s, n); }

    void number(qint64 v)
    {
        // 24 bytes hold any qint64, whose longest form, the minimum, takes 20 characters.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }

    void number(double v)
    {
        // Without a format, std::to_chars writes the shortest text that reads back as the same
        // double, so 0.1 becomes "0.1".
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }

    // Texts go out as UTF-8. Runs of bytes that need no escape are copied in one append, and only
    // the quote, the backslash and bytes below 0x20 are escaped, the same set at which the scanner
    // stops inside a text. Bytes from 0x80 up pass through unchanged.
    void text(const QString& s)
    {
        const QByteArray u = s.toUtf8();
        out.append('"');
        const char* p = u.constData();
        const char* e = p + u.size();
        // run marks the first byte not yet copied; each escape flushes the bytes before it and
        // moves run past the escaped byte.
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

    // The name is copied unchanged, so it must need no escape; names taken from a column source go
    // through the QString overload.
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

    // The members that a table and a column both open with.
    void opening(const char* cls, const QString& name, const QString& sourceName, qint64 sourceId)
    {
        // The object is left open so that callers can append their own members after SourceID and
        // then close it.
        raw("{\"class\":\"");
        raw(cls);
        raw("\",\"Name\":");
        text(name);
        raw(",\"SourceName\":");
        text(sourceName);
        raw(",\"SourceID\":");
        number(sourceId);
    }

    // A blob's digits are made as the document is read out; the text keeps its place.
    void hexBytes(const QByteArray& bytes)
    {
        // The recorded position lies just after the opening quote, where the digits go when the
        // document is read out.
        out.append('"');
        blobs.push_back({out.size(), bytes});
        out.append('"');
    }

    // Placeholders in the order they were written, each giving its offset in out and its bytes.
    std::vector<TFDWrittenDocument::TBlob> blobs;

    void twoDigits(int v)
    {
        // v must lie in 0..99, which hours, minutes and seconds do.
        const char b[] = {char('0' + v / 10), char('0' + v % 10)};
        raw(b, 2);
    }

    void date(const QDate& d)
    {
        char b[8];
        // The date is written without separators, as yyyyMMdd. The clamp keeps four year digits: a
        // year past 9999 is written as 9999 and a negative year as 0000.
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
        // Milliseconds are written only when non-zero, always as three digits, so 45 ms gives
        // ".045".
        if (const int ms = t.msec()) {
            const char b[] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
            raw(b, 4);
        }
    }

    void value(const QVariant& v)
    {
        // TBcd is a registered custom type, so it is tested before the switch on built-in type
        // ids.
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
            // Only the date and the time of the value are written; its time zone or offset is not.
            const QDateTime dt = v.toDateTime();
            out.append('"');
            date(dt.date());
            out.append('T');
            time(dt.time());
            out.append('"');
            break;
        }
        case QMetaType::QByteArray:
            // Byte arrays go into a blob placeholder, so their contents never pass through text
            // escaping.
            hexBytes(v.toByteArray());
            break;
        default:
            // Any other type, texts included, is written as its toString() text.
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
            // Whole values below 9e15, where doubles hold every integer exactly, are written as
            // integers, because to_chars would write 1e15 as "1e+15".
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
            // Nested arrays and objects are written compactly by Qt's own serializer.
            out.append(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                   : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            break;
        default:
            // Both null and undefined are written as null.
            raw("null");
            break;
        }
    }
};

// A column to write, taken from an open field or from a definition of a table that was never
// opened.
struct ColumnOut
{
    QString name;
    TFieldType type;
    int size;
    int precision;
    int scale;
    QJsonObject source;
    // The index in a row's Values where the column's value sits.
    int slot;
    // Stays -1 when the column has no seed or step.
    int autoIncSeed = -1;
    int autoIncStep = -1;
};

void writeColumn(Writer& w, const ColumnOut& c, int sourceId)
{
    if (!c.source.isEmpty()) {
        // The server's own description of the column goes back as it came.
        w.raw("{\"class\":\"Column\"");
        for (auto it = c.source.begin(); it != c.source.end(); ++it) {
            // "class" was already written first, so a source key spelled class in any case is
            // skipped to avoid a second one.
            if (it.key().compare(QLatin1String("class"), Qt::CaseInsensitive) == 0) continue;
            w.raw(",");
            w.key(it.key());
            w.jsonValue(it.value());
        }
        w.raw("}");
        return;
    }
    // Without a server description the column is described from its field; SourceID is its 1-based
    // position in the column list.
    w.opening("Column", c.name, c.name, sourceId);
    w.raw(",");
    w.key("DataType");
    w.text(DataTypeName(c.type));
    // Size is written only for text and byte types with a positive size, and it is repeated below
    // as SourceSize.
    const bool sized = c.type == ftString || c.type == ftWideString || c.type == ftFixedChar ||
                       c.type == ftFixedWideChar || c.type == ftBytes;
    if (sized && c.size > 0) {
        w.raw(",\"Size\":");
        w.number(qint64(c.size));
    }
    // BCD types carry precision and scale together, and only when a precision is known.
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
    // Blob columns are left out of the where clause.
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
        // Values are looked up by each column's slot, so the document's column order need not
        // follow the order in the row.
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

TFDWrittenDocument WriteDocument(const std::vector<WriteTable>& tables)
{
    Writer w;
    // Room for the rows' values as text; blobs stay out of it.
    qsizetype estimate = 4096;
    for (const WriteTable& t : tables)
        for (const TFDRecord* r : t.Rows)
            estimate += 48 * qsizetype(r->Values.size());
    w.out.reserve(estimate);

    // A journal entry: the table's position, the row's ID and the global sequence used to order
    // changes across tables.
    struct Change
    {
        int tab;
        qint64 row;
        qint64 seq;
    };
    std::vector<Change> changes;

    // The document is built in one pass: the table list with its columns and rows first, then the
    // journal.
    w.raw("{\"FDBS\":{\"Version\":15,\"Manager\":{\"UpdatesRegistry\":true,\"TableList\":[");
    for (size_t ti = 0; ti < tables.size(); ++ti) {
        const WriteTable& t = tables[ti];
        std::vector<ColumnOut> columns;
        // Open tables contribute their data fields. Defs holds the columns of a table that was
        // never opened, and each such column's slot is its definition's position.
        for (const TField* f : t.Fields)
            columns.push_back({f->FieldName(), f->DataType(), f->Size(), f->Precision(), f->Scale(),
                               f->ColumnSource(), f->DataSlot(), f->AutoIncrementSeed(),
                               f->AutoIncrementStep()});
        for (size_t i = 0; i < t.Defs.size(); ++i) {
            const TFieldDef& d = t.Defs[i];
            columns.push_back({d.Name, d.DataType, d.Size, d.Precision, d.Scale, d.ColumnSource, int(i)});
        }
        if (ti > 0) w.raw(",");
        // SourceID counts tables from 1 and TabID from 0; journal entries refer to TabID.
        w.opening("Table", t.Name, t.SourceName, qint64(ti + 1));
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
            // Inserted rows carry only current values, modified rows carry both sets, and deleted
            // rows carry only the originals; unchanged rows are written as Original with their
            // current values.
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
            // Every changed row, whatever its table, joins the journal.
            if (r->State != usUnmodified) changes.push_back({int(ti), r->RowID, r->ChangeSeq});
        }
        w.raw("]}");
    }
    // Sorting by the global change sequence lists changes across tables in the order they were
    // first made; the stable sort keeps table and row order for equal sequences.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.seq < b.seq; });
    w.raw("],\"RelationList\":[],\"UpdatesJournal\":{\"SavePoint\":");
    // SavePoint equals the number of changes, and ChangeNumber counts from 1 in journal order, so
    // three changes give SavePoint 3 and numbers 1, 2 and 3.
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
    // The text and the blob placeholders go out together; TFDWrittenDocument fills in the blob
    // digits later.
    return TFDWrittenDocument(std::move(w.out), std::move(w.blobs));
}

} // namespace FDJson
