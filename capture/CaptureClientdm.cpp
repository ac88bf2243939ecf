/*
 * Builds the capture data module and wires its parts together. Each group of data gets a named
 * schema adapter, one or more memory tables, each bound to that schema adapter through its own
 * table adapter, the tables' fields, and a session client from the security module that carries
 * the group's resource path. The job-header group puts six tables on one schema adapter and one
 * client; every other group has one table. The module also creates three plain endpoints and a
 * calculated field on the inspections table. `dmSecurityClient` must already be set when the
 * constructor runs, because `newClient` and `newEndpoint` read it.
 */
#include "CaptureClientdm.h"

#include "SecurityClientdm.h"

#include <QLocale>

// Starts null; nothing in this file assigns it.
TdmCaptureClient* dmCaptureClient = nullptr;

namespace {
// Turns each byte into the Latin-1 character with the same code. The names passed in this file are
// all ASCII.
QString N(const char* s)
{
    return QString::fromLatin1(s);
}

// Adds the triples to the table's field definitions in the order the list gives them, and that
// order becomes the field order. A size of 0 is passed for types that take no length.
void defs(TFDMemTable* t, std::initializer_list<std::tuple<const char*, TFieldType, int>> fields)
{
    for (const auto& [name, type, size] : fields)
        t->FieldDefs().Add(N(name), type, size);
}
} // namespace

// Static, so code without a module (the upload benchmarks) can build the same field list. A change
// here changes what a send posts.
void TdmCaptureClient::DefineAttachmentFields(TFDMemTable* table)
{
    defs(table, {{"USER_LOGIN_ID", ftInteger, 0},
                 {"REC_TYPE", ftString, 5},
                 {"LATITUDE", ftFloat, 0},
                 {"LONGITUDE", ftFloat, 0},
                 {"DOCUMENT_ID", ftInteger, 0},
                 {"BITMAP", ftBlob, 0},
                 {"Modified", ftBoolean, 0},
                 {"DESCRIPTION", ftString, 100},
                 {"TRUSS_INSPECTION_STATUS", ftBoolean, 0}});
}

// `adapter` is a reference to the member pointer, so the call fills in the module's adapter field
// as well as returning the table. The module is the owner.
TFDMemTable* TdmCaptureClient::newTable(const char* name, TFDTableAdapter*& adapter, const char* adapterName,
                                        const char* designTableName, TFDSchemaAdapter* schema)
{
    return NewAdaptedTable(this, N(name), schema, adapter, N(adapterName), N(designTableName));
}

// Needs `dmSecurityClient` to be non-null. The client is created as a session client of the
// security module, with this module as owner.
TEMSFireDACClient* TdmCaptureClient::newClient(const char* name, TFDSchemaAdapter* schema,
                                               const char* resource)
{
    return dmSecurityClient->NewSessionClient(this, N(name), schema, N(resource));
}

// Takes the provider and authentication from the security module, so every endpoint shares its
// session with the clients.
TBackendEndpoint* TdmCaptureClient::newEndpoint(const char* name, const char* resource, bool fileName)
{
    auto* endpoint = new TBackendEndpoint(this);
    endpoint->setObjectName(N(name));
    endpoint->SetProvider(dmSecurityClient->EMSProvider);
    endpoint->SetAuth(dmSecurityClient->BackendAuth);
    endpoint->SetResource(N(resource));
    // No design value: the caller names the file.
    if (fileName) endpoint->AddParameter(QStringLiteral("FileName"), QString());
    return endpoint;
}

// Each schema adapter is created before its tables and client, because both are bound to it at
// creation. `FInstanceOwner` is set only after everything else is built.
TdmCaptureClient::TdmCaptureClient(QObject* Owner) : QObject(Owner)
{
    setObjectName(QStringLiteral("dmCaptureClient"));
    // Each schema adapter has the module as its QObject parent and is destroyed with it.
    const auto schema = [this](const char* name) {
        auto* s = new TFDSchemaAdapter(this);
        s->setObjectName(N(name));
        return s;
    };

    FDSACapture = schema("FDSACapture");
    // The six header tables all bind to `FDSACapture`, so one client serves them all.
    FDMTSoHdr = newTable("FDMTSoHdr", FDTASOHdr, "FDTASOHdr", "FDMTSoHdr", FDSACapture);
    defs(FDMTSoHdr, {{"SO_DETAIL_ID", ftInteger, 0},
                     {"SHIP_TO_ADD_1", ftString, 40},
                     {"SHIP_TO_CITY", ftString, 20},
                     {"SHIP_TO_STATE", ftString, 2},
                     {"PICTURE_COUNT", ftInteger, 0},
                     {"SO_ID", ftInteger, 0},
                     {"SO_NO", ftInteger, 0},
                     {"LATITUDE", ftFloat, 0},
                     {"LONGITUDE", ftFloat, 0},
                     {"WO_HDR_ID", ftInteger, 0},
                     {"HouseComponent", ftString, 40}});
    FDMTWOHdr = newTable("FDMTWOHdr", FDTAWOHdr, "FDTAWOHdr", "FDMTWOHdr", FDSACapture);
    defs(FDMTWOHdr, {{"SO_DETAIL_ID", ftInteger, 0},
                     {"WO_HDR_ID", ftInteger, 0},
                     {"PICTURE_COUNT", ftInteger, 0},
                     {"SO_ID", ftInteger, 0},
                     {"WO_NO", ftInteger, 0},
                     {"SO_NO", ftInteger, 0},
                     {"SoPictureCount", ftInteger, 0},
                     {"HouseComponent", ftString, 40},
                     {"LATITUDE", ftFloat, 0},
                     {"LONGITUDE", ftFloat, 0},
                     {"SHIP_TO_ADD_1", ftString, 40},
                     {"SHIP_TO_CITY", ftString, 20},
                     {"SHIP_TO_STATE", ftString, 2},
                     {"ATTACHMENT_PATH", ftString, 100}});
    FDMTPOHdr = newTable("FDMTPOHdr", FDTAPOHdr, "FDTAPOHdr", "FDMTPOHdr", FDSACapture);
    defs(FDMTPOHdr, {{"PICTURE_COUNT", ftInteger, 0},
                     {"PO", ftString, 20},
                     {"PO_ID", ftInteger, 0},
                     {"PODesc", ftString, 50},
                     {"ATTACHMENT_PATH", ftString, 100},
                     {"LATITUDE", ftFloat, 0},
                     {"LONGITUDE", ftFloat, 0},
                     {"SO_ID", ftInteger, 0},
                     {"PO_ADD1", ftString, 40},
                     {"PO_CITY", ftString, 20},
                     {"PO_STATE", ftString, 15}});
    FDMTFAHdr = newTable("FDMTFAHdr", FDTAFAHdr, "FDTAFAHdr", "FDMTFAHdr", FDSACapture);
    defs(FDMTFAHdr, {{"FA_HDR_ID", ftInteger, 0},
                     {"DESCRIPTION", ftString, 100},
                     {"PICTURE_COUNT", ftInteger, 0},
                     {"SERIAL_NO", ftString, 50},
                     {"Location", ftString, 30},
                     {"ATTACHMENT_PATH", ftString, 100},
                     {"CURRENT_MILEAGE", ftInteger, 0},
                     {"UNIT_NO", ftString, 25},
                     {"FA_CLASS_ID", ftInteger, 0}});
    // The design table name is "qryFASerInfo", which differs from the table's own name, unlike
    // every other call here.
    FDMTFASerialized =
        newTable("FDMTFASerialized", FDTAFASerInfo, "FDTAFASerInfo", "qryFASerInfo", FDSACapture);
    defs(FDMTFASerialized, {{"FA_HDR_ID", ftInteger, 0},
                            {"DESCRIPTION", ftString, 100},
                            {"PICTURE_COUNT", ftInteger, 0},
                            {"SERIAL_NO", ftString, 50},
                            {"Location", ftString, 30},
                            {"FA_SERIALIZED_ID", ftInteger, 0},
                            {"FA_CLASS_ID", ftInteger, 0}});
    FDMTEmployee = newTable("FDMTEmployee", FDTAEmployee, "FDTAEmployee", "FDMTEmployee", FDSACapture);
    defs(FDMTEmployee, {{"PICTURE_COUNT", ftInteger, 0},
                        {"EMP_NO", ftInteger, 0},
                        {"EMP_ID", ftInteger, 0},
                        {"EmpName", ftString, 50},
                        {"ATTACHMENT_PATH", ftString, 100}});
    // An empty resource is passed for the shared header client, unlike every other client in the
    // module.
    EMSFDClientCapture = newClient("EMSFDClientCapture", FDSACapture, "");

    FDSAAttachments = schema("FDSAAttachments");
    FDMTAttachments =
        newTable("FDMTAttachments", FDTAAttachments, "FDTAAttachments", "FDMTAttachments", FDSAAttachments);
    // Uses the shared static definition rather than an inline list, so the benchmarks and the sent
    // rows keep the same fields.
    DefineAttachmentFields(FDMTAttachments);
    EMSFDClientAttachments = newClient("EMSFDClientAttachments", FDSAAttachments, "Capture/PostAttachments");

    FDSASiteHazards = schema("FDSASiteHazards");
    FDMTSiteHazards =
        newTable("FDMTSiteHazards", FDTASiteHazards, "FDTASiteHazards", "FDMTSiteHazards", FDSASiteHazards);
    // Returns the address of the field that `AddField` hands back, so the persistent
    // `FDMTSiteHazards…` members point straight at the table's fields. The size defaults to 0 for
    // types without a length.
    const auto hazard = [this](const char* name, TFieldType type, int size = 0) {
        return &FDMTSiteHazards->AddField(N(name), type, size);
    };
    FDMTSiteHazardsSITE_HAZARD_CNTL_ID = hazard("SITE_HAZARD_CNTL_ID", ftInteger);
    FDMTSiteHazardsSEQ = hazard("SEQ", ftInteger);
    FDMTSiteHazardsREC_TYPE = hazard("REC_TYPE", ftString, 1);
    FDMTSiteHazardsDESCRIPTION = hazard("DESCRIPTION", ftString, 100);
    FDMTSiteHazardsSHORT_DESCRIPTION = hazard("SHORT_DESCRIPTION", ftString, 20);
    FDMTSiteHazardsProcessRec = hazard("ProcessRec", ftBoolean);
    FDMTSiteHazardsSO_ID = hazard("SO_ID", ftInteger);
    FDMTSiteHazardsWO_HDR_ID = hazard("WO_HDR_ID", ftInteger);
    FDMTSiteHazardsUSER_LOGIN_ID = hazard("USER_LOGIN_ID", ftInteger);
    FDMTSiteHazardsENG_JOBS_HDR_ID = hazard("ENG_JOBS_HDR_ID", ftInteger);
    FDMTSiteHazardsDEFAULT_STATUS = hazard("DEFAULT_STATUS", ftBoolean);
    FDMTSiteHazardsCOMMENT = hazard("COMMENT", ftMemo);
    FDMTSiteHazardsFA_HDR_ID = hazard("FA_HDR_ID", ftInteger);
    FDMTSiteHazardsCURRENT_MILEAGE = hazard("CURRENT_MILEAGE", ftInteger);
    FDMTSiteHazardsPO_ID = hazard("PO_ID", ftInteger);
    FDMTSiteHazardsSEVERITY = hazard("SEVERITY", ftInteger);
    // The filter text is set before filtering is switched on. Once it is on, only rows whose
    // `REC_TYPE` is 'L' are visible.
    FDMTSiteHazards->SetFilter(QStringLiteral("REC_TYPE = 'L'"));
    FDMTSiteHazards->SetFiltered(true);
    EMSFDClientSiteHazards = newClient("EMSFDClientSiteHazards", FDSASiteHazards, "Capture/PostHazards");

    FDSATGCNo = schema("FDSATGCNo");
    FDMTTGCNo = newTable("FDMTTGCNo", FDTATGCNo, "FDTATGCNo", "FDMTTGCNo", FDSATGCNo);
    FDMTTGCNo->AddField(N("ENG_JOBS_HDR_ID"), ftInteger);
    FDMTTGCNo->AddField(N("TGC_NO"), ftString, 10);
    FDMTTGCNo->AddField(N("ADDRESS_1"), ftString, 50);
    FDMTTGCNo->AddField(N("CITY"), ftString, 50);
    FDMTTGCNo->AddField(N("PROVINCE"), ftString, 50);
    FDMTTGCNo->AddField(N("LATITUDE"), ftFloat);
    FDMTTGCNo->AddField(N("LONGITUDE"), ftFloat);
    // An empty filter lets every row through.
    FDMTTGCNo->SetFiltered(true);
    EMSFDClientTGCNo = newClient("EMSFDClientTGCNo", FDSATGCNo, "TGC/GetTGC");

    FDSATGCAttachments = schema("FDSATGCAttachments");
    FDMTTGCAttachments = newTable("FDMTTGCAttachments", FDTATGCAttachments, "FDTATGCAttachments",
                                  "FDMTTGCAttachments", FDSATGCAttachments);
    FDMTTGCAttachments->AddField(N("DESCRIPTION"), ftString, 255);
    FDMTTGCAttachments->AddField(N("COMMAND"), ftString, 255);
    EMSFDClientTGCAttachments =
        newClient("EMSFDClientTGCAttachments", FDSATGCAttachments, "Capture/GetTGCAttach");

    FDSAFAAttach = schema("FDSAFAAttach");
    FDMTFAAttach = newTable("FDMTFAAttach", FDTAFAAttach, "FDTAFAAttach", "FDMTFAAttach", FDSAFAAttach);
    FDMTFAAttach->AddField(N("FA_HDR_ID"), ftInteger);
    FDMTFAAttach->AddField(N("DESCRIPTION"), ftString, 100);
    FDMTFAAttach->AddField(N("COMMAND"), ftString, 512);
    EMSFDClientFAAttach = newClient("EMSFDClientFAAttach", FDSAFAAttach, "Capture/GetFAAttachments");

    FDSAInspections = schema("FDSAInspections");
    FDMTInspections =
        newTable("FDMTInspections", FDTAInspections, "FDTAInspections", "FDMTInspections", FDSAInspections);
    FDMTInspections->AddField(N("FA_HDR_ID"), ftInteger);
    FDMTInspections->AddField(N("SO_SITE_HAZARD_HDR_ID"), ftInteger);
    FDMTInspections->AddField(N("DATE_SAVED"), ftTimeStamp);
    FDMTInspections->AddField(N("ODOMETER_READING"), ftInteger);
    // Only this inspections field is calculated, and its pointer is kept. Its value is written by
    // `FDMTInspectionsCalcFields`, not loaded.
    FDMTInspectionsDescription = &FDMTInspections->AddField(N("Description"), ftString, 50, fkCalculated);
    // Captures `this`, so the handler forwards each record's calculation to the member method of
    // this module.
    FDMTInspections->OnCalcFields = [this](TFDMemTable* t) { FDMTInspectionsCalcFields(t); };
    EMSFDClientInspections = newClient("EMSFDClientInspections", FDSAInspections, "Capture/GetFAInspections");

    FDSAPODetail = schema("FDSAPODetail");
    FDMTPODetail = newTable("FDMTPODetail", FDTAPODetail, "FDTAPODetail", "FDMTPODetail", FDSAPODetail);
    FDMTPODetail->AddField(N("PART_NO_DESC"), ftString, 100);
    FDMTPODetail->AddField(N("UOM"), ftString, 6);
    // Only `QTY_ORDERED` gets the "0.00" display format, so 3 shows as "3.00". `QTY_REC_TODATE`,
    // the other BCD field, keeps the default.
    FDMTPODetail->AddField(N("QTY_ORDERED"), ftBCD).SetDisplayFormat(QStringLiteral("0.00"));
    FDMTPODetail->AddField(N("QTY_REC_TODATE"), ftBCD);
    FDMTPODetail->AddField(N("QTY_RTN_TODATE"), ftFloat);
    FDMTPODetail->AddField(N("UPC"), ftString, 255);
    FDMTPODetail->AddField(N("QTY_OS"), ftFloat);
    // As with `FDMTTGCNo`, no filter text is set, so switching filtering on lets every row
    // through.
    FDMTPODetail->SetFiltered(true);
    EMSFDClientPODetail = newClient("EMSFDClientPODetail", FDSAPODetail, "Capture/GetPODetail");

    FDSAImages = schema("FDSAImages");
    FDMTImages = newTable("FDMTImages", FDTAImages, "FDTAImages", "FDMTImages", FDSAImages);
    FDMTImages->AddField(N("Image"), ftBlob);
    // No filter text here either, so every image row stays visible.
    FDMTImages->SetFiltered(true);
    EMSFDClientImages = newClient("EMSFDClientImages", FDSAImages, "Capture/GetImage");

    // Passing true adds an empty "FileName" parameter for the image and report endpoints.
    // `BackendEndpoint1` is created without one.
    BackendEndpointGetImage = newEndpoint("BackendEndpointGetImage", "Capture/GetImage", true);
    BackendEndpointGetReport = newEndpoint("BackendEndpointGetReport", "Reporting/GetReport", true);
    BackendEndpoint1 = newEndpoint("BackendEndpoint1", "Capture/GetTGCAttach", false);

    // Set last, once every component exists.
    FInstanceOwner = true;
}

// Runs for each record through `OnCalcFields`. It reads `DATE_SAVED` and `ODOMETER_READING` and
// writes one string into the calculated `Description`.
void TdmCaptureClient::FDMTInspectionsCalcFields(TFDMemTable* DataSet)
{
    // A null date shows as the zero date of the old run-time: 30 December 1899, midnight.
    const TField& saved = DataSet->FieldByName(QStringLiteral("DATE_SAVED"));
    // A non-null date is read as it is stored. A null date takes the fixed fallback instead of
    // failing.
    const QDateTime when = saved.IsNull() ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)) : saved.AsDateTime();
    // A default-constructed QLocale follows the application's default locale, so the day and month
    // names and the AM/PM markers change with it.
    const QLocale locale;
    // "hh" with an AM/PM marker is the 12-hour clock.
    const QString date = locale.toString(when, QStringLiteral("ddd. MMMM d/yyyy, hh:mm AP"));
    // The reading is appended with `QString::number`, so it has no digit grouping: 120345 gives
    // "…; Mileage: 120345".
    const int reading = DataSet->FieldByName(QStringLiteral("ODOMETER_READING")).AsInteger();
    // Writes through `SetAsString`, so the whole text is stored in the 50-character calculated
    // field.
    DataSet->FieldByName(QStringLiteral("Description"))
        .SetAsString(date + QStringLiteral("; Mileage: ") + QString::number(reading));
}
