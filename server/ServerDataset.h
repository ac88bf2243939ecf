#pragma once
// The server's own reading and writing of dataset documents, kept apart from the client's dataset layer
// so that each side checks the other. Only what the server needs: find a table, pick rows, drop a
// column, read a delta's rows.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ServerDataset {

// Property names in these documents match without regard to case.
QJsonValue member(const QJsonObject& object, const QString& name);
// The spelling the object uses for name, or name itself when absent.
QString keyOf(const QJsonObject& object, const QString& name);

// A parsed document: a leading UTF-8 byte-order mark is accepted and remembered so that a sample
// written with one is served with one.
struct Document
{
    QJsonObject root;
    bool bom = false;
};

// Checks the outline FDBS / Manager / TableList; false with a reason otherwise.
bool parse(const QByteArray& text, Document& doc, QString& error);
QByteArray write(const Document& doc);

QJsonArray tables(const QJsonObject& root);
QJsonObject withTables(const QJsonObject& root, const QJsonArray& tables);
int tableIndex(const QJsonArray& tables, const QString& name); // -1 when absent
QString tableName(const QJsonObject& table);

QJsonArray rows(const QJsonObject& table);
QJsonObject withRows(const QJsonObject& table, const QJsonArray& rows);
// Removes a column from the column list and from every row (a filter column the client does not know).
QJsonObject withoutColumn(const QJsonObject& table, const QString& column);
// DataType of a column as the column list states it; empty without a column list.
QString columnType(const QJsonObject& table, const QString& column);

// "Inserted", "Modified", "Deleted", or empty for an unchanged row.
QString rowState(const QJsonObject& row);
QJsonObject original(const QJsonObject& row);
QJsonObject current(const QJsonObject& row);
// The row's value as the client sees it now: Current when present, else Original. Undefined when null.
QJsonValue value(const QJsonObject& row, const QString& column);
// A row with column set in every version object it carries (Original of an unchanged row).
QJsonObject withValue(const QJsonObject& row, const QString& column, const QJsonValue& v);

// A query parameter compared with a stored value: numbers numerically, texts exactly or without case.
bool matches(const QJsonValue& stored, const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Decodes a blob value: hexadecimal digits, two per byte. False for anything else.
bool decodeHex(const QString& text, QByteArray& bytes);

} // namespace ServerDataset
