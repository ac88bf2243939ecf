// The type-name table that the reader and the writer share.
#include "data/FDJsonDocument.h"

namespace FDJson {

namespace {

// Pairs a document type name with a field type. The table below is searched by type when writing
// and by name when reading.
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

} // namespace

QString DataTypeName(TFieldType type)
{
    // The first entry with the type wins, so ftFixedChar writes "AnsiString", ftAutoInc "Int32"
    // and ftLargeint "Int64". A type with no entry gives an empty string.
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return QString::fromLatin1(t.name);
    return QString();
}

TFieldType FieldTypeOf(const QString& dataTypeName, bool fixedLength)
{
    for (const TypeName& t : kTypeNames) {
        // Names match without regard to case, and the first entry wins, so "UInt64" reads as
        // ftLargeint and "XML" as ftWideMemo.
        if (dataTypeName.compare(QLatin1String(t.name), Qt::CaseInsensitive) != 0) continue;
        // "AnsiString" and "WideString" always reach their variable-length entries first, so
        // fixedLength alone picks the fixed-width type.
        if (fixedLength && t.type == ftString) return ftFixedChar;
        if (fixedLength && t.type == ftWideString) return ftFixedWideChar;
        return t.type;
    }
    return ftUnknown;
}

} // namespace FDJson
