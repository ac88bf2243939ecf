#include "ServerDataset.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ServerDataset {

namespace {
// The UTF-8 byte order mark, noted by both parse overloads and written again by write.
const QByteArray Bom("\xEF\xBB\xBF");

// A missing member, or one that is not an object, gives an empty object, so chained lookups never
// fail.
QJsonObject objectAt(const QJsonObject& object, const QString& name)
{
    return member(object, name).toObject();
}
} // namespace

// An exact match wins; otherwise the first key equal ignoring case, e.g. name "TableList" finds
// "tablelist". With no match the name itself comes back, so an insert under it adds a new member.
QString keyOf(const QJsonObject& object, const QString& name)
{
    if (object.contains(name)) return name;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.key();
    return name;
}

// Undefined rather than null when no key matches, so callers can tell an absent member from a JSON
// null.
QJsonValue member(const QJsonObject& object, const QString& name)
{
    const QString key = keyOf(object, name);
    return object.contains(key) ? object.value(key) : QJsonValue(QJsonValue::Undefined);
}

namespace {

// On failure error carries the parser's message and byte offset into text.
bool readJson(const QByteArray& text, QJsonDocument& json, QString& error)
{
    QJsonParseError pe;
    json = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error =
            QStringLiteral("The document is not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return false;
    }
    return true;
}

// Checks only the outline: a non-empty FDBS object, a Manager.TableList array, each table an
// object with a string Name, and a RowList that is absent or an array of objects. root is set only
// when all of it holds.
bool readOutline(const QJsonDocument& json, QJsonObject& root, QString& error)
{
    if (!json.isObject()) {
        error = QStringLiteral("The document is not a JSON object");
        return false;
    }
    const QJsonObject fdbs = objectAt(json.object(), QStringLiteral("FDBS"));
    if (fdbs.isEmpty()) {
        error = QStringLiteral("The document has no FDBS object");
        return false;
    }
    const QJsonValue list = member(objectAt(fdbs, QStringLiteral("Manager")), QStringLiteral("TableList"));
    if (!list.isArray()) {
        error = QStringLiteral("The document has no Manager.TableList array");
        return false;
    }
    for (const QJsonValue& t : list.toArray()) {
        if (!t.isObject() || !member(t.toObject(), QStringLiteral("Name")).isString()) {
            error = QStringLiteral("A table of the document has no name");
            return false;
        }
        const QJsonValue rowList = member(t.toObject(), QStringLiteral("RowList"));
        // An absent RowList passes and gives an empty array below; a null or other non-array one
        // is refused.
        if (!rowList.isUndefined() && !rowList.isArray()) {
            error = QStringLiteral("The RowList of table %1 is not an array").arg(tableName(t.toObject()));
            return false;
        }
        for (const QJsonValue& r : rowList.toArray()) {
            if (!r.isObject()) {
                error = QStringLiteral("A row of table %1 is not an object").arg(tableName(t.toObject()));
                return false;
            }
        }
    }
    root = json.object();
    return true;
}

// The value of each hexadecimal digit, of either case, by its character; -1 for any other.
const std::array<qint8, 256>& hexValues()
{
    // Built once on first use, under the language's guarantee for function-local statics.
    static const auto values = [] {
        std::array<qint8, 256> v{};
        v.fill(-1);
        for (int c = 0; c < 10; ++c)
            v[size_t('0' + c)] = qint8(c);
        for (int c = 0; c < 6; ++c)
            v[size_t('A' + c)] = v[size_t('a' + c)] = qint8(10 + c);
        return v;
    }();
    return values;
}

// Hexadecimal digits, two per byte (size is even), into out; false when one is not a digit.
bool decodeDigits(const char* in, qsizetype size, char* out)
{
    const uchar* p = reinterpret_cast<const uchar*>(in);
    // i is shared by the vector loop and the scalar tail, so the tail takes up whatever the
    // 32-at-a-time loop left.
    qsizetype i = 0;
#ifdef __SSE2__
    // Thirty-two digits at a time: each to its value (a digit, or a letter of either case), then the
    // pairs packed high first. Whether all were digits is looked at once, at the end.
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    // d = c - '0' is at most 9 only for a digit; l = (c | 0x20) - 'a' folds upper case onto lower
    // and is at most 5 only for a..f. Bytes wrap, so anything below the base becomes large and
    // fails the unsigned min test.
    const __m128i a = _mm_set1_epi8('a'), five = _mm_set1_epi8(5), ten = _mm_set1_epi8(10);
    const __m128i lower = _mm_set1_epi8(0x20), lowByte = _mm_set1_epi16(0x00FF);
    __m128i valid = _mm_set1_epi8(-1);
    const auto values = [&](const uchar* at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i d = _mm_sub_epi8(c, zero);
        const __m128i l = _mm_sub_epi8(_mm_or_si128(c, lower), a);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
        valid = _mm_and_si128(valid, _mm_or_si128(isDigit, isLetter));
        // A digit keeps d and a letter takes l + 10, e.g. 'C' gives 0x63 - 0x61 + 10 = 12.
        const __m128i v =
            _mm_or_si128(_mm_and_si128(isDigit, d), _mm_andnot_si128(isDigit, _mm_add_epi8(l, ten)));
        // Each 16-bit lane holds a pair, its first digit in the low byte.
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 4), _mm_srli_epi16(v, 8));
    };
    // The first digit, shifted up four, joins the second from the high byte; "4f" gives 4 << 4 |
    // 15 = 0x4F. Packing two vectors of eight lanes yields 16 output bytes.
    for (; i + 32 <= size; i += 32, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(values(p + i), values(p + i + 16)));
    // Invalid digits were still decoded into out; the caller drops the output when this is false.
    if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
#endif
    const auto& table = hexValues();
    // Any -1 from the table makes bad negative; the & 15 masks keep each written byte in range
    // regardless.
    int bad = 0;
    for (; i + 1 < size; i += 2) {
        const int high = table[p[i]], low = table[p[i + 1]];
        bad |= high | low;
        *out++ = char(((high & 15) << 4) | (low & 15));
    }
    return bad >= 0;
}

const char* skipBlanks(const char* p, const char* end)
{
    // The four JSON whitespace characters.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

// The quote that ends the string whose text starts at from, or nullptr.
const char* stringEnd(const char* from, const char* end)
{
    for (const char* p = from;; ++p) {
        p = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!p) return nullptr;
        // A quote is escaped only by an odd run of backslashes before it, counted no further back
        // than from; "\\" before a quote is an escaped backslash, so the quote ends the string.
        qsizetype slashes = 0;
        for (const char* b = p; b > from && b[-1] == '\\'; --b)
            ++slashes;
        if (slashes % 2 == 0) return p;
    }
}

// A placeholder is a text that starts with U+0000, which the document itself never holds.
const QByteArray PlaceholderStart("\\u0000");

} // namespace

// Plain parse without blob extraction; the BOM is removed from a copy of text.
bool parse(const QByteArray& text, Document& doc, QString& error)
{
    QByteArray body = text;
    doc.bom = body.startsWith(Bom);
    if (doc.bom) body.remove(0, Bom.size());
    QJsonDocument json;
    return readJson(body, json, error) && readOutline(json, doc.root, error);
}

// Only a string key equal to column, ignoring case, followed by a string of an even, non-zero
// count of hex digits becomes a blob. False when nothing was found or untouched text could pass
// for a placeholder; skeleton is then of no use.
bool Blobs::read(const QByteArray& text, qsizetype start, QLatin1String column, QByteArray& skeleton)
{
    // The skeleton is the text with each blob's digits replaced by its placeholder. A string is a
    // string wherever it stands, so the skeleton reads exactly when the text does, to the same
    // values but for the placeholders.
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    const char* copied = begin + start;
    // The first reservation is bounded by 256 KiB; the skeleton grows beyond it as needed.
    skeleton.reserve(qMin<qsizetype>(text.size(), 256 * 1024));
    // Text that could pass for a placeholder (U+0000, escaped or raw) leaves the document as it is.
    const auto keep = [&](const char* upTo) {
        const QByteArrayView span(copied, upTo - copied);
        if (span.contains('\0') || span.contains(PlaceholderStart)) return false;
        skeleton.append(span.data(), span.size());
        copied = upTo;
        return true;
    };
    const char* p = copied;
    while (p < end) {
        const char* open = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        const char* close = open ? stringEnd(open + 1, end) : nullptr;
        // No further string, or an unterminated one: the scan stops and the rest is copied by
        // keep(end).
        if (!close) break;
        p = close + 1;
        const char* colon = skipBlanks(p, end);
        // A string without a colon after it is a value, not a key; the scan goes on past it.
        if (colon == end || *colon != ':') continue;
        if (QLatin1String(open + 1, close).compare(column, Qt::CaseInsensitive) != 0) {
            // A key of another name: resuming after its colon lets its value be read as the next
            // string.
            p = colon + 1;
            continue;
        }
        p = skipBlanks(colon + 1, end);
        // A number, null, object or array value is skipped; the next round finds the next quote.
        if (p == end || *p != '"') continue;
        // Digits hold no quote: the first one ends them. Anything else is an ordinary string, read
        // as such in the next round.
        const char* digits = p + 1;
        const char* quote = static_cast<const char*>(std::memchr(digits, '"', size_t(end - digits)));
        const qsizetype n = quote ? quote - digits : 0;
        // n is 0 with no closing quote or an empty string. E.g. "Photo": "0aFF" gives n = 4 and
        // bytes 0x0A 0xFF.
        if (n == 0 || n % 2 != 0) continue;
        QByteArray bytes(n / 2, Qt::Uninitialized);
        if (!decodeDigits(digits, n, bytes.data())) continue;
        // Copies up to and including the opening quote.
        if (!keep(digits)) return false;
        skeleton += PlaceholderStart + QByteArray::number(qulonglong(list.size()));
        // The closing quote stays in the uncopied span and goes out with the next keep.
        copied = quote;
        // The offset counts from the start of text, BOM included, so restored can slice source
        // directly.
        list.push_back({digits - begin, n, std::move(bytes)});
        p = quote + 1;
    }
    return !list.empty() && keep(end);
}

bool parse(const QByteArray& text, const QString& blobColumn, Document& doc, Blobs& blobs, QString& error)
{
    blobs = Blobs();
    doc.bom = text.startsWith(Bom);
    const qsizetype start = doc.bom ? Bom.size() : 0;
    QByteArray skeleton;
    QJsonDocument json;
    // The skeleton's JSON error is dropped; the retry reports one against the real text.
    QString unused;
    const QByteArray column = blobColumn.toLatin1();
    if (blobs.read(text, start, QLatin1String(column), skeleton) && readJson(skeleton, json, unused)) {
        // Kept so restored can read the original digits at each blob's offset.
        blobs.source = text;
        return readOutline(json, doc.root, error);
    }
    // Without blobs, or not JSON: the text itself, so that an error is told where it is.
    blobs = Blobs();
    return readJson(doc.bom ? text.mid(start) : text, json, error) && readOutline(json, doc.root, error);
}

const Blobs::Blob* Blobs::find(const QJsonValue& value) const
{
    // Only a string of a NUL and a decimal index below the blob count matches; "\0" + "3" with two
    // blobs gives nullptr.
    if (list.empty() || !value.isString()) return nullptr;
    const QString text = value.toString();
    if (text.size() < 2 || text.at(0) != QChar(0)) return nullptr;
    bool ok = false;
    const qulonglong i = QStringView(text).mid(1).toULongLong(&ok);
    return ok && i < list.size() ? &list[size_t(i)] : nullptr;
}

const QByteArray* Blobs::bytes(const QJsonValue& value) const
{
    const Blob* blob = find(value);
    return blob ? &blob->bytes : nullptr;
}

// Recurses through arrays and objects, putting each placeholder's hex digits back as the string
// value, so the result reads as a plain parse would.
QJsonValue Blobs::restored(const QJsonValue& value) const
{
    if (list.empty()) return value;
    if (value.isObject()) return restored(value.toObject());
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array.replace(i, restored(array.at(i)));
        return array;
    }
    const Blob* blob = find(value);
    return blob ? QJsonValue(QString::fromLatin1(source.constData() + blob->at, blob->digits)) : value;
}

QJsonObject Blobs::restored(const QJsonObject& object) const
{
    if (list.empty()) return object;
    QJsonObject out = object;
    for (auto it = out.begin(); it != out.end(); ++it)
        it.value() = restored(it.value());
    return out;
}

// Compact output; the input's spacing is not kept.
QByteArray write(const Document& doc)
{
    const QByteArray body = QJsonDocument(doc.root).toJson(QJsonDocument::Compact);
    return doc.bom ? Bom + body : body;
}

// Empty when any level of the path is missing.
QJsonArray tables(const QJsonObject& root)
{
    return member(objectAt(objectAt(root, QStringLiteral("FDBS")), QStringLiteral("Manager")),
                  QStringLiteral("TableList"))
        .toArray();
}

// Keeps the document's spelling of FDBS, Manager and TableList; a missing level is created under
// the given name.
QJsonObject withTables(const QJsonObject& root, const QJsonArray& list)
{
    const QString fdbsKey = keyOf(root, QStringLiteral("FDBS"));
    QJsonObject fdbs = root.value(fdbsKey).toObject();
    const QString managerKey = keyOf(fdbs, QStringLiteral("Manager"));
    QJsonObject manager = fdbs.value(managerKey).toObject();
    manager.insert(keyOf(manager, QStringLiteral("TableList")), list);
    fdbs.insert(managerKey, manager);
    QJsonObject result = root;
    result.insert(fdbsKey, fdbs);
    return result;
}

QString tableName(const QJsonObject& table)
{
    return member(table, QStringLiteral("Name")).toString();
}

// First table whose name matches ignoring case, or -1.
int tableIndex(const QJsonArray& list, const QString& name)
{
    for (int i = 0; i < list.size(); ++i)
        if (tableName(list.at(i).toObject()).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QJsonArray rows(const QJsonObject& table)
{
    return member(table, QStringLiteral("RowList")).toArray();
}

QJsonObject withRows(const QJsonObject& table, const QJsonArray& list)
{
    QJsonObject result = table;
    result.insert(keyOf(table, QStringLiteral("RowList")), list);
    return result;
}

// Drops the column from ColumnList and from each row's Original and Current, matched ignoring
// case.
QJsonObject withoutColumn(const QJsonObject& table, const QString& column)
{
    QJsonObject result = table;
    const QString columnsKey = keyOf(table, QStringLiteral("ColumnList"));
    if (table.contains(columnsKey)) {
        QJsonArray columns;
        for (const QJsonValue& c : table.value(columnsKey).toArray())
            if (member(c.toObject(), QStringLiteral("Name"))
                    .toString()
                    .compare(column, Qt::CaseInsensitive) != 0)
                columns.append(c);
        // ColumnList is rewritten only when present, so none is added.
        result.insert(columnsKey, columns);
    }
    QJsonArray list;
    for (const QJsonValue& r : rows(table)) {
        QJsonObject row = r.toObject();
        for (const QString& part : {QStringLiteral("Original"), QStringLiteral("Current")}) {
            const QString key = keyOf(row, part);
            if (!row.contains(key)) continue;
            QJsonObject values = row.value(key).toObject();
            values.remove(keyOf(values, column));
            row.insert(key, values);
        }
        list.append(row);
    }
    return withRows(result, list);
}

// DataType of the first column named so, ignoring case; an empty string when there is none.
QString columnType(const QJsonObject& table, const QString& column)
{
    for (const QJsonValue& c : member(table, QStringLiteral("ColumnList")).toArray())
        if (member(c.toObject(), QStringLiteral("Name")).toString().compare(column, Qt::CaseInsensitive) == 0)
            return member(c.toObject(), QStringLiteral("DataType")).toString();
    return QString();
}

// The three known states come back in their canonical spelling; any other text, or an empty
// string, as stored.
QString rowState(const QJsonObject& row)
{
    const QString state = member(row, QStringLiteral("RowState")).toString();
    for (const char* known : {"Inserted", "Modified", "Deleted"})
        if (state.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return QLatin1String(known);
    return state;
}

QJsonObject original(const QJsonObject& row)
{
    return objectAt(row, QStringLiteral("Original"));
}

QJsonObject current(const QJsonObject& row)
{
    return objectAt(row, QStringLiteral("Current"));
}

// Current is read whenever the row has that member, Original otherwise; a JSON null comes back as
// Undefined, like a missing value.
QJsonValue value(const QJsonObject& row, const QString& column)
{
    const bool hasCurrent = !member(row, QStringLiteral("Current")).isUndefined();
    const QJsonValue v = member(hasCurrent ? current(row) : original(row), column);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

// Sets the value in Original and Current, each only where the row has it; a row with neither comes
// back unchanged.
QJsonObject withValue(const QJsonObject& row, const QString& column, const QJsonValue& v)
{
    QJsonObject result = row;
    for (const QString& part : {QStringLiteral("Original"), QStringLiteral("Current")}) {
        const QString key = keyOf(row, part);
        if (!row.contains(key)) continue;
        QJsonObject values = row.value(key).toObject();
        values.insert(keyOf(values, column), v);
        result.insert(key, values);
    }
    return result;
}

// Numbers match within 1e-9, so "3.0" matches 3; booleans take true/1 or false/0 ignoring case and
// outer spaces; null, arrays and objects never match.
bool matches(const QJsonValue& stored, const QString& text, Qt::CaseSensitivity cs)
{
    if (stored.isDouble()) {
        bool ok = false;
        const double wanted = text.trimmed().toDouble(&ok);
        return ok && std::fabs(stored.toDouble() - wanted) < 1e-9;
    }
    if (stored.isString()) return stored.toString().compare(text, cs) == 0;
    if (stored.isBool()) {
        const QString t = text.trimmed().toLower();
        return stored.toBool() ? (t == QLatin1String("true") || t == QLatin1String("1"))
                               : (t == QLatin1String("false") || t == QLatin1String("0"));
    }
    return false;
}

// Works on UTF-16 units, any unit above 255 counting as a non-digit; bytes is written only on
// success, and an empty text gives empty bytes.
bool decodeHex(const QString& text, QByteArray& bytes)
{
    if (text.size() % 2 != 0) return false;
    // One pass through a table that checks and decodes: a post of photos carries megabytes of digits.
    const auto& values = hexValues();
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    char* to = out.data();
    int bad = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t a = in[2 * i], b = in[2 * i + 1];
        const int high = a < 256 ? values[a] : -1, low = b < 256 ? values[b] : -1;
        bad |= high | low; // negative once any character is not a digit
        to[i] = char(((high & 15) << 4) | (low & 15));
    }
    if (bad < 0) return false;
    bytes = out;
    return true;
}

} // namespace ServerDataset
