/*
 * Builds the door-shop data module in code. It holds memory tables for the schedule, statuses,
 * resources, two kinds of order line and shipping tags, each paired with a schema adapter and a
 * session client for one server resource. The schedule table is the master of both line tables; a
 * filter on Additional splits the two kinds of line, and both share a calculated Specifications
 * text. Comment edits on the configurator lines are flagged before each post. SaveComments keeps
 * them per line id, and ReapplySavedComments writes them back after a reload while silencing the
 * edit notice.
 */
#include "DoorShopClientdm.h"

#include "BrindleClient.h"
#include "SecurityClientdm.h"

TdmDoorShopClient* dmDoorShopClient = nullptr;

namespace {
// Field and object names here are plain ASCII literals, read as Latin-1.
QString N(const char* s)
{
    return QString::fromLatin1(s);
}

// Fields are added in list order; size 0 stands for types that take no size.
void fields(TFDMemTable* t, std::initializer_list<std::tuple<const char*, TFieldType, int>> list)
{
    for (const auto& [name, type, size] : list)
        t->AddField(N(name), type, size);
}
} // namespace

// The schema adapter is made here and owned by this module; NewAdaptedTable returns the table and
// fills adapter through the reference.
TFDMemTable* TdmDoorShopClient::newTable(const char* name, TFDSchemaAdapter*& schema, const char* schemaName,
                                         TFDTableAdapter*& adapter, const char* adapterName,
                                         const char* designTableName)
{
    schema = new TFDSchemaAdapter(this);
    schema->setObjectName(N(schemaName));
    return NewAdaptedTable(this, N(name), schema, adapter, N(adapterName), N(designTableName));
}

// Needs dmSecurityClient to exist already; each client is bound to the given schema adapter and
// server resource.
TEMSFireDACClient* TdmDoorShopClient::newClient(const char* name, TFDSchemaAdapter* schema,
                                                const char* resource)
{
    return dmSecurityClient->NewSessionClient(this, N(name), schema, N(resource));
}

// Both line tables get the same columns in the same order; only withFlags adds the two Updated
// columns that FDMTConfiguratorBeforePost writes.
void TdmDoorShopClient::addLineFields(TFDMemTable* t, bool withFlags)
{
    fields(t,
           {{"SO_ID", ftInteger, 0},          {"LHQty", ftInteger, 0},       {"Size", ftString, 10},
            {"RHQty", ftInteger, 0},          {"SlabQty", ftInteger, 0},     {"DDQty", ftInteger, 0},
            {"Hinges", ftString, 30},         {"Finish", ftString, 30},      {"Jamb", ftString, 30},
            {"DoorStop", ftString, 30},       {"Drilling", ftString, 30},    {"Height", ftString, 30},
            {"DOUBLE_DOOR", ftBoolean, 0},    {"FRENCH_DOOR", ftBoolean, 0}, {"HdrComment", ftMemo, 0},
            {"DetailComment", ftMemo, 0},     {"Salesperson", ftString, 50}, {"DEFAULT_JAMB", ftBoolean, 0},
            {"FB_RC_QUANTITY", ftInteger, 0}, {"FBRCMC", ftString, 30},      {"NoOfDoors", ftInteger, 0}});
    // Calculated, and filled by FDMTConfiguratorCalcFields.
    t->AddField(N("Specifications"), ftString, 512, fkCalculated);
    fields(t, {{"ClassDesc", ftString, 255},
               {"Buyin", ftBoolean, 0},
               {"DrillHeight", ftString, 20},
               {"DrillBackSet", ftString, 20},
               {"BFQty", ftInteger, 0},
               {"Additional", ftBoolean, 0},
               {"CONFIGURATOR_HDR_ID", ftInteger, 0},
               {"CONFIGURATOR_DETAIL_ID", ftInteger, 0}});
    if (withFlags) fields(t, {{"HdrCommentUpdated", ftBoolean, 0}, {"DetailCommentUpdated", ftBoolean, 0}});
}

TdmDoorShopClient::TdmDoorShopClient(QObject* Owner) : QObject(Owner)
{
    setObjectName(QStringLiteral("dmDoorShopClient"));

    // The capture client shares the security module's provider and authentication, so like
    // newClient it needs dmSecurityClient first.
    EMSFDClientCapture = new TEMSFireDACClient(this);
    EMSFDClientCapture->setObjectName(QStringLiteral("EMSFDClientCapture"));
    EMSFDClientCapture->SetProvider(dmSecurityClient->EMSProvider);
    EMSFDClientCapture->SetAuth(dmSecurityClient->BackendAuth);

    FDMTDoorShop =
        newTable("FDMTDoorShop", FDSADoorShop, "FDSADoorShop", FDTADoorShop, "FDTADoorShop", "FDMTDoorShop");
    fields(FDMTDoorShop, {{"SO_ID", ftInteger, 0},
                          {"STATUS", ftString, 1},
                          {"JOB_SCHEDULE_ID", ftInteger, 0},
                          {"SUBJECT", ftString, 100},
                          {"COLOR", ftInteger, 0},
                          {"NUMBER_OF_DOORS", ftInteger, 0},
                          {"SO_NO", ftInteger, 0},
                          {"SoStatus", ftString, 10},
                          {"HOLD", ftString, 1},
                          {"TGC_NO", ftString, 10},
                          {"EXP_SHIP_DATE", ftTimeStamp, 0},
                          {"SCHEDULE_DATE", ftTimeStamp, 0},
                          {"SalesPerson", ftString, 25},
                          {"PONO", ftString, 30},
                          {"InProgress", ftInteger, 0},
                          {"RESOURCE_ID", ftInteger, 0},
                          {"JobStarts", ftInteger, 0},
                          {"StartingResourceID", ftInteger, 0},
                          {"EndingResourceID", ftInteger, 0},
                          {"COMMENT", ftMemo, 0},
                          {"JobStarted", ftInteger, 0}});
    FDMTDoorShop->FieldByName(QStringLiteral("SCHEDULE_DATE")).SetDisplayWidth(10);
    FDMTDoorShop->SetFiltered(true);
    // Schedule rows are kept in order of schedule date, then order number.
    FDMTDoorShop->SetIndexFieldNames(QStringLiteral("SCHEDULE_DATE;SO_NO"));
    EMSFDClientDoorShop = newClient("EMSFDClientDoorShop", FDSADoorShop, "DoorShop/GetDoorShop");
    dsDoorShop = new TDataSource(this);
    dsDoorShop->setObjectName(QStringLiteral("dsDoorShop"));
    // dsDoorShop is the master source of both line tables below; moving along the schedule changes
    // which lines they show.
    dsDoorShop->SetDataSet(FDMTDoorShop);

    FDMTStatuses =
        newTable("FDMTStatuses", FDSAStatuses, "FDSAStatuses", FDTAStatuses, "FDTAStatuses", "FDMTStatuses");
    fields(FDMTStatuses, {{"STATUS_CNTL_ID", ftInteger, 0},
                          {"STATUS_CNTL_CODE", ftString, 10},
                          {"DESCRIPTION", ftString, 30},
                          {"COLOR", ftInteger, 0},
                          {"FONT_COLOR", ftInteger, 0}});
    FDMTStatuses->FieldByName(QStringLiteral("STATUS_CNTL_CODE")).SetDisplayWidth(10);
    FDMTStatuses->SetFiltered(true);
    EMSFDClientStatuses = newClient("EMSFDClientStatuses", FDSAStatuses, "DoorShop/GetStatuses");

    FDMTResources = newTable("FDMTResources", FDSAResources, "FDSAResources", FDTAResources, "FDTAResources",
                             "FDMTResources");
    fields(FDMTResources, {{"DESCRIPTION", ftString, 30},
                           {"RESOURCE_TYPE_ID", ftInteger, 0},
                           {"RESOURCE_ID", ftInteger, 0},
                           {"COLOR", ftInteger, 0},
                           {"ALPHA_COLOR", ftLargeint, 0}});
    FDMTResources->SetFiltered(true);
    EMSFDClientResources = newClient("EMSFDClientResources", FDSAResources, "DoorShop/GetResources");

    // Both line tables show the lines of the schedule's current order, each its own kind.
    FDMTConfigurator = newTable("FDMTConfigurator", FDSAConfigurator, "FDSAConfigurator", FDTAConfigurator,
                                "FDTAConfigurator", "FDMTConfigurator");
    addLineFields(FDMTConfigurator, true);
    // Reads the same design table as FDMTConfigurator, and its client reads the same server
    // resource; only the filter below tells the two apart.
    FDMTAdditional = newTable("FDMTAdditional", FDSAAdditional, "FDSAAdditional", FDTAAdditional,
                              "FDTAAdditional", "FDMTConfigurator");
    addLineFields(FDMTAdditional, false);
    for (TFDMemTable* t : {FDMTConfigurator, FDMTAdditional}) {
        // Rows with Additional=0 go to the configurator table and rows with Additional=1 to the
        // additional table.
        t->SetFilter(t == FDMTConfigurator ? QStringLiteral("Additional=0") : QStringLiteral("Additional=1"));
        t->SetFiltered(true);
        // SO_ID leads the index, matching the master field SO_ID set below.
        t->SetIndexFieldNames(QStringLiteral("SO_ID;Buyin;Height;Size"));
        t->SetMasterSource(dsDoorShop);
        t->SetMasterFields(QStringLiteral("SO_ID"));
        // TotalDoors sums NoOfDoors over the table's rows.
        t->AddAggregate(QStringLiteral("TotalDoors"), QStringLiteral("sum(NoOfDoors)"), true);
        t->SetAggregatesActive(true);
        t->OnCalcFields = [this](TFDMemTable* d) { FDMTConfiguratorCalcFields(d); };
    }
    EMSFDClientConfigurator =
        newClient("EMSFDClientConfigurator", FDSAConfigurator, "DoorShop/GetConfigurator");
    EMSFDClientAdditional = newClient("EMSFDClientAdditional", FDSAAdditional, "DoorShop/GetConfigurator");

    FDMTShippingTags = newTable("FDMTShippingTags", FDSAShippingTags, "FDSAShippingTags", FDTAShippingTags,
                                "FDTAShippingTags", "FDMTConfigurator");
    FDMTShippingTags->SetCachedUpdates(false);
    FDMTShippingTags->AddField(N("Status"), ftString, 20);
    FDMTShippingTags->SetFilter(QStringLiteral("Additional=0"));
    FDMTShippingTags->AddAggregate(QStringLiteral("TotalDoors"), QStringLiteral("sum(NoOfDoors)"), true);
    FDMTShippingTags->OnCalcFields = [this](TFDMemTable* d) { FDMTConfiguratorCalcFields(d); };
    EMSFDShippingTags = newClient("EMSFDShippingTags", FDSAShippingTags, "doorshop/PostShippingTags");

    // The comment-flag and edit-notice handlers are connected only to these two tables, not to
    // FDMTAdditional.
    for (TFDMemTable* t : {FDMTConfigurator, FDMTShippingTags}) {
        connect(t, &TFDMemTable::BeforePost, this, &TdmDoorShopClient::FDMTConfiguratorBeforePost);
        connect(t, &TFDMemTable::AfterEdit, this, &TdmDoorShopClient::FDMTConfiguratorAfterEdit);
    }
    FInstanceOwner = true;
}

void TdmDoorShopClient::FDMTConfiguratorCalcFields(TFDMemTable* DataSet)
{
    const auto text = [DataSet](const char* name) { return DataSet->FieldByName(N(name)).AsString(); };
    QString spec = text("ClassDesc") + QStringLiteral("; ");
    if (DataSet->FieldByName(QStringLiteral("FRENCH_DOOR")).AsBoolean())
        spec += QStringLiteral("French Door: ");
    else if (!DataSet->FieldByName(QStringLiteral("Buyin")).AsBoolean())
        // A bought-in door comes drilled: the shop's drilling is left out.
        spec += text("DrillHeight") + QLatin1Char('@') + text("DrillBackSet") + QStringLiteral("; ");
    DataSet->FieldByName(QStringLiteral("Specifications")).SetAsString(spec);
}

void TdmDoorShopClient::FDMTConfiguratorBeforePost(TFDMemTable* DataSet)
{
    for (const char* name : {"HdrComment", "DetailComment"}) {
        const TField& comment = DataSet->FieldByName(N(name));
        const QVariant old = comment.OldValue();
        // A comment that was null when loaded counts as changed, whatever the text is now.
        const bool changed = old.isNull() || comment.AsString() != FDValue::ToText(old);
        // Sets HdrCommentUpdated or DetailCommentUpdated. Loaded "Rush" and posted "Rush" gives
        // false; loaded null and posted "" gives true.
        DataSet->FieldByName(N(name) + QStringLiteral("Updated")).SetAsBoolean(changed);
    }
}

void TdmDoorShopClient::FDMTConfiguratorAfterEdit(TFDMemTable*)
{
    // FReapplying keeps ReapplySavedComments' own edits from counting as user changes; with no
    // main form nobody is told.
    if (frmBrindleClient && !FReapplying) frmBrindleClient->SetCommentChange(true);
}

namespace {
const char* const CommentFields[] = {"HdrComment", "DetailComment"};
const QString LineKey = QStringLiteral("CONFIGURATOR_DETAIL_ID");
} // namespace

void TdmDoorShopClient::SaveComments()
{
    TFDMemTable* lines = FDMTConfigurator;
    // An inactive or empty table leaves the saved comments as they are.
    if (!lines->Active() || lines->IsEmpty()) return;
    // Ends any edit in progress first, so UpdateStatus and Value below see the row as posted.
    lines->CheckBrowseMode();
    // The current row is restored after the walk; a value below 1 is not restored.
    const int at = lines->RecNo();
    for (int row = 1; row <= lines->RecordCount(); ++row) {
        lines->SetRecNo(row);
        const TField& key = lines->FieldByName(LineKey);
        // A line without its id could not be found again after a load.
        if (lines->UpdateStatus() != usModified || key.IsNull()) continue;
        // operator[] makes an empty entry for a new id; it is dropped again below if neither
        // comment differs from the loaded text.
        QHash<QString, QVariant>& saved = FSavedComments[key.AsLargeInt()];
        for (const char* name : CommentFields) {
            const TField& comment = lines->FieldByName(N(name));
            if (FDValue::Same(comment.Value(), comment.OldValue()))
                saved.remove(N(name)); // edited back to the server's text
            else
                saved.insert(N(name), comment.Value());
        }
        if (saved.isEmpty()) FSavedComments.remove(key.AsLargeInt());
    }
    if (at >= 1) lines->SetRecNo(at);
}

void TdmDoorShopClient::ReapplySavedComments()
{
    TFDMemTable* lines = FDMTConfigurator;
    // Nothing happens before a load or when nothing is saved; the saved entries are kept after
    // reapplying, for the next reload.
    if (!lines->Active() || FSavedComments.isEmpty()) return;
    FReapplying = true;
    try {
        for (auto it = FSavedComments.cbegin(); it != FSavedComments.cend(); ++it) {
            const QHash<QString, QVariant>& saved = it.value();
            // Only values that differ from the row's current ones are written, so a row already
            // showing the saved text is not changed.
            lines->EditStoredRow(LineKey, it.key(), [lines, &saved] {
                for (auto c = saved.cbegin(); c != saved.cend(); ++c) {
                    TField& comment = lines->FieldByName(c.key());
                    if (!FDValue::Same(comment.Value(), c.value())) comment.SetValue(c.value());
                }
            });
        }
    } catch (...) {
        // The flag is cleared on any exception before it is rethrown, so later user edits still
        // reach the main form.
        FReapplying = false;
        throw;
    }
    FReapplying = false;
}
