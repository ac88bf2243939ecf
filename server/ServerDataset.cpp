#include "ServerDataset.h"

#include <array>

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace ServerDataset {

namespace {
const QByteArray Bom("\xEF\xBB\xBF");

QJsonObject objectAt(const QJsonObject& object, const QString& name)
{
    return member(object, name).toObject();
}
} // namespace

QString keyOf(const QJsonObject& object, const QString& name)
{
    if (object.contains(name)) return name;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.key();
    return name;
}

QJsonValue member(const QJsonObject& object, const QString& name)
{
    const QString key = keyOf(object, name);
    return object.contains(key) ? object.value(key) : QJsonValue(QJsonValue::Undefined);
}

bool parse(const QByteArray& text, Document& doc, QString& error)
{
    QByteArray body = text;
    doc.bom = body.startsWith(Bom);
    if (doc.bom) body.remove(0, Bom.size());
    QJsonParseError pe;
    const QJsonDocument json = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error =
            QStringLiteral("The document is not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return false;
    }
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
    doc.root = json.object();
    return true;
}

QByteArray write(const Document& doc)
{
    const QByteArray body = QJsonDocument(doc.root).toJson(QJsonDocument::Compact);
    return doc.bom ? Bom + body : body;
}

QJsonArray tables(const QJsonObject& root)
{
    return member(objectAt(objectAt(root, QStringLiteral("FDBS")), QStringLiteral("Manager")),
                  QStringLiteral("TableList"))
        .toArray();
}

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

QString columnType(const QJsonObject& table, const QString& column)
{
    for (const QJsonValue& c : member(table, QStringLiteral("ColumnList")).toArray())
        if (member(c.toObject(), QStringLiteral("Name")).toString().compare(column, Qt::CaseInsensitive) == 0)
            return member(c.toObject(), QStringLiteral("DataType")).toString();
    return QString();
}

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

QJsonValue value(const QJsonObject& row, const QString& column)
{
    const bool hasCurrent = !member(row, QStringLiteral("Current")).isUndefined();
    const QJsonValue v = member(hasCurrent ? current(row) : original(row), column);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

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

bool decodeHex(const QString& text, QByteArray& bytes)
{
    if (text.size() % 2 != 0) return false;
    // One pass through a table that checks and decodes: a post of photos carries megabytes of digits.
    static const auto values = [] {
        std::array<qint8, 128> v{};
        v.fill(-1);
        for (int c = 0; c < 10; ++c)
            v[size_t('0' + c)] = qint8(c);
        for (int c = 0; c < 6; ++c)
            v[size_t('A' + c)] = v[size_t('a' + c)] = qint8(10 + c);
        return v;
    }();
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    char* to = out.data();
    int bad = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t a = in[2 * i], b = in[2 * i + 1];
        const int high = a < 128 ? values[a] : -1, low = b < 128 ? values[b] : -1;
        bad |= high | low; // negative once any character is not a digit
        to[i] = char(((high & 15) << 4) | (low & 15));
    }
    if (bad < 0) return false;
    bytes = out;
    return true;
}

} // namespace ServerDataset
