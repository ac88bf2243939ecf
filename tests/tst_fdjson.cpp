// Dataset documents: reading them into memory tables through a schema adapter, and the delta
// document of the tables' cached changes.
#include "BoundTable.h"
#include "SysUtils.h"
#include "data/FDMemTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <new>

// Declared ahead of the fixtures: moc does not follow raw string literals.
class TestFdJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs initTestCase once, before any test function, so the time zone it sets is in
    // force for every test that reads, sorts or writes date-times.
    void initTestCase();
    // Each slot ending in _data fills a table of named rows, and QtTest then runs the test slot of
    // the same name once per row, with QFETCH reading that row's columns.
    void valueTypes_data();
    void valueTypes();
    void valueMustFitItsColumn_data();
    void valueMustFitItsColumn();
    void badDocuments_data();
    void badDocuments();
    void badTableLeavesEveryTableAsItWas();
    void securityRowIntoPersistentFields();
    void dataOnlyDocuments();
    void rowValuesFindTheirColumns();
    void keysNeedingEscapesMatchByTheirText_data();
    void keysNeedingEscapesMatchByTheirText();
    void byteOrderMarkAndCaseOfNames();
    void versions_data();
    void versions();
    void onlyTablesNamedByAnAdapterFill();
    void fieldDefsComeFromTheDocument();
    void rowStatesAreKept();
    void deltaAfterInsertEditAndDelete();
    void deltaValueEncoding();
    void photoSizedBlobsKeepEveryByte_data();
    void photoSizedBlobsKeepEveryByte();
    void documentReadInPiecesIsTheWholeDocument_data();
    void documentReadInPiecesIsTheWholeDocument();
    void valuesGoBackAsTheyCame_data();
    void valuesGoBackAsTheyCame();
    void dateTimesAreWallClockValues();
    void autoIncrementColumns_data();
    void autoIncrementColumns();
    void autoIncrementFieldDeclaredInCode();
    void readerRejectsWhatTheWriterCouldNotWrite_data();
    void readerRejectsWhatTheWriterCouldNotWrite();
    void wideDocumentsLoadWhole_data();
    void wideDocumentsLoadWhole();
    // Counts heap bytes through the replaced global operator new below, so it is skipped when the
    // address sanitizer supplies its own allocator.
    void wideTableReadersCostWhatTheyHold();
};

namespace {

// The document shell around a table list, as servers write it.
QByteArray document(const QByteArray& tables, int version = 15)
{
    // The tables text is pasted between the list brackets unchecked, so callers pass
    // comma-separated table objects or, for the bad-document cases, anything at all, such as "1".
    // The journal is written as the exact text "Changes":[] so that rowStatesAreKept can replace
    // it with entries.
    return QByteArray(R"({"FDBS":{"Version":)") + QByteArray::number(version) +
           R"(,"Manager":{"UpdatesRegistry":true,"TableList":[)" + tables +
           R"(],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
}

// Table T with one column V of the given type and one row whose values are `values`.
QByteArray oneValue(const QString& dataType, int size, const QByteArray& values)
{
    // The column is always named V with that exact spacing, because several tests rewrite the text
    // "Name":"V" of the result to give the column another name.
    QByteArray column = R"({"class":"Column","Name":"V","SourceName":"V","SourceID":1,"DataType":")" +
                        dataType.toUtf8() + '"';
    // A size of 0 leaves Size out entirely; for example size 3 appends ,"Size":3 and makes a
    // three-character text column.
    if (size > 0) column += R"(,"Size":)" + QByteArray::number(size);
    column += R"(,"Searchable":true,"AllowNull":true,"OInUpdate":true,"OriginColName":"V"})";
    // The single row has RowID 0 and takes `values` verbatim as its Original object, so a caller
    // can pass a malformed or surprising object to test the reader.
    return document(
        R"({"class":"Table","Name":"T","SourceName":"T","SourceID":1,"TabID":0,"EnforceConstraints":false,)"
        R"("MinimumCapacity":50,"ColumnList":[)" +
        column + R"(],"ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":)" + values + "}]}");
}

// Three checklist rows of a site-hazard reply.
const char kSiteHazards[] = R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[
{"class":"Table","Name":"qrySiteHazards","SourceName":"SO_SITE_HAZARD_CNTL","SourceID":1,"TabID":0,
 "EnforceConstraints":false,"MinimumCapacity":50,"ColumnList":[
  {"class":"Column","Name":"SITE_HAZARD_CNTL_ID","SourceName":"SITE_HAZARD_CNTL_ID","SourceID":1,"DataType":"Int32",
   "Searchable":true,"Base":true,"OInUpdate":true,"OInWhere":true,"OInKey":true,"OriginColName":"SITE_HAZARD_CNTL_ID"},
  {"class":"Column","Name":"REC_TYPE","SourceName":"REC_TYPE","SourceID":2,"DataType":"AnsiString","Size":1,
   "Searchable":true,"AllowNull":true,"FixedLen":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,
   "OriginColName":"REC_TYPE","SourcePrecision":1,"SourceSize":1},
  {"class":"Column","Name":"DESCRIPTION","SourceName":"DESCRIPTION","SourceID":3,"DataType":"AnsiString","Size":100,
   "Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,
   "OriginColName":"DESCRIPTION","SourceSize":100},
  {"class":"Column","Name":"DEFAULT_STATUS","SourceName":"DEFAULT_STATUS","SourceID":4,"DataType":"Boolean",
   "Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,
   "OriginColName":"DEFAULT_STATUS"},
  {"class":"Column","Name":"COMMENT","SourceName":"COMMENT","SourceID":5,"DataType":"Memo","Searchable":true,
   "AllowNull":true,"BlobData":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OriginColName":"COMMENT"},
  {"class":"Column","Name":"SEVERITY","SourceName":"SEVERITY","SourceID":6,"DataType":"Int32","Searchable":true,
   "AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":"SEVERITY"}],
 "ConstraintList":[],"ViewList":[],"RowList":[
  {"RowID":0,"Original":{"SITE_HAZARD_CNTL_ID":11,"REC_TYPE":"L","DESCRIPTION":"Ladders secured","DEFAULT_STATUS":true}},
  {"RowID":1,"Original":{"SITE_HAZARD_CNTL_ID":12,"REC_TYPE":"L","DESCRIPTION":"Clear access","COMMENT":null}},
  {"RowID":2,"Original":{"SITE_HAZARD_CNTL_ID":13,"REC_TYPE":"F","DESCRIPTION":"Power off","DEFAULT_STATUS":false,
   "SEVERITY":0}}]}],
"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";

// The checklist table as the capture module declares it, and a second table in the same schema.
struct Checklist
{
    // One schema serves both adapters, so a single LoadFromDocument can reach both tables and a
    // single DeltaDocument describes both.
    TFDSchemaAdapter schema;
    // Binds the checklist table to the document's table named qrySiteHazards; the update table
    // name "Table" is what the delta later writes as the table's SourceName.
    TFDTableAdapter adapter;
    TFDMemTable table;
    // The second table declares a FieldDefs entry only, with no fields and no cached updates;
    // tests check that it stays closed or keeps its rows when a document does not name it.
    TFDTableAdapter otherAdapter;
    TFDMemTable other;

    // The fields are declared in code before the table is bound, so documents are read into these
    // types rather than into types of their own.
    Checklist()
    {
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("qrySiteHazards"));
        adapter.SetUpdateTableName(QStringLiteral("Table"));
        table.AddField(QStringLiteral("SITE_HAZARD_CNTL_ID"), ftInteger);
        // REC_TYPE holds one character; readerRejectsWhatTheWriterCouldNotWrite depends on this
        // width for its "longer than 1 characters" messages.
        table.AddField(QStringLiteral("REC_TYPE"), ftString, 1);
        table.AddField(QStringLiteral("DESCRIPTION"), ftString, 100);
        table.AddField(QStringLiteral("DEFAULT_STATUS"), ftBoolean);
        table.AddField(QStringLiteral("COMMENT"), ftMemo);
        table.AddField(QStringLiteral("SEVERITY"), ftInteger);
        // With cached updates, posts and deletes are kept as pending changes, which ChangeCount
        // counts and DeltaDocument writes out.
        table.SetCachedUpdates(true);
        table.SetAdapter(&adapter);
        otherAdapter.SetSchemaAdapter(&schema);
        otherAdapter.SetDatSTableName(QStringLiteral("FDMTOther"));
        // Declared through FieldDefs rather than AddField, so this table has a definition but no
        // open fields until a document opens it.
        other.FieldDefs().Add(QStringLiteral("X"), ftInteger);
        other.SetAdapter(&otherAdapter);
    }

    // Shorthand for a checklist field by its Latin-1 name; it returns the reference that
    // FieldByName gives.
    TField& f(const char* name) { return table.FieldByName(QString::fromLatin1(name)); }
};

// On a parse error this warns with the message and the first 400 bytes, then returns the empty
// object that QJsonDocument gives when it holds no object, so later comparisons fail instead of
// crashing.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Only the first 400 bytes are printed, which keeps a large delta from flooding the test log.
    if (error.error != QJsonParseError::NoError) qWarning() << error.errorString() << json.left(400);
    return doc.object();
}

QJsonArray tableList(const QJsonObject& root)
{
    // Chained lookups on missing keys give undefined values, so a document without this path
    // yields an empty array.
    return root[QLatin1String("FDBS")][QLatin1String("Manager")][QLatin1String("TableList")].toArray();
}

// A decimal built from text, so expected values compare as TBcd rather than as doubles; if the
// text does not parse, the warning names it and the default TBcd is returned.
QVariant bcd(const char* text)
{
    TBcd v;
    if (!TBcd::FromText(text, qsizetype(strlen(text)), v)) qWarning() << "not a decimal:" << text;
    return QVariant::fromValue(v);
}

// The value of column V in every row of a whole-table document.
QByteArray valuesOfV(const QByteArray& json)
{
    // Collects the raw text of every V value for comparing written digits; for example a saved row
    // {"V":1234.50} gives 1234.50; with the separator.
    QByteArray out;
    // The pattern is quote, V, quote, colon, so the column description's "Name":"V", and
    // "OriginColName":"V"} never match and only row values are collected.
    for (qsizetype at = json.indexOf("\"V\":"); at >= 0; at = json.indexOf("\"V\":", at + 1)) {
        // A value ends at the next closing brace, which holds in oneValue documents where V is the
        // only key of its row.
        const qsizetype end = json.indexOf('}', at);
        out += json.mid(at + 4, end - at - 4) + ';';
    }
    return out;
}

// Returns the Name of each column in ColumnList order, which tests compare with expected lists to
// check both the names and their order.
QStringList columnNames(const QJsonObject& table)
{
    QStringList names;
    for (const QJsonValue& c : table[QLatin1String("ColumnList")].toArray())
        names << c[QLatin1String("Name")].toString();
    return names;
}

} // namespace

void TestFdJson::valueTypes_data()
{
    // dataType and size describe column V, values is the row's Original object as raw JSON, and
    // expected is the QVariant that V must hold after loading.
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QVariant>("expected");

    // This date is shared by the Date and DateTime rows below.
    const QDate day(2023, 3, 5);
    QTest::newRow("Boolean") << "Boolean" << 0 << QByteArray(R"({"V":true})") << QVariant(true);
    QTest::newRow("SByte") << "SByte" << 0 << QByteArray(R"({"V":-128})") << QVariant(-128);
    QTest::newRow("Int16") << "Int16" << 0 << QByteArray(R"({"V":-32768})") << QVariant(-32768);
    QTest::newRow("Int32") << "Int32" << 0 << QByteArray(R"({"V":2147483647})") << QVariant(2147483647);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so passing this row needs the
    // reader to take Int64 digits as an integer rather than through a double.
    QTest::newRow("Int64 beyond doubles")
        << "Int64" << 0 << QByteArray(R"({"V":9007199254740993})") << QVariant(qint64(9007199254740993LL));
    QTest::newRow("Byte") << "Byte" << 0 << QByteArray(R"({"V":255})") << QVariant(255);
    QTest::newRow("UInt16") << "UInt16" << 0 << QByteArray(R"({"V":65535})") << QVariant(65535);
    // 4294967295 does not fit an int, so the expected value is a qint64, and the type check in
    // valueTypes requires the field to give one.
    QTest::newRow("UInt32") << "UInt32" << 0 << QByteArray(R"({"V":4294967295})")
                            << QVariant(qint64(4294967295LL));
    // 1.5 is exact in single precision, so a Single column compares equal to the double 1.5.
    QTest::newRow("Single") << "Single" << 0 << QByteArray(R"({"V":1.5})") << QVariant(1.5);
    QTest::newRow("Double") << "Double" << 0 << QByteArray(R"({"V":-43.0725})") << QVariant(-43.0725);
    // Exponent notation is read too: 2.5E-3 is 0.0025.
    QTest::newRow("Double exponent") << "Double" << 0 << QByteArray(R"({"V":2.5E-3})") << QVariant(0.0025);
    QTest::newRow("Extended") << "Extended" << 0 << QByteArray(R"({"V":3.14159})") << QVariant(3.14159);
    QTest::newRow("Currency") << "Currency" << 0 << QByteArray(R"({"V":12.3456})") << QVariant(12.3456);
    // BCD and FmtBCD columns give TBcd values, even for an integral 42.
    QTest::newRow("BCD") << "BCD" << 0 << QByteArray(R"({"V":1234.56})") << bcd("1234.56");
    QTest::newRow("FmtBCD integral") << "FmtBCD" << 0 << QByteArray(R"({"V":42})") << bcd("42");
    // Dates come as compact yyyyMMdd text and times as hhmmss, with no separators.
    QTest::newRow("Date") << "Date" << 0 << QByteArray(R"({"V":"20230305"})") << QVariant(day);
    QTest::newRow("Time") << "Time" << 0 << QByteArray(R"({"V":"140709"})") << QVariant(QTime(14, 7, 9));
    // Date-times are read as UTC-tagged QDateTime values, so the clock reading stays as written
    // whatever the local zone; see dateTimesAreWallClockValues.
    QTest::newRow("DateTime") << "DateTime" << 0 << QByteArray(R"({"V":"20230305T140709"})")
                              << QVariant(QDateTime(day, QTime(14, 7, 9), Qt::UTC));
    // A DateTime value with no T part is read as midnight of that day.
    QTest::newRow("DateTime bare date") << "DateTime" << 0 << QByteArray(R"({"V":"20230305"})")
                                        << QVariant(QDateTime(day, QTime(0, 0), Qt::UTC));
    // A fraction after the seconds gives milliseconds: .250 is 250 ms.
    QTest::newRow("DateTime fraction") << "DateTime" << 0 << QByteArray(R"({"V":"20230305T140709.250"})")
                                       << QVariant(QDateTime(day, QTime(14, 7, 9, 250), Qt::UTC));
    QTest::newRow("DateTimeStamp") << "DateTimeStamp" << 0 << QByteArray(R"({"V":"20231231T235959"})")
                                   << QVariant(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC));
    // Trailing spaces are kept: three characters fill Size 3 exactly.
    QTest::newRow("AnsiString at its size")
        << "AnsiString" << 3 << QByteArray(R"({"V":"L  "})") << QVariant(QStringLiteral("L  "));
    // Size counts characters, not bytes: these six characters take ten bytes of UTF-8
    // (1+1+2+2+1+3) and still fit Size 6.
    QTest::newRow("WideString UTF-8")
        << "WideString" << 6 << QByteArray(R"({"V":"Grüße✓"})") << QVariant(QString::fromUtf8("Grüße✓"));
    // Standard JSON escapes are decoded, and a high and low surrogate escape pair becomes one code
    // point of four UTF-8 bytes.
    QTest::newRow("escapes") << "WideString" << 0 << QByteArray(R"({"V":"\"q\"\\\n\u00e9\ud83d\ude00"})")
                             << QVariant(QString::fromUtf8("\"q\"\\\né\xF0\x9F\x98\x80"));
    // U+FEFF opening a text is a character of it, not a byte order mark.
    QTest::newRow("leading U+FEFF") << "WideString" << 0 << QByteArray("{\"V\":\"\xEF\xBB\xBFx\"}")
                                    << QVariant(QChar(0xFEFF) + QStringLiteral("x"));
    // Escaped U+FEFF characters are kept as text too, both of them.
    QTest::newRow("leading U+FEFF escaped") << "WideString" << 0 << QByteArray(R"({"V":"\uFEFF\uFEFFx"})")
                                            << QVariant(QString(2, QChar(0xFEFF)) + QStringLiteral("x"));
    // Line breaks inside a memo keep their carriage returns.
    QTest::newRow("Memo") << "Memo" << 0 << QByteArray(R"({"V":"line 1\r\nline 2"})")
                          << QVariant(QStringLiteral("line 1\r\nline 2"));
    // An empty text is an empty string, not null; QVariant(QString("")) differs from QVariant().
    QTest::newRow("WideMemo empty") << "WideMemo" << 0 << QByteArray(R"({"V":""})") << QVariant(QString(""));
    // Blob text is hex, two digits a byte, in either case: ten digits give five bytes; the
    // explicit length keeps the leading zero byte.
    QTest::newRow("Blob hex") << "Blob" << 0 << QByteArray(R"({"V":"00FF7F80ab"})")
                              << QVariant(QByteArray("\x00\xFF\x7F\x80\xAB", 5));
    // ByteString is hex as well: four digits give the two bytes of Size 2.
    QTest::newRow("ByteString") << "ByteString" << 2 << QByteArray(R"({"V":"CAFE"})")
                                << QVariant(QByteArray("\xCA\xFE"));
    // A GUID stays a string, braces included.
    QTest::newRow("GUID") << "GUID" << 0 << QByteArray(R"({"V":"{8D2D9F3A-5B7C-4E21-9A3E-0C1D2E3F4A5B}"})")
                          << QVariant(QStringLiteral("{8D2D9F3A-5B7C-4E21-9A3E-0C1D2E3F4A5B}"));
    // A JSON null and a missing key both leave V null, which valueTypes checks without a type.
    QTest::newRow("JSON null") << "Int32" << 0 << QByteArray(R"({"V":null})") << QVariant();
    QTest::newRow("absent key") << "Int32" << 0 << QByteArray(R"({})") << QVariant();
    // A key that names no column is skipped, nested object and array included, and the reading of
    // V goes on after it.
    QTest::newRow("key of no column")
        << "Int32" << 0 << QByteArray(R"({"W":{"deep":[1,2]},"V":5})") << QVariant(5);
}

void TestFdJson::valueTypes()
{
    QFETCH(QString, dataType);
    QFETCH(int, size);
    QFETCH(QByteArray, values);
    QFETCH(QVariant, expected);
    // The field V and its type come from the document's column description, and the type check
    // below requires the type to match `expected`.
    BoundTable bound(QStringLiteral("T"));
    TFDSchemaAdapter& schema = bound.schema;
    TFDMemTable& t = bound.table;
    schema.LoadFromDocument(oneValue(dataType, size, values));
    // Loading the document opens the table.
    QVERIFY(t.Active());
    QCOMPARE(t.RecordCount(), 1);
    const QVariant v = t.FieldByName(QStringLiteral("V")).Value();
    QCOMPARE(v, expected);
    // QVariant comparison treats numbers of different types as equal, so the typeId check is what
    // ensures, say, a qint64 rather than an int.
    if (expected.isValid()) QCOMPARE(v.typeId(), expected.typeId());
}

void TestFdJson::valueMustFitItsColumn_data()
{
    // Each row is a value that must not fit column V as described, so its document is refused.
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("values");
    // The first rows check integer columns, where text, fractions and values outside the type's
    // range are all refused.
    QTest::newRow("text in Int32") << "Int32" << 0 << QByteArray(R"({"V":"abc"})");
    QTest::newRow("fraction in Int32") << "Int32" << 0 << QByteArray(R"({"V":3.5})");
    // 2147483648 is one past the largest Int32.
    QTest::newRow("Int32 overflow") << "Int32" << 0 << QByteArray(R"({"V":2147483648})");
    // Byte holds 0 to 255, so 256 overflows; SByte holds -128 to 127, so -129 below overflows too.
    QTest::newRow("Byte 256") << "Byte" << 0 << QByteArray(R"({"V":256})");
    QTest::newRow("negative UInt16") << "UInt16" << 0 << QByteArray(R"({"V":-1})");
    QTest::newRow("SByte -129") << "SByte" << 0 << QByteArray(R"({"V":-129})");
    QTest::newRow("object in Int32") << "Int32" << 0 << QByteArray(R"({"V":{}})");
    // A Boolean must be a JSON true or false, not a string or a number.
    QTest::newRow("quoted Boolean") << "Boolean" << 0 << QByteArray(R"({"V":"true"})");
    QTest::newRow("number as Boolean") << "Boolean" << 0 << QByteArray(R"({"V":1})");
    // Decimals with a comma are refused, quoted or not.
    QTest::newRow("comma decimal") << "Double" << 0 << QByteArray(R"({"V":"1,5"})");
    // Only the compact form is a date; the dashed form is refused, as are a month of 13 and an
    // hour of 25.
    QTest::newRow("ISO date") << "Date" << 0 << QByteArray(R"({"V":"2023-03-05"})");
    QTest::newRow("month 13") << "Date" << 0 << QByteArray(R"({"V":"20231305"})");
    QTest::newRow("hour 25") << "Time" << 0 << QByteArray(R"({"V":"250000"})");
    // A DateTime's time part needs its seconds.
    QTest::newRow("short time") << "DateTime" << 0 << QByteArray(R"({"V":"20230305T1407"})");
    // A fraction must end the value; trailing letters are refused in both DateTime and Time.
    QTest::newRow("letters after a fraction")
        << "DateTime" << 0 << QByteArray(R"({"V":"20230305T140709.2501x"})");
    QTest::newRow("letters after a time's fraction") << "Time" << 0 << QByteArray(R"({"V":"140709.2501x"})");
    // A date must be a JSON string; the same digits as a number are refused.
    QTest::newRow("number as date") << "DateTime" << 0 << QByteArray(R"({"V":20230305})");
    // Three hex digits cannot make whole bytes, and G is no hex digit.
    QTest::newRow("odd hex") << "Blob" << 0 << QByteArray(R"({"V":"ABC"})");
    QTest::newRow("not hex") << "Blob" << 0 << QByteArray(R"({"V":"GG"})");
    // Blobs are hex only, so Base64 text is refused.
    QTest::newRow("Base64 blob") << "Blob" << 0 << QByteArray(R"({"V":"AP9/gA=="})");
    // Text longer than its Size is refused, where text that only fills it is kept.
    QTest::newRow("text longer than Size") << "AnsiString" << 3 << QByteArray(R"({"V":"ABCD"})");
    // A JSON number is not read into a text column that the document describes as text.
    QTest::newRow("number in text") << "AnsiString" << 10 << QByteArray(R"({"V":12})");
    QTest::newRow("bad GUID") << "GUID" << 0 << QByteArray(R"({"V":"not-a-guid"})");
}

void TestFdJson::valueMustFitItsColumn()
{
    QFETCH(QString, dataType);
    QFETCH(int, size);
    QFETCH(QByteArray, values);
    BoundTable bound(QStringLiteral("T"));
    TFDSchemaAdapter& schema = bound.schema;
    TFDMemTable& t = bound.table;
    // A first good load gives V as Int32 holding 7, the state a refused document must leave
    // untouched.
    schema.LoadFromDocument(oneValue(QStringLiteral("Int32"), 0, R"({"V":7})"));
    // The address of the field is kept to show that the refused load does not replace the field
    // object.
    TField* before = &t.FieldByName(QStringLiteral("V"));
    try {
        schema.LoadFromDocument(oneValue(dataType, size, values));
        QFAIL("no exception");
    } catch (const EFDException& e) {
        // The message must name the column, so a failed load can be traced to the value that did
        // not fit.
        QVERIFY2(e.Message().contains(QLatin1String("column 'V'")), qPrintable(e.Message()));
    }
    // The same field object, type, value and row count after the exception: a failed load changes
    // nothing.
    QCOMPARE(&t.FieldByName(QStringLiteral("V")), before);
    QCOMPARE(t.FieldByName(QStringLiteral("V")).DataType(), ftInteger);
    QCOMPARE(t.FieldByName(QStringLiteral("V")).AsInteger(), 7);
    QCOMPARE(t.RecordCount(), 1);
}

void TestFdJson::badDocuments_data()
{
    // Every row here must make LoadFromDocument throw EFDException.
    QTest::addColumn<QByteArray>("json");
    // A well-formed table, used where the fault is outside the table itself.
    const QByteArray table = R"({"class":"Table","Name":"qrySiteHazards","RowList":[]})";
    QTest::newRow("not JSON") << QByteArray("Internal Server Error");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("array") << QByteArray("[]");
    // The root key here is FDB, so the FDBS object is missing.
    QTest::newRow("no FDBS") << QByteArray(R"({"FDB":{"Manager":{"TableList":[]}}})");
    QTest::newRow("no Manager") << QByteArray(R"({"FDBS":{"Version":15}})");
    QTest::newRow("FDBS not an object") << QByteArray(R"({"FDBS":[]})");
    QTest::newRow("TableList not an array") << QByteArray(R"({"FDBS":{"Manager":{"TableList":{}}}})");
    QTest::newRow("table not an object") << document("1");
    QTest::newRow("table without Name") << document(R"({"class":"Table","RowList":[]})");
    // An object of class Column where a table is expected is refused, even with a fitting name.
    QTest::newRow("column in the table list") << document(R"({"class":"Column","Name":"qrySiteHazards"})");
    QTest::newRow("ColumnList not an array")
        << document(R"({"class":"Table","Name":"qrySiteHazards","ColumnList":{}})");
    QTest::newRow("unknown data type") << document(
        R"({"class":"Table","Name":"qrySiteHazards","ColumnList":[{"class":"Column","Name":"A","DataType":"Int128"}]})");
    QTest::newRow("column without Name") << document(
        R"({"class":"Table","Name":"qrySiteHazards","ColumnList":[{"class":"Column","DataType":"Int32"}]})");
    // The two names differ only in case, and that counts as a duplicate.
    QTest::newRow("duplicate column") << document(
        R"({"class":"Table","Name":"X","ColumnList":[{"Name":"A","DataType":"Int32"},{"Name":"a","DataType":"Int32"}]})");
    QTest::newRow("RowList not an array")
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":{}})");
    QTest::newRow("row not an object")
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[[1]]})");
    // A row needs its values under Original or Current; a RowID alone is refused.
    QTest::newRow("row without values")
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"RowID":0}]})");
    QTest::newRow("values not an object")
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"RowID":0,"Original":[]}]})");
    QTest::newRow("unknown row state") << document(
        R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"RowState":"Gone","Original":{}}]})");
    // Half of the checklist reply; sizeof counts the terminating zero byte as well, so the cut
    // falls inside the document.
    QTest::newRow("truncated") << QByteArray(kSiteHazards).left(int(sizeof kSiteHazards) / 2);
    QTest::newRow("text after the document") << document(table) + " {}";
    // Puts 2000 opening brackets ahead of the RowList key, nesting the document far deeper than
    // any real reply.
    QTest::newRow("nested too deeply")
        << document(table).replace("\"RowList\"", QByteArray(2000, '[') + "\"RowList\"");
    // A raw 0x01 byte inside a string, where JSON requires an escape.
    QTest::newRow("control character in text") << document(
        R"({"class":"Table","Name":"qrySite)" + QByteArray(1, '\x01') + R"(Hazards","RowList":[]})");
}

void TestFdJson::badDocuments()
{
    QFETCH(QByteArray, json);
    // Builds the state a failed load must keep: three loaded rows, the cursor on the second row,
    // and one pending edit of COMMENT.
    Checklist c;
    c.schema.LoadFromDocument(kSiteHazards);
    c.table.SetRecNo(2);
    c.table.Edit();
    c.f("COMMENT").SetAsString(QStringLiteral("pending"));
    c.table.Post();
    // QtTest checks that the call throws an EFDException.
    QVERIFY_THROWS_EXCEPTION(EFDException, c.schema.LoadFromDocument(json));
    QCOMPARE(c.table.RecordCount(), 3);
    // The pending edit survives the failure, along with the row count, the cursor position and the
    // edited value.
    QCOMPARE(c.table.ChangeCount(), 1);
    QCOMPARE(c.table.RecNo(), 2);
    QCOMPARE(c.f("COMMENT").AsString(), QStringLiteral("pending"));
    // The other table is not named by any document loaded here, so it stays closed.
    QVERIFY(!c.other.Active());
}

void TestFdJson::badTableLeavesEveryTableAsItWas()
{
    Checklist c;
    c.schema.LoadFromDocument(kSiteHazards);
    // Gives the other table one row with X = 1, the state to compare after the failed load.
    c.schema.LoadFromDocument(
        document(R"({"class":"Table","Name":"FDMTOther","RowList":[{"Original":{"X":1}}]})"));
    QCOMPARE(c.other.RecordCount(), 1);
    // The checklist table comes first and is fine; the second table is not.
    const QByteArray json = document(
        R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"Original":{"SITE_HAZARD_CNTL_ID":99}}]},)"
        R"({"class":"Table","Name":"FDMTOther","RowList":[{"Original":{"X":"one"}}]})");
    // The first table would load one row and the second cannot; the load throws and neither table
    // changes.
    QVERIFY_THROWS_EXCEPTION(EFDException, c.schema.LoadFromDocument(json));
    QCOMPARE(c.table.RecordCount(), 3);
    // The old first row with key 11 is still there, not the refused row with key 99.
    QCOMPARE(c.f("SITE_HAZARD_CNTL_ID").AsInteger(), 11);
    QCOMPARE(c.other.RecordCount(), 1);
    QCOMPARE(c.other.FieldByName(QStringLiteral("X")).AsInteger(), 1);
}

void TestFdJson::securityRowIntoPersistentFields()
{
    BoundTable bound(QStringLiteral("qrySecurity"));
    TFDSchemaAdapter& schema = bound.schema;
    TFDMemTable& t = bound.table;
    // Eight fields are declared in code, and the table keeps exactly these eight whatever the
    // document sends.
    t.AddField(QStringLiteral("USER_LOGIN_ID"), ftInteger);
    t.AddField(QStringLiteral("FULL_NAME"), ftString, 20);
    t.AddField(QStringLiteral("LATITUDE"), ftFloat);
    t.AddField(QStringLiteral("LONGITUDE"), ftFloat);
    t.AddField(QStringLiteral("TimeClockAccess"), ftString, 1);
    t.AddField(QStringLiteral("EMS_USER"), ftBoolean);
    t.AddField(QStringLiteral("MobileDeviceType"), ftInteger);
    t.AddField(QStringLiteral("AppVersion"), ftString, 255);
    // The server's names differ in case, it sends a column the client does not declare, and
    // LATITUDE comes as a decimal; AppVersion is not sent at all.
    const QByteArray json =
        document(R"({"class":"Table","Name":"qrySecurity","SourceName":"USER_LOGIN","SourceID":1,
"TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"ColumnList":[
{"class":"Column","Name":"user_login_id","SourceName":"USER_LOGIN_ID","SourceID":1,"DataType":"Int32","Searchable":true,
 "Base":true,"OInUpdate":true,"OInWhere":true,"OInKey":true,"OriginTabName":"USER_LOGIN","OriginColName":"USER_LOGIN_ID"},
{"class":"Column","Name":"FULL_NAME","SourceName":"FULL_NAME","SourceID":2,"DataType":"WideString","Size":40,
 "Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"SourceSize":40},
{"class":"Column","Name":"LAST_LOGIN","SourceName":"LAST_LOGIN","SourceID":3,"DataType":"DateTimeStamp",
 "Searchable":true,"AllowNull":true},
{"class":"Column","Name":"LATITUDE","SourceName":"LATITUDE","SourceID":4,"DataType":"FmtBCD","Precision":18,"Scale":6,
 "Searchable":true,"AllowNull":true},
{"class":"Column","Name":"LONGITUDE","SourceName":"LONGITUDE","SourceID":5,"DataType":"Double","Searchable":true,
 "AllowNull":true},
{"class":"Column","Name":"TimeClockAccess","SourceName":"TimeClockAccess","SourceID":6,"DataType":"AnsiString",
 "Size":1,"Searchable":true,"AllowNull":true,"FixedLen":true},
{"class":"Column","Name":"EMS_USER","SourceName":"EMS_USER","SourceID":7,"DataType":"Boolean","Searchable":true},
{"class":"Column","Name":"MobileDeviceType","SourceName":"MobileDeviceType","SourceID":8,"DataType":"Int16",
 "Searchable":true,"AllowNull":true}],
"ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"USER_LOGIN_ID":7,"FULL_NAME":"Dana Whitcombe",
 "LAST_LOGIN":"20240102T081500","LATITUDE":43.651070,"LONGITUDE":-79.347015,"TimeClockAccess":"T","EMS_USER":true,
 "MobileDeviceType":1}}]})");
    // Columns are matched to fields by name without regard to case, and LAST_LOGIN, which has no
    // field, is passed over.
    schema.LoadFromDocument(json);
    QCOMPARE(t.RecordCount(), 1);
    // Eight fields: the document neither adds LAST_LOGIN nor drops AppVersion.
    QCOMPARE(t.FieldCount(), 8);
    QCOMPARE(t.FieldByName(QStringLiteral("USER_LOGIN_ID")).AsInteger(), 7);
    QCOMPARE(t.FieldByName(QStringLiteral("FULL_NAME")).AsString(), QStringLiteral("Dana Whitcombe"));
    // The FmtBCD value is read into a float field; 43.651070 and 43.65107 are the same double.
    QCOMPARE(t.FieldByName(QStringLiteral("LATITUDE")).AsFloat(), 43.65107);
    QCOMPARE(t.FieldByName(QStringLiteral("LONGITUDE")).AsFloat(), -79.347015);
    QCOMPARE(t.FieldByName(QStringLiteral("TimeClockAccess")).AsString(), QStringLiteral("T"));
    QCOMPARE(t.FieldByName(QStringLiteral("EMS_USER")).AsBoolean(), true);
    // An Int16 column read into the integer field gives an int 1.
    QCOMPARE(t.FieldByName(QStringLiteral("MobileDeviceType")).Value(), QVariant(1));
    // AppVersion has no value in the row, so it is null.
    QVERIFY(t.FieldByName(QStringLiteral("AppVersion")).IsNull());
    // Loading is not an edit: no pending changes.
    QCOMPARE(t.ChangeCount(), 0);

    // The device report: the changed row goes back under the adapter's dataset name.
    t.Edit();
    // Only AppVersion changes its value; MobileDeviceType is set to the 1 it already holds.
    t.FieldByName(QStringLiteral("AppVersion")).SetAsString(QStringLiteral("1.0.0"));
    t.FieldByName(QStringLiteral("MobileDeviceType")).SetAsInteger(1);
    t.Post();
    // The delta's first table is named by the adapter's dataset name.
    const QJsonObject table = tableList(parse(schema.DeltaDocument())).at(0).toObject();
    QCOMPARE(table[QLatin1String("Name")].toString(), QStringLiteral("qrySecurity"));
    // The column list keeps the server's own spelling user_login_id and its column order, with the
    // declared-only AppVersion last; LAST_LOGIN, which has no field, is not written.
    QCOMPARE(columnNames(table),
             QStringList({"user_login_id", "FULL_NAME", "LATITUDE", "LONGITUDE", "TimeClockAccess",
                          "EMS_USER", "MobileDeviceType", "AppVersion"}));
    // The server's own column description goes back with it; a declared-only column is described anew.
    const QJsonArray columns = table[QLatin1String("ColumnList")].toArray();
    // Attributes the document gave the column, such as OInKey and OriginTabName, are written back
    // as they came.
    QCOMPARE(columns.at(0)[QLatin1String("OInKey")].toBool(), true);
    QCOMPARE(columns.at(0)[QLatin1String("OriginTabName")].toString(), QStringLiteral("USER_LOGIN"));
    // AppVersion, declared as ftString of 255, is described as AnsiString with Size 255.
    QCOMPARE(columns.at(7)[QLatin1String("DataType")].toString(), QStringLiteral("AnsiString"));
    QCOMPARE(columns.at(7)[QLatin1String("Size")].toInt(), 255);
    // The one changed row is the first entry of the delta's RowList.
    const QJsonObject row = table[QLatin1String("RowList")].toArray().at(0).toObject();
    QCOMPARE(row[QLatin1String("RowState")].toString(), QStringLiteral("Modified"));
    // Original holds the values as loaded, so the null AppVersion is left out; Current holds the
    // posted value.
    QVERIFY(!row[QLatin1String("Original")].toObject().contains(QLatin1String("AppVersion")));
    QCOMPARE(row[QLatin1String("Current")][QLatin1String("AppVersion")].toString(), QStringLiteral("1.0.0"));
    // Row values are keyed by the field's name in its declared case; JSON lookups are
    // case-sensitive, so this finds USER_LOGIN_ID rather than the column list's user_login_id.
    QCOMPARE(row[QLatin1String("Current")][QLatin1String("USER_LOGIN_ID")].toInt(), 7);
}

void TestFdJson::dataOnlyDocuments()
{
    // Inspection rows with the table's own fields: the values are read as those fields' types.
    TFDSchemaAdapter schema;
    // Three tables on one schema: one with fields, one with FieldDefs only, and one that declares
    // nothing.
    TFDTableAdapter inspectionsAdapter, declaredAdapter, bareAdapter;
    inspectionsAdapter.SetDatSTableName(QStringLiteral("qryGetFAInspections"));
    declaredAdapter.SetDatSTableName(QStringLiteral("qryTGCInfo"));
    bareAdapter.SetDatSTableName(QStringLiteral("qryAnything"));
    for (TFDTableAdapter* a : {&inspectionsAdapter, &declaredAdapter, &bareAdapter})
        a->SetSchemaAdapter(&schema);
    TFDMemTable inspections, declared, bare;
    inspections.AddField(QStringLiteral("FA_HDR_ID"), ftInteger);
    inspections.AddField(QStringLiteral("DATE_SAVED"), ftTimeStamp);
    inspections.AddField(QStringLiteral("ODOMETER_READING"), ftInteger);
    inspections.SetAdapter(&inspectionsAdapter);
    // FieldDefs alone fix the types too: the text 0042 stays text with its leading zeros.
    declared.FieldDefs().Add(QStringLiteral("TGC_NO"), ftString, 10);
    declared.FieldDefs().Add(QStringLiteral("LATITUDE"), ftFloat);
    declared.SetAdapter(&declaredAdapter);
    // Nothing is declared here, so every column must come from the row values.
    bare.SetAdapter(&bareAdapter);

    // None of these tables has a ColumnList; each value is read by the field of its name, or by
    // its own JSON type when the table declares nothing.
    schema.LoadFromDocument(document(
        R"({"class":"Table","Name":"qryGetFAInspections","SourceName":"qryGetFAInspections","SourceID":1,"RowList":[
{"RowID":0,"Original":{"FA_HDR_ID":5,"DATE_SAVED":"20230305T140700","ODOMETER_READING":48120}},
{"RowID":1,"Original":{"FA_HDR_ID":5,"DATE_SAVED":"20230401","UNKNOWN":"x"}}]},
{"class":"Table","Name":"qryTGCInfo","SourceName":"qryTGCInfo","SourceID":2,"RowList":[
{"RowID":0,"Original":{"TGC_NO":"0042","LATITUDE":43.5}}]},
{"class":"Table","Name":"qryAnything","SourceName":"qryAnything","SourceID":3,"RowList":[
{"RowID":0,"Original":{"ID":1,"BIG":5000000000,"RATE":2,"OK":true,"NOTE":"ab","NONE":null}},
{"RowID":1,"Original":{"ID":2,"RATE":2.5,"NOTE":"abcd"}}]})"));

    QCOMPARE(inspections.RecordCount(), 2);
    // A bare date was sent for the second row; the first row's DATE_SAVED without seconds in the
    // check means 14:07:00 as a UTC-tagged time.
    QCOMPARE(inspections.FieldByName(QStringLiteral("DATE_SAVED")).AsDateTime(),
             QDateTime(QDate(2023, 3, 5), QTime(14, 7), Qt::UTC));
    QCOMPARE(inspections.FieldByName(QStringLiteral("ODOMETER_READING")).AsInteger(), 48120);
    inspections.Next();
    // The second row has no ODOMETER_READING, so it is null, and its UNKNOWN value made no field:
    // the count stays 3.
    QVERIFY(inspections.FieldByName(QStringLiteral("ODOMETER_READING")).IsNull());
    QCOMPARE(inspections.FieldCount(), 3);

    QCOMPARE(declared.FieldCount(), 2);
    QCOMPARE(declared.FieldByName(QStringLiteral("TGC_NO")).AsString(), QStringLiteral("0042"));
    QCOMPARE(declared.FieldByName(QStringLiteral("LATITUDE")).AsFloat(), 43.5);

    // A table that declares nothing takes its columns from the values.
    QCOMPARE(bare.FieldCount(), 6);
    // The expected type of each inferred column, in the order the values first appear.
    const struct
    {
        const char* name;
        TFieldType type;
    } inferred[] = {{"ID", ftInteger}, {"BIG", ftLargeint},    {"RATE", ftFloat},
                    {"OK", ftBoolean}, {"NOTE", ftWideString}, {"NONE", ftWideString}};
    for (const auto& i : inferred)
        QCOMPARE(bare.Fields(int(&i - inferred)).DataType(), i.type);
    // The text column's size is that of its longest value: abcd is four characters.
    QCOMPARE(bare.FieldByName(QStringLiteral("NOTE")).Size(), 4);
    bare.Last();
    QCOMPARE(bare.FieldByName(QStringLiteral("RATE")).AsFloat(), 2.5);

    // A value that does not fit the declared field is a bad document.
    QVERIFY_THROWS_EXCEPTION(
        EFDException,
        schema.LoadFromDocument(document(
            R"({"class":"Table","Name":"qryGetFAInspections","RowList":[{"Original":{"DATE_SAVED":"yesterday"}}]})")));
    // The first row makes ID an integer, and the text one in the second row cannot be read as one.
    QVERIFY_THROWS_EXCEPTION(
        EFDException,
        schema.LoadFromDocument(document(
            R"({"class":"Table","Name":"qryAnything","RowList":[{"Original":{"ID":1}},{"Original":{"ID":"one"}}]})")));
    // After both refusals each table still holds its earlier rows.
    QCOMPARE(inspections.RecordCount(), 2);
    QCOMPARE(bare.RecordCount(), 2);
}

// Rows name their values in any order and case, with escapes, beside unknown names that share a
// column's start; texts and dates that rows repeat are read once but stay each row's own value.
void TestFdJson::rowValuesFindTheirColumns()
{
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    adapter.SetSchemaAdapter(&schema);
    adapter.SetDatSTableName(QStringLiteral("T"));
    TFDMemTable t;
    t.SetCachedUpdates(true);
    // The field references are kept across navigation and edits, and read the current row each
    // time.
    TField& a = t.AddField(QStringLiteral("A"), ftInteger);
    TField& ab = t.AddField(QStringLiteral("AB"), ftString, 10);
    TField& day = t.AddField(QStringLiteral("DAY"), ftTimeStamp);
    t.SetAdapter(&adapter);
    const auto column = [](const char* name, const char* type) {
        return QByteArray(R"({"class":"Column","Name":")") + name + R"(","DataType":")" + type + R"("})";
    };
    schema.LoadFromDocument(document(R"({"class":"Table","Name":"T","ColumnList":[)" + column("A", "Int32") +
                                     ',' + column("AB", "AnsiString") + ',' + column("DAY", "DateTimeStamp") +
                                     R"(],"RowList":[
{"RowID":0,"Original":{"A":1,"AB":"Primed","DAY":"20220614T000000"}},
{"RowID":1,"Original":{"DAY":"20220615T000000","AB":"Stained","A":2}},
{"RowID":2,"Original":{"ab":"Primed","a":3,"day":"20220614T000000"}},
{"RowID":3,"Original":{"\u0041B":"Stained","A\u0042C":"not a column","A":4,"ABC":9}},
{"RowID":4,"Original":{"ABC":9,"A":5,"AB":"Primed","DAY":"20220614T000000"}}]})"));
    const struct
    {
        int a;
        const char* ab;
        int day;
    } expected[] = {
        {1, "Primed", 14}, {2, "Stained", 15}, {3, "Primed", 14}, {4, "Stained", 0}, {5, "Primed", 14}};
    QCOMPARE(t.RecordCount(), 5);
    for (const auto& e : expected) {
        QCOMPARE(a.AsInteger(), e.a);
        QCOMPARE(ab.AsString(), QString::fromLatin1(e.ab));
        // A null date-time is mapped to 0 so that one comparison covers both cases.
        QCOMPARE(day.IsNull() ? 0 : day.AsDateTime().date().day(), e.day);
        t.Next();
    }
    // An edit of one row's text or day leaves the rows that repeat it alone.
    t.First();
    t.Edit();
    ab.SetAsString(QStringLiteral("Primed 2"));
    day.SetAsDateTime(QDateTime(QDate(2022, 7, 1), QTime(8, 0)));
    t.Post();
    t.Last();
    QCOMPARE(ab.AsString(), QStringLiteral("Primed"));
    // The last row keeps the values it was loaded with, as a UTC-tagged time.
    QCOMPARE(day.AsDateTime(), QDateTime(QDate(2022, 6, 14), QTime(0, 0), Qt::UTC));
}

// A row's key is matched to a column by the text it stands for: the bytes of a column name that
// needs escapes are not that name in a document.
void TestFdJson::keysNeedingEscapesMatchByTheirText_data()
{
    QTest::addColumn<QByteArray>("name"); // as the column list writes it
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QVariant>("expected"); // of the column; an invalid one: the document is refused
    // A QVariant holding nullptr marks a row whose document must be refused; an empty QVariant
    // expects the column to stay null; any other value is the expected value of the column.
    const QVariant refused = QVariant::fromValue(nullptr);
    // The column list's a\\n is a, backslash, n, and the row key a\\n is the same text, so the
    // value lands.
    QTest::newRow("backslash escaped") << QByteArray(R"(a\\n)") << QByteArray(R"({"a\\n":1})") << QVariant(1);
    QTest::newRow("newline escape is another key")
        << QByteArray(R"(a\\n)") << QByteArray(R"({"a\n":1})") << QVariant();
    QTest::newRow("quote escaped") << QByteArray(R"(x\")") << QByteArray(R"({"x\"":1})") << QVariant(1);
    // An unescaped quote ends the key early and leaves text that is not JSON.
    QTest::newRow("quote not escaped") << QByteArray(R"(x\")") << QByteArray(R"({"x"":1})") << refused;
    QTest::newRow("tab escaped") << QByteArray(R"(x\t)") << QByteArray(R"({"x\t":1})") << QVariant(1);
    // A raw tab inside a string is not JSON; only the escaped form is accepted.
    QTest::newRow("raw tab") << QByteArray(R"(x\t)") << QByteArray("{\"x\t\":1}") << refused;
}

void TestFdJson::keysNeedingEscapesMatchByTheirText()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, values);
    QFETCH(QVariant, expected);
    BoundTable bound(QStringLiteral("T"));
    // The column's name is put in as raw JSON text, so the escapes are read by the document parser
    // like any other name.
    const QByteArray json =
        oneValue(QStringLiteral("Int32"), 0, values).replace(R"("Name":"V")", R"("Name":")" + name + '"');
    // nullptr rows expect a refused document and check nothing more.
    if (expected.typeId() == QMetaType::Nullptr) {
        QVERIFY_THROWS_EXCEPTION(EFDException, bound.schema.LoadFromDocument(json));
        return;
    }
    bound.schema.LoadFromDocument(json);
    QCOMPARE(bound.table.RecordCount(), 1);
    // A single field: a key that matched no column did not add one.
    QCOMPARE(bound.table.Fields().size(), qsizetype(1));
    QCOMPARE(bound.table.Fields()[0]->Value(), expected);
}

void TestFdJson::byteOrderMarkAndCaseOfNames()
{
    Checklist c;
    // The document starts with a UTF-8 byte order mark, which is skipped; key names, class names,
    // data type names and row states are all matched without regard to case.
    const QByteArray json = "\xEF\xBB\xBF" + QByteArray(R"({"fdbs":{"VERSION":15,"manager":{"tablelist":[
{"CLASS":"table","name":"QRYSITEHAZARDS","columnlist":[{"class":"column","name":"site_hazard_cntl_id","datatype":"int32"},
{"Class":"Column","NAME":"Rec_Type","DATATYPE":"ansistring","SIZE":1}],
"rowlist":[{"rowid":0,"rowstate":"inserted","current":{"SITE_HAZARD_CNTL_ID":21,"rec_type":"A"}},
{"ROWID":1,"ORIGINAL":{"site_hazard_cntl_id":22}}]}]}}})");
    c.schema.LoadFromDocument(json);
    // Both rows load: the first as an inserted row from Current, the second as an unchanged one
    // from ORIGINAL.
    QCOMPARE(c.table.RecordCount(), 2);
    QCOMPARE(c.f("SITE_HAZARD_CNTL_ID").AsInteger(), 21);
    QCOMPARE(c.f("REC_TYPE").AsString(), QStringLiteral("A"));
    // The inserted row counts as the one pending change.
    QCOMPARE(c.table.ChangeCount(), 1);
}

void TestFdJson::versions_data()
{
    // Documents of version 15 and version 16 must both load.
    QTest::addColumn<int>("version");
    QTest::newRow("15") << 15;
    QTest::newRow("16") << 16;
}

void TestFdJson::versions()
{
    QFETCH(int, version);
    Checklist c;
    QByteArray json = kSiteHazards;
    // Only the version number changes; the rest of the reply is the same.
    json.replace("\"Version\":15", "\"Version\":" + QByteArray::number(version));
    c.schema.LoadFromDocument(json);
    QCOMPARE(c.table.RecordCount(), 3);
    c.table.Last();
    QCOMPARE(c.f("DESCRIPTION").AsString(), QStringLiteral("Power off"));
}

void TestFdJson::onlyTablesNamedByAnAdapterFill()
{
    Checklist c;
    // A document naming only the other table leaves the checklist table closed.
    c.schema.LoadFromDocument(
        document(R"({"class":"Table","Name":"FDMTOther","RowList":[{"Original":{"X":1}}]})"));
    QVERIFY(!c.table.Active());
    // A reply for the checklist (its name in another case) and for a table nobody asked for.
    QByteArray json = kSiteHazards;
    // The reply names the checklist in another case, and it still reaches the checklist's adapter.
    json.replace("\"Name\":\"qrySiteHazards\"", "\"Name\":\"QRYSITEHAZARDS\"");
    // A table that no adapter names is put first in the list; it is passed over.
    json.replace("\"TableList\":[",
                 R"("TableList":[{"class":"Table","Name":"qryUnasked","RowList":[{"Original":{"Y":2}}]},)");
    c.schema.LoadFromDocument(json);
    QVERIFY(c.table.Active());
    QCOMPARE(c.table.RecordCount(), 3);
    // The other table is not in this reply, so it keeps its earlier row.
    QCOMPARE(c.other.RecordCount(), 1);
    QCOMPARE(c.other.FieldByName(QStringLiteral("X")).AsInteger(), 1);
}

void TestFdJson::fieldDefsComeFromTheDocument()
{
    BoundTable bound(QStringLiteral("qrySOInfo"));
    TFDSchemaAdapter& schema = bound.schema;
    TFDMemTable& t = bound.table;
    // Two definitions are declared, but a document with a column list replaces them with its own.
    t.FieldDefs().Add(QStringLiteral("SO_ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("SHIP_TO_CITY"), ftString, 20);
    const QByteArray json = document(R"({"class":"Table","Name":"qrySOInfo","ColumnList":[
{"class":"Column","Name":"SO_ID","DataType":"Int32"},
{"class":"Column","Name":"SO_NO","DataType":"Int32"},
{"class":"Column","Name":"SHIP_TO_CITY","DataType":"AnsiString","Size":20},
{"class":"Column","Name":"HouseComponent","DataType":"AnsiString","Size":40}],
"RowList":[{"RowID":0,"Original":{"SO_ID":9,"SO_NO":42,"SHIP_TO_CITY":"Barrie","HouseComponent":"Trusses"}}]})");
    schema.LoadFromDocument(json);
    QCOMPARE(t.FieldCount(), 4);
    // The definitions follow the document as well: four of them.
    QCOMPARE(t.FieldDefs().Count(), 4);
    QCOMPARE(t.FieldByName(QStringLiteral("HouseComponent")).AsString(), QStringLiteral("Trusses"));
    // The same structure again keeps the field objects.
    TField* city = &t.FieldByName(QStringLiteral("SHIP_TO_CITY"));
    schema.LoadFromDocument(json);
    QCOMPARE(&t.FieldByName(QStringLiteral("SHIP_TO_CITY")), city);
    // An empty reply with columns leaves the table open at its end.
    schema.LoadFromDocument(document(R"({"class":"Table","Name":"qrySOInfo","ColumnList":[
{"class":"Column","Name":"SO_ID","DataType":"Int32"}],"RowList":[]})"));
    QVERIFY(t.Active());
    QVERIFY(t.Eof());
    QCOMPARE(t.FieldCount(), 1);
    // FindField returns a null pointer, not a field, once the column is gone.
    QVERIFY(!t.FindField(QStringLiteral("SHIP_TO_CITY")));
}

void TestFdJson::rowStatesAreKept()
{
    Checklist c;
    // The journal lists the changes in another order than the rows: readers go by the rows.
    const QByteArray json =
        document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[
{"RowID":0,"RowPriorState":"Unchanged","Original":{"SITE_HAZARD_CNTL_ID":1,"REC_TYPE":"L"}},
{"RowID":1,"RowState":"Deleted","Original":{"SITE_HAZARD_CNTL_ID":2,"REC_TYPE":"L"}},
{"RowID":2,"RowState":"Modified","Original":{"SITE_HAZARD_CNTL_ID":3,"REC_TYPE":"L"},
 "Current":{"SITE_HAZARD_CNTL_ID":3,"REC_TYPE":"F","SEVERITY":2}},
{"RowID":3,"RowState":"Inserted","Current":{"SITE_HAZARD_CNTL_ID":4,"REC_TYPE":"A"}}]})")
            .replace(R"("Changes":[])",
                     R"("SavePoint":3,"Changes":[{"TabID":0,"RowID":3,"ChangeNumber":1},)"
                     R"({"TabID":0,"RowID":1,"ChangeNumber":2},{"TabID":0,"RowID":2,"ChangeNumber":3}])");
    c.schema.LoadFromDocument(json);
    // The deleted row is hidden: four rows in the document, three visible, three changes.
    QCOMPARE(c.table.RecordCount(), 3);
    QCOMPARE(c.table.ChangeCount(), 3);
    QVERIFY(c.table.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 3));
    QCOMPARE(c.f("REC_TYPE").AsString(), QStringLiteral("F"));
    // The old value of a modified row comes from its Original, the current one from its Current.
    QCOMPARE(c.f("REC_TYPE").OldValue(), QVariant(QStringLiteral("L")));
    QCOMPARE(c.table.UpdateStatus(), usModified);

    const QJsonArray rows =
        tableList(parse(c.schema.DeltaDocument())).at(0)[QLatin1String("RowList")].toArray();
    QStringList states;
    for (const QJsonValue& r : rows)
        states << r[QLatin1String("RowState")].toString();
    // The delta lists the changes as Deleted, Modified, Inserted, the order of the rows, not the
    // order 3, 1, 2 of the journal.
    QCOMPARE(states, QStringList({"Deleted", "Modified", "Inserted"}));
    c.table.CancelUpdates();
    // Cancelling brings the deleted row back and removes the inserted one: 3 + 1 - 1 = 3 rows, no
    // changes.
    QCOMPARE(c.table.RecordCount(), 3);
    QCOMPARE(c.table.ChangeCount(), 0);
}

void TestFdJson::deltaAfterInsertEditAndDelete()
{
    Checklist c;
    c.schema.LoadFromDocument(kSiteHazards);
    // Row numbers start at 1, so this edits the second row, key 12.
    c.table.SetRecNo(2);
    c.table.Edit();
    c.f("DEFAULT_STATUS").SetAsBoolean(true);
    c.f("COMMENT").SetAsString(QStringLiteral("Rung \"loose\""));
    c.table.Post();
    // The appended row sets no key, so its Current has no SITE_HAZARD_CNTL_ID.
    c.table.Append();
    c.f("REC_TYPE").SetAsString(QStringLiteral("A"));
    c.f("SEVERITY").SetAsInteger(2);
    c.table.Post();
    QVERIFY(c.table.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 13));
    c.table.Delete();
    // One edit, one insert and one delete on the checklist table.
    QCOMPARE(c.schema.ChangeCount(), 3);

    const QJsonObject root = parse(c.schema.DeltaDocument());
    // FDBS is the only key at the root.
    QCOMPARE(root.keys(), QStringList({"FDBS"}));
    const QJsonObject fdbs = root[QLatin1String("FDBS")].toObject();
    QCOMPARE(fdbs[QLatin1String("Version")].toInt(), 15);
    const QJsonObject manager = fdbs[QLatin1String("Manager")].toObject();
    QCOMPARE(manager[QLatin1String("UpdatesRegistry")].toBool(), true);
    QVERIFY(manager[QLatin1String("RelationList")].isArray());
    const QJsonArray tables = manager[QLatin1String("TableList")].toArray();
    // Both tables of the schema are written, the other one without rows.
    QCOMPARE(tables.size(), 2);

    const QJsonObject t = tables.at(0).toObject();
    QCOMPARE(t[QLatin1String("class")].toString(), QStringLiteral("Table"));
    QCOMPARE(t[QLatin1String("Name")].toString(), QStringLiteral("qrySiteHazards"));
    // SourceName carries the adapter's update table name, not the server's source name.
    QCOMPARE(t[QLatin1String("SourceName")].toString(), QStringLiteral("Table"));
    QCOMPARE(columnNames(t), QStringList({"SITE_HAZARD_CNTL_ID", "REC_TYPE", "DESCRIPTION", "DEFAULT_STATUS",
                                          "COMMENT", "SEVERITY"}));
    for (const QJsonValue& col : t[QLatin1String("ColumnList")].toArray()) {
        QCOMPARE(col[QLatin1String("class")].toString(), QStringLiteral("Column"));
        QVERIFY(!col[QLatin1String("DataType")].toString().isEmpty());
    }

    const QJsonArray rows = t[QLatin1String("RowList")].toArray();
    QCOMPARE(rows.size(), 3);
    const QJsonObject modified = rows.at(0).toObject();
    QCOMPARE(modified[QLatin1String("RowState")].toString(), QStringLiteral("Modified"));
    // Original holds only the loaded values that are not null: COMMENT, sent as null, and the
    // absent DEFAULT_STATUS and SEVERITY are left out.
    QCOMPARE(modified[QLatin1String("Original")].toObject(),
             parse(R"({"SITE_HAZARD_CNTL_ID":12,"REC_TYPE":"L","DESCRIPTION":"Clear access"})"));
    QCOMPARE(
        modified[QLatin1String("Current")].toObject(),
        parse(R"({"SITE_HAZARD_CNTL_ID":12,"REC_TYPE":"L","DESCRIPTION":"Clear access","DEFAULT_STATUS":true,
                       "COMMENT":"Rung \"loose\""})"));
    const QJsonObject inserted = rows.at(1).toObject();
    QCOMPARE(inserted[QLatin1String("RowState")].toString(), QStringLiteral("Inserted"));
    QVERIFY(!inserted.contains(QLatin1String("Original")));
    // An inserted row has no Original, and its Current holds only the fields that were set.
    QCOMPARE(inserted[QLatin1String("Current")].toObject(), parse(R"({"REC_TYPE":"A","SEVERITY":2})"));
    const QJsonObject deleted = rows.at(2).toObject();
    QCOMPARE(deleted[QLatin1String("RowState")].toString(), QStringLiteral("Deleted"));
    QVERIFY(!deleted.contains(QLatin1String("Current")));
    QCOMPARE(
        deleted[QLatin1String("Original")].toObject(),
        parse(
            R"({"SITE_HAZARD_CNTL_ID":13,"REC_TYPE":"F","DESCRIPTION":"Power off","DEFAULT_STATUS":false,"SEVERITY":0})"));
    // Every row in the delta has its own RowID.
    QSet<int> rowIds;
    for (const QJsonValue& r : rows)
        rowIds << r[QLatin1String("RowID")].toInt(-1);
    QCOMPARE(rowIds.size(), 3);

    // The journal names the same rows in the order they changed.
    const QJsonArray changes = manager[QLatin1String("UpdatesJournal")][QLatin1String("Changes")].toArray();
    QCOMPARE(changes.size(), 3);
    // Entry i of the journal and row i of RowList name the same table and row, so the two lists
    // must stay in the same order.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(changes.at(i)[QLatin1String("TabID")].toInt(), t[QLatin1String("TabID")].toInt());
        QCOMPARE(changes.at(i)[QLatin1String("RowID")].toInt(), rows.at(i)[QLatin1String("RowID")].toInt());
    }

    // The other table of the schema goes along, structure only.
    const QJsonObject other = tables.at(1).toObject();
    QCOMPARE(other[QLatin1String("Name")].toString(), QStringLiteral("FDMTOther"));
    QCOMPARE(columnNames(other), QStringList({"X"}));
    QVERIFY(other[QLatin1String("RowList")].toArray().isEmpty());

    // Committing drops the pending changes and keeps the result: 3 + 1 - 1 = 3 rows.
    c.schema.CommitUpdates();
    QCOMPARE(c.schema.ChangeCount(), 0);
    QCOMPARE(c.table.RecordCount(), 3);
    // With nothing pending, the delta's first table has no rows.
    QVERIFY(tableList(parse(c.schema.DeltaDocument())).at(0)[QLatin1String("RowList")].toArray().isEmpty());
}

void TestFdJson::deltaValueEncoding()
{
    BoundTable bound(QStringLiteral("FDMTAttachments"));
    TFDSchemaAdapter& schema = bound.schema;
    TFDMemTable& t = bound.table;
    // One field of each kind, with the value to post; EMPTY stays null.
    const struct
    {
        const char* name;
        TFieldType type;
        int size;
        QVariant value;
    } fields[] = {
        {"ID", ftInteger, 0, 42},
        {"BIG", ftLargeint, 0, qint64(9007199254740993LL)},
        {"LATITUDE", ftFloat, 0, 43.651070},
        {"AMOUNT", ftBCD, 0, bcd("1234.5")},
        {"FLAG", ftBoolean, 0, false},
        {"REC_TYPE", ftString, 5, QStringLiteral("TG")},
        {"DESCRIPTION", ftWideString, 100, QString::fromUtf8("Grüße \"q\"\n")},
        {"DAY", ftDate, 0, QDate(2023, 3, 5)},
        {"AT", ftTime, 0, QTime(14, 7, 9)},
        {"STAMP", ftTimeStamp, 0, QDateTime(QDate(2023, 3, 5), QTime(14, 7, 9), Qt::UTC)},
        {"BITMAP", ftBlob, 0, QByteArray("\x00\xFF\x10\xAB", 4)},
        {"EMPTY", ftInteger, 0, QVariant()},
    };
    for (const auto& f : fields)
        t.AddField(QString::fromLatin1(f.name), f.type, f.size);
    // The table is opened on the fields declared above, before any document is read.
    t.Open();
    t.Append();
    for (const auto& f : fields)
        t.FieldByName(QString::fromLatin1(f.name)).SetValue(f.value);
    t.Post();

    // The delta holds the one appended row.
    const QByteArray delta = schema.DeltaDocument();
    // Blobs as uppercase hex, date-times in the document's compact form, numbers unquoted.
    for (const char* piece : {R"("BITMAP":"00FF10AB")", R"("STAMP":"20230305T140709")", R"("DAY":"20230305")",
                              R"("AT":"140709")", R"("BIG":9007199254740993)", R"("LATITUDE":43.65107)",
                              R"("AMOUNT":1234.5)", R"("FLAG":false)", R"("ID":42)"})
        QVERIFY2(delta.contains(piece), piece);
    // Non-ASCII text is written as UTF-8 while the quote and the newline are escaped.
    QVERIFY(delta.contains(QString::fromUtf8(R"("DESCRIPTION":"Grüße \"q\"\n")").toUtf8()));
    // A null value is left out of the row, not written as null.
    QVERIFY(!delta.contains("\"EMPTY\":"));
    const QJsonObject table = tableList(parse(delta)).at(0).toObject();
    QStringList types;
    for (const QJsonValue& c : table[QLatin1String("ColumnList")].toArray())
        types << c[QLatin1String("DataType")].toString();
    // The field types map to document type names: ftFloat to Double, ftString to AnsiString,
    // ftTimeStamp to DateTimeStamp and ftBlob to Blob.
    QCOMPARE(types, QStringList({"Int32", "Int64", "Double", "BCD", "Boolean", "AnsiString", "WideString",
                                 "Date", "Time", "DateTimeStamp", "Blob", "Int32"}));
    // The size of REC_TYPE, 5, goes with it.
    QCOMPARE(table[QLatin1String("ColumnList")].toArray().at(5)[QLatin1String("Size")].toInt(), 5);

    // What the delta says reads back as what was posted.
    BoundTable copy(QStringLiteral("fdmtattachments"));
    copy.schema.LoadFromDocument(delta);
    // The delta reads back as one inserted row.
    QCOMPARE(copy.table.ChangeCount(), 1);
    QCOMPARE(copy.table.UpdateStatus(), usInserted);
    // Every posted value, null included, reads back unchanged through the delta.
    for (const auto& f : fields)
        QCOMPARE(copy.table.FieldByName(QString::fromLatin1(f.name)).Value(), f.value);
}

void TestFdJson::photoSizedBlobsKeepEveryByte_data()
{
    // Sizes around the points where a blob's digits are cut into slices and shared among threads;
    // every byte value appears.
    QTest::addColumn<QList<int>>("sizes");
    // A blob of n bytes is written as 2n hex digits; 65535 bytes give 131070.
    QTest::newRow("one slice each") << QList<int>{65535, 131072};
    QTest::newRow("slices with a remainder, not shared") << QList<int>{131072 + 3, 300001};
    QTest::newRow("photos shared among threads")
        << QList<int>{5, 150 * 1024, 700001, 262144, 65536, 1, 409600};
}

void TestFdJson::photoSizedBlobsKeepEveryByte()
{
    // One appended row per size, in the order listed.
    QFETCH(QList<int>, sizes);
    BoundTable bound(QStringLiteral("FDMTAttachments"));
    TFDMemTable& t = bound.table;
    TField& id = t.AddField(QStringLiteral("ID"), ftInteger);
    TField& bitmap = t.AddField(QStringLiteral("BITMAP"), ftBlob);
    TField& note = t.AddField(QStringLiteral("NOTE"), ftString, 20);
    t.Open();
    QList<QByteArray> blobs;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray blob(sizes[i], Qt::Uninitialized);
        // Since 7 is odd, b * 7 runs through all 256 byte values in any 256 consecutive bytes, so
        // each blob of 256 bytes or more holds every byte value; adding i makes each row's blob
        // differ.
        for (int b = 0; b < blob.size(); ++b)
            blob[b] = char((b * 7 + i) & 0xFF);
        blobs << blob;
        t.Append();
        id.SetAsInteger(i + 1);
        bitmap.SetAsBytes(blob);
        note.SetAsString(QStringLiteral("after %1").arg(i + 1));
        t.Post();
    }

    const QByteArray delta = bound.schema.DeltaDocument();
    for (int i = 0; i < blobs.size(); ++i) {
        // The expected text runs from the blob's uppercase hex straight into the following NOTE
        // value, so a blob that lost, gained or shifted digits would not match.
        const QByteArray piece = "\"BITMAP\":\"" + blobs[i].toHex().toUpper() + "\",\"NOTE\":\"after " +
                                 QByteArray::number(i + 1) + '"';
        QVERIFY2(delta.contains(piece), qPrintable(QStringLiteral("row %1").arg(i + 1)));
    }
    BoundTable copy(QStringLiteral("FDMTAttachments"));
    copy.schema.LoadFromDocument(delta);
    // Reading the delta back gives the rows in the order they were appended, with every blob
    // intact.
    QCOMPARE(copy.table.RecordCount(), blobs.size());
    copy.table.First();
    for (const QByteArray& blob : blobs) {
        QCOMPARE(copy.table.FieldByName(QStringLiteral("BITMAP")).AsBytes(), blob);
        copy.table.Next();
    }
}

void TestFdJson::documentReadInPiecesIsTheWholeDocument_data()
{
    // What the upload asks for at a time; odd sizes stop between the two digits of a byte.
    QTest::addColumn<QList<int>>("reads");
    // Each list is the sequence of read sizes, used in turn and repeated.
    QTest::newRow("byte by byte") << QList<int>{1};
    QTest::newRow("odd sizes") << QList<int>{3, 1, 7, 2};
    QTest::newRow("upload buffers") << QList<int>{65536};
    // 1 << 30 is far beyond any document here; readOut limits the buffer to the document's size
    // plus one.
    QTest::newRow("all at once") << QList<int>{1 << 30};
}

void TestFdJson::documentReadInPiecesIsTheWholeDocument()
{
    QFETCH(QList<int>, reads);
    // Reads the whole document by calling Read at the offset already read and stops when Read
    // returns 0; it copies only the n bytes returned, so short reads are fine.
    const auto readOut = [&reads](const TFDWrittenDocument& doc) {
        QByteArray got;
        QByteArray buffer;
        for (int i = 0;; ++i) {
            // The buffer is never larger than Size() + 1, so the largest read is a single call
            // that also reaches the end.
            buffer.resize(std::min<qint64>(reads[i % reads.size()], doc.Size() + 1));
            const qsizetype n = doc.Read(got.size(), buffer.data(), buffer.size());
            if (n == 0) break;
            got += buffer.left(n);
        }
        return got;
    };

    // Blobs side by side, at the ends of the text and empty.
    const TFDWrittenDocument made(
        "ab", {{0, "\x01"}, {1, "\xab"}, {1, ""}, {1, "\x0f"}, {2, QByteArray("\xff\0", 2)}});
    // 2 text characters and 5 blob bytes of 2 digits each: 12 bytes in all.
    QCOMPARE(made.ToByteArray(), QByteArray("01aAB0FbFF00"));
    QCOMPARE(readOut(made), made.ToByteArray());
    QCOMPARE(made.Size(), made.ToByteArray().size());

    BoundTable bound(QStringLiteral("FDMTAttachments"));
    TField& bitmap = bound.table.AddField(QStringLiteral("BITMAP"), ftBlob);
    TField& note = bound.table.AddField(QStringLiteral("NOTE"), ftString, 20);
    bound.table.Open();
    // Sizes 1, 153601 and 3: an odd-sized large blob between two small ones.
    for (const int size : {1, 150 * 1024 + 1, 3}) {
        QByteArray blob(size, Qt::Uninitialized);
        for (int b = 0; b < size; ++b)
            blob[b] = char((b * 13 + size) & 0xFF);
        bound.table.Append();
        bitmap.SetAsBytes(blob);
        note.SetAsString(QString::number(size));
        bound.table.Post();
    }
    // WriteDelta gives a document read through Read; DeltaDocument gives the same bytes in one
    // array.
    const TFDWrittenDocument delta = bound.schema.WriteDelta();
    const QByteArray whole = bound.schema.DeltaDocument();
    // The size is known in advance and equals the whole text.
    QCOMPARE(delta.Size(), whole.size());
    QCOMPARE(readOut(delta), whole);
    // A transfer that starts over reads again from where it is sent back to.
    char tail[5];
    // Reads may start anywhere, at the start, past the middle or five bytes before the end, and
    // give the same bytes each time.
    for (const qint64 at : {qint64(0), whole.size() / 2 + 1, whole.size() - 5}) {
        QCOMPARE(delta.Read(at, tail, 5), 5);
        QCOMPARE(QByteArray(tail, 5), whole.mid(at, 5));
    }
    // A read at the end returns 0, which ends readOut's loop.
    QCOMPARE(delta.Read(whole.size(), tail, 5), 0);
}

void TestFdJson::initTestCase()
{
    // A zone with daylight saving, given as a rule so that no zone database is needed: on
    // 10 March 2024 its clocks skip from 02:00 to 03:00. Document values have no zone and must not care.
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    // tzset makes the C runtime read TZ again, so the new rule applies in this process.
    tzset();
}

void TestFdJson::valuesGoBackAsTheyCame_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("written");
    // Each row gives a value as the server sends it and the exact text that saving it must write.
    QTest::newRow("DateTime milliseconds")
        << "DateTime" << QByteArray(R"("20230305T140709.250")") << QByteArray(R"("20230305T140709.250")");
    QTest::newRow("DateTimeStamp one millisecond")
        << "DateTimeStamp" << QByteArray(R"("20230305T140709.001")")
        << QByteArray(R"("20230305T140709.001")");
    QTest::newRow("Time milliseconds")
        << "Time" << QByteArray(R"("235959.999")") << QByteArray(R"("235959.999")");
    // A zero fraction is dropped, so whole seconds are written without one.
    QTest::newRow("whole seconds stay short")
        << "DateTime" << QByteArray(R"("20230305T140709.000")") << QByteArray(R"("20230305T140709")");
    // This time does not exist on the local clock that night, yet it is written back unchanged,
    // not moved an hour on.
    QTest::newRow("in the daylight-saving gap")
        << "DateTime" << QByteArray(R"("20240310T023000")") << QByteArray(R"("20240310T023000")");
    // This hour occurs twice on the local clock, and the value keeps its reading.
    QTest::newRow("in the repeated hour")
        << "DateTimeStamp" << QByteArray(R"("20241103T013000")") << QByteArray(R"("20241103T013000")");
    // 18 digits go back digit for digit, beyond what a double keeps exactly.
    QTest::newRow("FmtBCD 18 digits")
        << "FmtBCD" << QByteArray("123456789012345678") << QByteArray("123456789012345678");
    QTest::newRow("FmtBCD 18 digits with decimals")
        << "FmtBCD" << QByteArray("-9876543210987654.32") << QByteArray("-9876543210987654.32");
    // The scale is kept, so 1234.50 keeps its trailing zero.
    QTest::newRow("BCD keeps trailing zeros") << "BCD" << QByteArray("1234.50") << QByteArray("1234.50");
    // A BCD may be sent as a quoted string; it is written unquoted.
    QTest::newRow("BCD quoted") << "BCD" << QByteArray(R"("0.000000000000000001")")
                                << QByteArray("0.000000000000000001");
    // An exponent is expanded: 1.5E3 is written as 1500.
    QTest::newRow("BCD exponent") << "FmtBCD" << QByteArray("1.5E3") << QByteArray("1500");
    // A negative zero loses its sign but keeps its two decimals.
    QTest::newRow("BCD negative zero") << "BCD" << QByteArray("-0.00") << QByteArray("0.00");
}

// What the server sent is written back digit for digit, and reads back as the same value.
void TestFdJson::valuesGoBackAsTheyCame()
{
    QFETCH(QString, dataType);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, written);
    BoundTable bound(QStringLiteral("T"));
    // `sent` is put in as raw JSON, quotes and all, as the value of V.
    bound.schema.LoadFromDocument(oneValue(dataType, 0, "{\"V\":" + sent + '}'));
    const QVariant read = bound.table.FieldByName(QStringLiteral("V")).Value();
    QVERIFY(read.isValid());
    // SaveToDocument writes the whole table, so the loaded value itself is written, not only
    // changes.
    const QByteArray saved = bound.schema.SaveToDocument();
    // One value and one separator: the single row's V exactly as `written`.
    QCOMPARE(valuesOfV(saved), written + ';');

    BoundTable copy(QStringLiteral("T"));
    copy.schema.LoadFromDocument(saved);
    // The saved text reads back to the same value, and saving again gives the same digits.
    QCOMPARE(copy.table.FieldByName(QStringLiteral("V")).Value(), read);
    QCOMPARE(valuesOfV(copy.schema.SaveToDocument()), written + ';');
}

void TestFdJson::dateTimesAreWallClockValues()
{
    BoundTable bound(QStringLiteral("T"));
    TFDMemTable& t = bound.table;
    // Three rows on the night the local clock skips an hour: 02:45 and 02:30 fall in the skipped
    // hour, 01:30 before it.
    bound.schema.LoadFromDocument(document(R"({"class":"Table","Name":"T","ColumnList":[
{"class":"Column","Name":"ID","DataType":"Int32"},{"class":"Column","Name":"AT","DataType":"DateTime"}],"RowList":[
{"RowID":0,"Original":{"ID":1,"AT":"20240310T024500"}},{"RowID":1,"Original":{"ID":2,"AT":"20240310T023000"}},
{"RowID":2,"Original":{"ID":3,"AT":"20240310T013000"}}]})"));
    TField& at = t.FieldByName(QStringLiteral("AT"));
    // 02:30 and 02:45 do not exist on that night's local clock; they are still two times apart.
    QVERIFY(at.AsDateTime().isValid());
    QCOMPARE(at.AsDateTime().time(), QTime(2, 45));
    // Sorting on AT gives the order 01:30, 02:30, 02:45, which is the ids 3, 2, 1.
    t.SetIndexFieldNames(QStringLiteral("AT"));
    QList<int> order;
    // ViewValue reads column 0, ID, of each row in index order.
    for (int row = 0; row < t.RecordCount(); ++row)
        order << t.ViewValue(row, 0).toInt();
    QCOMPARE(order, QList<int>({3, 2, 1}));
    // Searching with the UTC-tagged reading 02:30 finds the row that holds it.
    QVERIFY(t.Locate(QStringLiteral("AT"), QDateTime(QDate(2024, 3, 10), QTime(2, 30), Qt::UTC)));
    QCOMPARE(t.FieldByName(QStringLiteral("ID")).AsInteger(), 2);

    // Typed or set as local time, a value keeps its clock reading.
    t.Edit();
    // Text typed as local time keeps 02:15, a time in the skipped hour.
    at.SetAsString(QStringLiteral("2024-03-10 02:15"));
    QCOMPARE(at.AsDateTime().time(), QTime(2, 15));
    // A local date-time in the repeated hour keeps its 01:30 reading and is written as such in the
    // delta.
    at.SetAsDateTime(QDateTime(QDate(2024, 11, 3), QTime(1, 30)));
    t.Post();
    QVERIFY(bound.schema.DeltaDocument().contains(R"("AT":"20241103T013000")"));
}

void TestFdJson::autoIncrementColumns_data()
{
    QTest::addColumn<QByteArray>("marks");   // of column ID
    QTest::addColumn<QByteArray>("rows");    // of the reply
    QTest::addColumn<QList<int>>("newKeys"); // of three appended rows
    // The served rows hold keys 7 and 8; the expected new keys never collide with them.
    const QByteArray served = R"({"RowID":0,"Original":{"ID":7,"NAME":"a"}},{"RowID":1,"Original":{"ID":8}})";
    QTest::newRow("seed and step of the document")
        << QByteArray(R"("AutoInc":true,"AutoIncrementSeed":-1,"AutoIncrementStep":-1)") << served
        << QList<int>({-1, -2, -3});
    // Without a seed and step, keys start at -1 and go down by 1.
    QTest::newRow("negative by default")
        << QByteArray(R"("AutoInc":true)") << served << QList<int>({-1, -2, -3});
    QTest::newRow("other seed and step")
        << QByteArray(R"("AutoInc":true,"AutoIncrementSeed":-100,"AutoIncrementStep":-10)") << served
        << QList<int>({-100, -110, -120});
    // New rows in the document already hold -1 and -2, so the next keys continue at -3.
    QTest::newRow("past new rows already in the document")
        << QByteArray(R"("AutoInc":true,"AutoIncrementSeed":-1,"AutoIncrementStep":-1)")
        << served + R"(,{"RowID":2,"RowState":"Inserted","Current":{"ID":-1}},)"
                    R"({"RowID":3,"RowState":"Inserted","Current":{"ID":-2}})"
        << QList<int>({-3, -4, -5});
    // Counting upwards, new keys start past the largest served key: 8 + 1 = 9.
    QTest::newRow("upwards past the served keys")
        << QByteArray(R"("AutoInc":true,"AutoIncrementSeed":1,"AutoIncrementStep":1)") << served
        << QList<int>({9, 10, 11});
}

// A new row of an auto-increment column gets its client-side key, and the delta carries the column's
// kind and the key, as the server expects of a new row.
void TestFdJson::autoIncrementColumns()
{
    QFETCH(QByteArray, marks);
    QFETCH(QByteArray, rows);
    QFETCH(QList<int>, newKeys);
    // The column marks are pasted into ID's description as given.
    const QByteArray json = document(R"({"class":"Table","Name":"T","ColumnList":[
{"class":"Column","Name":"ID","DataType":"Int32",)" +
                                     marks + R"(},
{"class":"Column","Name":"NAME","DataType":"AnsiString","Size":10}],"RowList":[)" +
                                     rows + "]}");

    // A table that takes its columns from the document, and one with fields declared in code.
    BoundTable fromDocument(QStringLiteral("T"));
    BoundTable declared(QStringLiteral("T"));
    declared.table.AddField(QStringLiteral("ID"), ftInteger);
    declared.table.AddField(QStringLiteral("NAME"), ftString, 10);
    // Both tables must give the same keys, whether their fields come from the document or from
    // code.
    for (BoundTable* b : {&fromDocument, &declared}) {
        TFDMemTable& t = b->table;
        b->schema.LoadFromDocument(json);
        TField& id = t.FieldByName(QStringLiteral("ID"));
        QVERIFY(id.AutoIncrement());
        // Only a table that takes its fields from the document gets the ftAutoInc type; both mark
        // the field AutoIncrement.
        if (b == &fromDocument) QCOMPARE(id.DataType(), ftAutoInc);
        QList<int> keys;
        for (int i = 0; i < 3; ++i) {
            t.Append();
            keys << id.AsInteger(); // given when the row is made, before it is posted
            t.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("new"));
            t.Post();
        }
        QCOMPARE(keys, newKeys);

        const QJsonObject table = tableList(parse(b->schema.DeltaDocument())).at(0).toObject();
        const QJsonObject column = table[QLatin1String("ColumnList")].toArray().at(0).toObject();
        // The delta writes the column as Int32 marked AutoInc, whatever field type holds it.
        QCOMPARE(column[QLatin1String("AutoInc")].toBool(), true);
        QCOMPARE(column[QLatin1String("DataType")].toString(), QStringLiteral("Int32"));
        const QJsonArray changed = table[QLatin1String("RowList")].toArray();
        // The last appended row carries its client-side key in Current.
        QCOMPARE(changed.last()[QLatin1String("Current")][QLatin1String("ID")].toInt(), newKeys.last());
    }
}

void TestFdJson::autoIncrementFieldDeclaredInCode()
{
    BoundTable bound(QStringLiteral("T"));
    // An ftAutoInc definition declared in code, with no seed or step given.
    bound.table.FieldDefs().Add(QStringLiteral("ID"), ftAutoInc);
    bound.table.FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    // Never opened, the table's delta still describes the column fully.
    const QJsonObject column = tableList(parse(bound.schema.DeltaDocument()))
                                   .at(0)[QLatin1String("ColumnList")]
                                   .toArray()
                                   .at(0)
                                   .toObject();
    // The delta describes the column with seed -1 and step -1, the defaults seen in
    // autoIncrementColumns, even though the table was never opened.
    QCOMPARE(column[QLatin1String("AutoInc")].toBool(), true);
    QCOMPARE(column[QLatin1String("AutoIncrementSeed")].toInt(), -1);
    QCOMPARE(column[QLatin1String("AutoIncrementStep")].toInt(), -1);

    // Two posted rows receive the keys -1 and -2.
    bound.table.Open();
    bound.table.Append();
    bound.table.Post();
    bound.table.Append();
    bound.table.Post();
    BoundTable copy(QStringLiteral("T"));
    // The copy loads both inserted rows from the delta and takes the column as ftAutoInc.
    copy.schema.LoadFromDocument(bound.schema.DeltaDocument());
    QCOMPARE(copy.table.FieldByName(QStringLiteral("ID")).DataType(), ftAutoInc);
    QCOMPARE(copy.table.FieldByName(QStringLiteral("ID")).AsInteger(), -1);
    copy.table.Append();
    // The copy's next key continues past the loaded -1 and -2, at -3.
    QCOMPARE(copy.table.FieldByName(QStringLiteral("ID")).AsInteger(), -3);
    // Reopened, the keys start again from the seed.
    bound.table.Close();
    bound.table.Open();
    bound.table.Append();
    // After Close and Open, keys start at the seed of -1 again.
    QCOMPARE(bound.table.FieldByName(QStringLiteral("ID")).AsInteger(), -1);
}

void TestFdJson::readerRejectsWhatTheWriterCouldNotWrite_data()
{
    QTest::addColumn<QString>("datSTableName");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // Each row: the dataset name of a second, bare table on the same schema, a document, and the
    // text that must follow the message prefix.
    QTest::newRow("empty key, columns from the rows")
        << "qryAnything"
        << document(R"({"class":"Table","Name":"qryAnything","RowList":[{"Original":{"ID":1,"":2}}]})")
        << "a row of table 'qryAnything' has a value without a column name";
    QTest::newRow("empty key, declared fields")
        << "qrySiteHazards"
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"Original":{"":"x"}}]})")
        << "a row of table 'qrySiteHazards' has a value without a column name";
    // A high surrogate escape with nothing after it, in a column name.
    QTest::newRow("lone surrogate in a column name")
        << "T"
        << oneValue(QStringLiteral("Int32"), 0, R"({"V":1})").replace(R"("Name":"V")", R"("Name":"V\ud800")")
        << "lone surrogate escape in text";
    // A low surrogate escape with no high one before it, in a row key.
    QTest::newRow("lone low surrogate in a row key")
        << "T" << oneValue(QStringLiteral("Int32"), 0, R"({"\udc00V":1})") << "lone surrogate escape in text";
    QTest::newRow("high surrogate before another escape")
        << "T" << oneValue(QStringLiteral("WideString"), 0, R"({"V":"\ud83d\u0041"})")
        << "lone surrogate escape in text";
    QTest::newRow("high surrogate at the end of a value")
        << "T" << oneValue(QStringLiteral("WideString"), 0, R"({"V":"x\ud83d"})")
        << "lone surrogate escape in text";
    // The document calls REC_TYPE Int32, but the declared field is a string of one character; the
    // number 12 as text needs two.
    QTest::newRow("number longer than its text field")
        << "T"
        << document(
               R"({"class":"Table","Name":"qrySiteHazards","ColumnList":[{"Name":"REC_TYPE","DataType":"Int32"}],)"
               R"("RowList":[{"Original":{"REC_TYPE":12}}]})")
        << "value of column 'REC_TYPE' in table 'qrySiteHazards' does not fit field type String: longer than "
           "1 "
           "characters";
    // Without a column list, two characters are too long for the declared one-character field.
    QTest::newRow("data-only text longer than its field")
        << "T"
        << document(R"({"class":"Table","Name":"qrySiteHazards","RowList":[{"Original":{"REC_TYPE":"LL"}}]})")
        << "value of column 'REC_TYPE' in table 'qrySiteHazards' does not fit its type AnsiString (longer "
           "than 1 "
           "characters)";
    // 1e39 is beyond the largest single-precision float, about 3.4e38.
    QTest::newRow("Single beyond its range")
        << "T" << oneValue(QStringLiteral("Single"), 0, R"({"V":1e39})")
        << "value of column 'V' in table 'T' does not fit its type Single (out of range)";
    // Even a value that no column takes must be well formed.
    QTest::newRow("lone surrogate in a skipped value")
        << "T" << oneValue(QStringLiteral("Int32"), 0, R"({"V":1,"W":"\ude00"})")
        << "lone surrogate escape in text";
}

void TestFdJson::readerRejectsWhatTheWriterCouldNotWrite()
{
    QFETCH(QString, datSTableName);
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    Checklist c; // a table with declared fields, as the capture module has them
    // A second, bare table with the row's dataset name, on the checklist's schema, so documents
    // can target either table.
    BoundTable bare(datSTableName);
    bare.adapter.SetSchemaAdapter(&c.schema);
    try {
        c.schema.LoadFromDocument(json);
        QFAIL("no exception");
    } catch (const EFDException& e) {
        // Every message begins with the same prefix, followed by the row's particular reason.
        QVERIFY2(e.Message().startsWith(QStringLiteral("Invalid dataset document: ") + message),
                 qPrintable(e.Message()));
    }
    // Neither table was loaded before, so a refused document leaves both closed.
    QVERIFY(!c.table.Active());
    QVERIFY(!bare.table.Active());
}

namespace {
// A table of `width` Int32 columns C0, C1, ... and two rows: the first lists its values in column
// order, the second backwards, away from the order that the reader tries first.
QByteArray wideDocument(int width, bool withColumns)
{
    // For example width 3 gives "C0":0,"C1":1,"C2":2 in the first row and "C2":-2,"C1":-1,"C0":0
    // in the second.
    QByteArray columns, inOrder, reversed;
    for (int i = 0; i < width; ++i) {
        // No comma before the first entry.
        const QByteArray comma = i ? "," : "";
        const QByteArray name = "C" + QByteArray::number(i);
        columns += comma + R"({"class":"Column","Name":")" + name + R"(","DataType":"Int32"})";
        inOrder += comma + '"' + name + "\":" + QByteArray::number(i);
        const int back = width - 1 - i;
        // The second row lists C(width-1) first, with value -(width-1).
        reversed += comma + "\"C" + QByteArray::number(back) + "\":" + QByteArray::number(-back);
    }
    // The two rows are wrapped as the table's RowList.
    const QByteArray rows = "[{\"Original\":{" + inOrder + "}},{\"Original\":{" + reversed + "}}]";
    // withColumns adds a ColumnList of Int32 columns; without it the table's columns come from the
    // values.
    return withColumns ? document(R"({"class":"Table","Name":"T","ColumnList":[)" + columns +
                                  "],\"RowList\":" + rows + "}")
                       : document(R"({"class":"Table","Name":"T","RowList":)" + rows + "}");
}

#if !defined(__SANITIZE_ADDRESS__)
// Bytes asked of operator new while counting is on; the sanitizers keep their own allocator.
std::atomic<bool> gCountNew{false};
// The total is reset and read only by the test, between loads; relaxed atomics are enough for a
// count read after counting is switched off.
std::atomic<qint64> gNewBytes{0};

// Adds the request to the total while counting is on, then allocates with malloc.
void* countedNew(std::size_t n)
{
    if (gCountNew.load(std::memory_order_relaxed)) gNewBytes.fetch_add(qint64(n), std::memory_order_relaxed);
    // malloc(0) may return a null pointer, so a request for zero bytes asks for one.
    return std::malloc(n ? n : 1);
}
#endif
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
// These replace the global allocation functions, so every new in the program goes through
// countedNew.
void* operator new(std::size_t n)
{
    // The throwing forms turn a null pointer from malloc into std::bad_alloc, as new must.
    if (void* p = countedNew(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = countedNew(n)) return p;
    throw std::bad_alloc();
}
// The nothrow forms return the null pointer as it is.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return countedNew(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return countedNew(n);
}
// Memory from countedNew comes from malloc, so every replaced delete frees with free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The sized forms ignore the size; free needs none.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#endif

// Past a few dozen columns a row's keys are looked up by name rather than scanned for: every value
// lands in its column, whichever order a row lists them in.
void TestFdJson::wideDocumentsLoadWhole_data()
{
    QTest::addColumn<bool>("withColumns");
    QTest::newRow("column list") << true;
    QTest::newRow("data only") << false;
}

// Loads 1000 columns and checks that each value sits in its own column, in both rows.
void TestFdJson::wideDocumentsLoadWhole()
{
    QFETCH(bool, withColumns);
    constexpr int kWidth = 1000;
    BoundTable bound(QStringLiteral("T"));
    // The column count is the same whether the columns are described or inferred.
    bound.schema.LoadFromDocument(wideDocument(kWidth, withColumns));
    QCOMPARE(bound.table.RecordCount(), 2);
    QCOMPARE(bound.table.FieldCount(), kWidth);
    bound.table.First();
    // Each field must have the name C and its index, and hold the index in the first row and its
    // negative in the second.
    for (int row = 0; row < 2; ++row, bound.table.Next())
        for (int i = 0; i < kWidth; ++i) {
            const TField& f = bound.table.Fields(i);
            // Only a mismatch is reported, giving the row, column, field name and value.
            if (f.FieldName() != QStringLiteral("C%1").arg(i) || f.AsInteger() != (row ? -i : i))
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3 = %4")
                                     .arg(row + 1)
                                     .arg(i)
                                     .arg(f.FieldName(), f.AsString())));
        }
}

// A hostile or merely wide document must not take the device's memory: a column's reader costs in
// proportion to what it holds, so a wide table takes what its fields, their descriptions and readers
// need (about a kilobyte a column), not kilobytes more of empty caches before the first value is
// read. Counted are the bytes asked of operator new while the document is read (texts and values,
// allocated otherwise, are not in it).
void TestFdJson::wideTableReadersCostWhatTheyHold()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers' allocator is not counted");
#else
    // 20000 columns, so the 2048-byte limit below allows at most 40,960,000 bytes for the whole
    // load.
    constexpr int kWidth = 20000;
    for (bool withColumns : {true, false}) {
        // The document is built before counting starts, so its own bytes are not counted.
        const QByteArray json = wideDocument(kWidth, withColumns);
        BoundTable bound(QStringLiteral("T"));
        // Counting covers only the LoadFromDocument call.
        gNewBytes = 0;
        gCountNew = true;
        bound.schema.LoadFromDocument(json);
        gCountNew = false;
        QCOMPARE(bound.table.FieldCount(), kWidth);
        // The average over all columns; the check fails when a column costs more than 2048 bytes.
        const qint64 perColumn = gNewBytes / kWidth;
        QVERIFY2(perColumn <= 2048, qPrintable(QStringLiteral("%1: %2 bytes a column")
                                                   .arg(withColumns ? "column list" : "data only")
                                                   .arg(perColumn)));
    }
#endif
}

// Gives the test a main function that runs every slot of TestFdJson without a GUI application.
QTEST_GUILESS_MAIN(TestFdJson)
#include "tst_fdjson.moc"
