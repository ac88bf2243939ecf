// Any bytes as a dataset document. The reader accepts or rejects it with EFDException and nothing
// else; what it accepts, the writer writes so that the reader takes it back, and from then on a
// document read and written again stays the same to the byte.
#include "SysUtils.h"
#include "data/FDMemTable.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// One field of a declared table: its name, type and size, where the size is nonzero only for the
// string-like types and the fixed-character field.
struct FieldSpec
{
    const char* name;
    TFieldType type;
    int size;
};

// Tables as the data modules declare them (persistent fields or field definitions), one with a
// field of every type, and tables that take all from the document.
const FieldSpec kSecurity[] = {{"USER_LOGIN_ID", ftInteger, 0},    {"NAME", ftString, 10},
                               {"USERPASSWORD", ftString, 10},     {"DEPARTMENT_ID", ftInteger, 0},
                               {"FULL_NAME", ftString, 20},        {"LATITUDE", ftFloat, 0},
                               {"LONGITUDE", ftFloat, 0},          {"TimeClockAccess", ftString, 1},
                               {"TimeClockAdmin", ftString, 1},    {"EMS_USER", ftBoolean, 0},
                               {"MobileDeviceType", ftInteger, 0}, {"MobileDeviceName", ftString, 50},
                               {"MobileDeviceID", ftString, 50},   {"EMS_USER_ID", ftString, 255},
                               {"AppVersion", ftString, 255},      {"CompanyEMSID", ftString, 255},
                               {"CompanyBaseURL", ftString, 255}};
// Mixes integer, string, boolean and memo fields in one table, and is the table that later gets a
// filter.
const FieldSpec kSiteHazards[] = {{"SITE_HAZARD_CNTL_ID", ftInteger, 0},
                                  {"SEQ", ftInteger, 0},
                                  {"REC_TYPE", ftString, 1},
                                  {"DESCRIPTION", ftString, 100},
                                  {"SHORT_DESCRIPTION", ftString, 20},
                                  {"ProcessRec", ftBoolean, 0},
                                  {"SO_ID", ftInteger, 0},
                                  {"WO_HDR_ID", ftInteger, 0},
                                  {"USER_LOGIN_ID", ftInteger, 0},
                                  {"ENG_JOBS_HDR_ID", ftInteger, 0},
                                  {"DEFAULT_STATUS", ftBoolean, 0},
                                  {"COMMENT", ftMemo, 0},
                                  {"FA_HDR_ID", ftInteger, 0},
                                  {"CURRENT_MILEAGE", ftInteger, 0},
                                  {"PO_ID", ftInteger, 0},
                                  {"SEVERITY", ftInteger, 0}};
const FieldSpec kInspections[] = {{"FA_HDR_ID", ftInteger, 0},
                                  {"SO_SITE_HAZARD_HDR_ID", ftInteger, 0},
                                  {"DATE_SAVED", ftTimeStamp, 0},
                                  {"ODOMETER_READING", ftInteger, 0}};
// One field of each listed type, so that a document's values are read into and written from every
// one of them.
const FieldSpec kEveryType[] = {{"String", ftString, 10},      {"WideString", ftWideString, 10},
                                {"FixedChar", ftFixedChar, 3}, {"Shortint", ftShortint, 0},
                                {"Byte", ftByte, 0},           {"Smallint", ftSmallint, 0},
                                {"Word", ftWord, 0},           {"Integer", ftInteger, 0},
                                {"LongWord", ftLongWord, 0},   {"AutoInc", ftAutoInc, 0},
                                {"Largeint", ftLargeint, 0},   {"Boolean", ftBoolean, 0},
                                {"Single", ftSingle, 0},       {"Float", ftFloat, 0},
                                {"Currency", ftCurrency, 0},   {"BCD", ftBCD, 0},
                                {"FMTBcd", ftFMTBcd, 0},       {"Date", ftDate, 0},
                                {"Time", ftTime, 0},           {"DateTime", ftDateTime, 0},
                                {"TimeStamp", ftTimeStamp, 0}, {"Memo", ftMemo, 0},
                                {"WideMemo", ftWideMemo, 0},   {"Blob", ftBlob, 0},
                                {"Bytes", ftBytes, 0},         {"Guid", ftGuid, 0}};
// Given as field definitions, not persistent fields, and indexed on a BCD field and then an
// integer.
const FieldSpec kSOInfo[] = {{"SO_DETAIL_ID", ftInteger, 0}, {"SHIP_TO_ADD_1", ftString, 40},
                             {"SO_NO", ftInteger, 0},        {"LATITUDE", ftFloat, 0},
                             {"QTY_ORDERED", ftBCD, 0},      {"SCHEDULE_DATE", ftDate, 0}};
// Tables with no fields of their own, which take all their structure from the document.
const char* const kBare[] = {"T",
                             "qryAnything",
                             "FDMTAttachments",
                             "qryConfigurator",
                             "qryDoorShop",
                             "qryEmpInfo",
                             "qryFAInfo",
                             "qryFASerInfo",
                             "qryGetFAAttach",
                             "qryPOInfo",
                             "qryResources",
                             "qryStatuses",
                             "qryTGCAttach",
                             "qryTGCInfo",
                             "qryWOInfo"};

// Builds the whole set of tables in one fixed order on each construction, so the first read and
// every later round start from the same schema. The members are destroyed in reverse order of
// declaration: the tables first, then the adapters, and the schema adapter they point to last.
struct Schema
{
    TFDSchemaAdapter schema;
    std::vector<std::unique_ptr<TFDTableAdapter>> adapters;
    std::vector<std::unique_ptr<TFDMemTable>> tables;

    // Registers a table under a name: the new table adapter is tied to the shared schema and
    // named, then the table gets cached updates and this adapter. The returned reference stays
    // valid because the table is held through a unique_ptr, even when the vector grows.
    TFDMemTable& add(const char* name)
    {
        adapters.push_back(std::make_unique<TFDTableAdapter>());
        tables.push_back(std::make_unique<TFDMemTable>());
        adapters.back()->SetSchemaAdapter(&schema);
        adapters.back()->SetDatSTableName(QString::fromLatin1(name));
        tables.back()->SetCachedUpdates(true);
        tables.back()->SetAdapter(adapters.back().get());
        return *tables.back();
    }

    // Declares the fields as persistent fields, one AddField per entry, in array order.
    template <size_t N> TFDMemTable& declared(const char* name, const FieldSpec (&fields)[N])
    {
        TFDMemTable& t = add(name);
        for (const FieldSpec& f : fields)
            t.AddField(QString::fromLatin1(f.name), f.type, f.size);
        return t;
    }

    // Like declared, but goes through the table's field definitions instead of adding fields.
    template <size_t N> TFDMemTable& defined(const char* name, const FieldSpec (&fields)[N])
    {
        TFDMemTable& t = add(name);
        for (const FieldSpec& f : fields)
            t.FieldDefs().Add(QString::fromLatin1(f.name), f.type, f.size);
        return t;
    }

    // The filter and the two indexes mean the round trip also covers a filtered table, a table
    // ordered by one field and a table ordered by two.
    Schema()
    {
        declared("qrySecurity", kSecurity);
        TFDMemTable& hazards = declared("qrySiteHazards", kSiteHazards);
        hazards.SetFilter(QStringLiteral("REC_TYPE = 'L'"));
        hazards.SetFiltered(true);
        declared("qryGetFAInspections", kInspections).SetIndexFieldNames(QStringLiteral("DATE_SAVED"));
        declared("qryTypes", kEveryType);
        defined("qrySOInfo", kSOInfo).SetIndexFieldNames(QStringLiteral("QTY_ORDERED;SO_NO"));
        for (const char* name : kBare)
            add(name);
    }
};

// Prints the reason and both documents, separated by a line of dashes, then aborts so the fuzzer
// records the input. A missing second document prints as an empty line.
[[noreturn]] void fail(const char* what, const QByteArray& a, const QByteArray& b = QByteArray())
{
    std::fprintf(stderr, "%s\n%s\n---\n%s\n", what, a.constData(), b.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray written;
    {
        // Scoped so that the first schema and its tables are gone before any round builds a new
        // one.
        Schema first;
        try {
            first.schema.LoadFromDocument(input);
        } catch (const EFDException&) {
            // Returning 0 counts a rejection as a normal outcome for this input.
            return 0; // rejected, and any other exception escapes to the fuzzer as a finding
        }
        written = first.schema.SaveToDocument();
    }
    QByteArray again;
    // Two rounds on fresh schemas. With W1 from the first write, round 0 reads W1 and writes W2.
    // Round 1 reads W2, writes W3 and requires W3 to equal W2. So the first write only has to be
    // readable, and stability is asked from the second write on.
    for (int round = 0; round < 2; ++round) {
        Schema next;
        try {
            next.schema.LoadFromDocument(written);
        } catch (const Exception& e) {
            fail(qPrintable(QStringLiteral("the reader rejects what the writer wrote: ") + e.Message()),
                 written);
        }
        again = next.schema.SaveToDocument();
        // Only round 1 compares, since round 0's output is the first rewrite of the writer's own
        // document and may still differ from it.
        if (round == 1 && again != written)
            fail("read and written again, the document differs", written, again);
        written = again;
    }
    return 0;
}
