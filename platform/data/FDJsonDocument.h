#pragma once
// The JSON dataset document ("application/vnd.embarcadero.firedac+json"): reading it into memory
// tables and writing tables out. Used through TFDSchemaAdapter; internal to the dataset layer.
// FDJsonReader.cpp reads, over the JSON scanner of FDJsonScanner.h; FDJsonWriter.cpp writes.
#include "data/FDMemTable.h"
#include "data/FDWrittenDocument.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace FDJson {

// The memory tables that a document table of this name fills.
using TargetLookup = std::function<std::vector<TFDMemTable*>(const QString& tableName)>;

// Parses and checks the whole document into rows for the target tables, touching none of them.
// Raises EFDException on anything that is not a well-formed document or on a value that does not
// fit its column.
std::vector<TFDLoadedTable> ReadDocument(const QByteArray& json, const TargetLookup& targets);

struct WriteTable
{
    QString Name;
    QString SourceName;
    std::vector<const TField*> Fields; // the data fields of an open table ...
    std::vector<TFieldDef> Defs;       // ... or the definitions of one never opened
    std::vector<const TFDRecord*> Rows;
};

// A document of these tables; unchanged rows carry Original, changed ones their row state.
TFDWrittenDocument WriteDocument(const std::vector<WriteTable>& tables);

// The document's name of a field type ("Int32", "AnsiString" ...) and back; ftUnknown when unknown.
QString DataTypeName(TFieldType type);
TFieldType FieldTypeOf(const QString& dataTypeName, bool fixedLength);

} // namespace FDJson
