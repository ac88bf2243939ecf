#pragma once
// The server's own reading and writing of dataset documents, kept apart from the client's dataset layer
// so that each side checks the other. Only what the server needs: find a table, pick rows, drop a
// column, read a delta's rows.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <vector>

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

// The blobs of a document read with the parse below: each value of a blob column (by name, in any
// object) that is hexadecimal digits, two per byte, is decoded as the text is read and stands in the
// document as a short placeholder text. A post of photos is megabytes of digits that nothing else
// reads; they never become a string of the document.
class Blobs
{
public:
    // The bytes value stands for; nullptr for a value of the document's own.
    const QByteArray* bytes(const QJsonValue& value) const;
    // As the document had it: a placeholder becomes its digits again, in objects and arrays too.
    QJsonValue restored(const QJsonValue& value) const;
    QJsonObject restored(const QJsonObject& object) const;

private:
    friend bool parse(const QByteArray&, const QString&, Document&, Blobs&, QString&);
    struct Blob
    {
        qsizetype at; // of the digits in source
        qsizetype digits;
        QByteArray bytes;
    };
    // Fills list and the skeleton: the text from start with a placeholder for each blob's digits.
    // False, with nothing to use, when the text has no blob or holds what could pass for a placeholder.
    bool read(const QByteArray& text, qsizetype start, QLatin1String column, QByteArray& skeleton);
    const Blob* find(const QJsonValue& value) const;

    QByteArray source;
    std::vector<Blob> list;
};

// As parse above, with the values of blobColumn kept apart in blobs. The same documents are accepted,
// with the same errors.
bool parse(const QByteArray& text, const QString& blobColumn, Document& doc, Blobs& blobs, QString& error);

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
