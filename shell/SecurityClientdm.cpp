/*
 * Builds the data module that holds the client's session with the application server: a provider,
 * a BackendAuth set to session authentication, and a cached in-memory security table. The table is
 * wired through a schema adapter and a table adapter to a dataset client on the Security/Login
 * resource. The constructor wires these parts, adds the security row's fields and then runs
 * DataModuleCreate to set the provider's base path. NewSessionClient gives other units further
 * dataset clients that share this provider and this authentication.
 */
#include "SecurityClientdm.h"

// Created by ProgramMain before the main form, so it stays null until then.
TdmSecurityClient* dmSecurityClient = nullptr;

TdmSecurityClient::TdmSecurityClient(QObject* Owner)
    : QObject(Owner), EMSProvider(new TEMSProvider(this)), BackendAuth(new TBackendAuth(this)),
      FDSASecurity(new TFDSchemaAdapter(this)), FDTASecurity(new TFDTableAdapter(this)),
      FDMTSecurity(new TFDMemTable(this)), EMSFDClientSecurity(new TEMSFireDACClient(this))
{
    setObjectName(QStringLiteral("dmSecurityClient"));
    EMSProvider->setObjectName(QStringLiteral("EMSProvider"));
    EMSProvider->SetApiVersion(QStringLiteral("1"));
    BackendAuth->setObjectName(QStringLiteral("BackendAuth"));
    BackendAuth->SetProvider(EMSProvider);
    BackendAuth->SetLoginPrompt(false);
    BackendAuth->SetAuthentication(TBackendAuthentication::Session);
    BackendAuth->SetDefaultAuthentication(TBackendAuthentication::Application);

    FDSASecurity->setObjectName(QStringLiteral("FDSASecurity"));
    FDTASecurity->setObjectName(QStringLiteral("FDTASecurity"));
    // The table adapter names its table FDMTSecurity, the same as the memory table's object name
    // set below.
    FDTASecurity->SetSchemaAdapter(FDSASecurity);
    FDTASecurity->SetDatSTableName(QStringLiteral("FDMTSecurity"));
    FDMTSecurity->setObjectName(QStringLiteral("FDMTSecurity"));
    FDMTSecurity->SetCachedUpdates(true);

    // Each call adds a field to FDMTSecurity and returns its address. size is the string length
    // and stays 0 for the other types.
    const auto field = [this](const char* name, TFieldType type, int size = 0) {
        return &FDMTSecurity->AddField(QString::fromLatin1(name), type, size);
    };
    FDMTSecurityUSER_LOGIN_ID = field("USER_LOGIN_ID", ftInteger);
    FDMTSecurityNAME = field("NAME", ftString, 10);
    FDMTSecurityUSERPASSWORD = field("USERPASSWORD", ftString, 10);
    FDMTSecurityDEPARTMENT_ID = field("DEPARTMENT_ID", ftInteger);
    FDMTSecurityFULL_NAME = field("FULL_NAME", ftString, 20);
    FDMTSecurityLATITUDE = field("LATITUDE", ftFloat);
    FDMTSecurityLONGITUDE = field("LONGITUDE", ftFloat);
    FDMTSecurityTimeClockAccess = field("TimeClockAccess", ftString, 1);
    FDMTSecurityTimeClockAdmin = field("TimeClockAdmin", ftString, 1);
    FDMTSecurityEMS_USER = field("EMS_USER", ftBoolean);
    FDMTSecurityMobileDeviceType = field("MobileDeviceType", ftInteger);
    FDMTSecurityMobileDeviceName = field("MobileDeviceName", ftString, 50);
    FDMTSecurityMobileDeviceID = field("MobileDeviceID", ftString, 50);
    FDMTSecurityEMS_USER_ID = field("EMS_USER_ID", ftString, 255);
    FDMTSecurityAppVersion = field("AppVersion", ftString, 255);
    FDMTSecurityCompanyEMSID = field("CompanyEMSID", ftString, 255);
    FDMTSecurityCompanyBaseURL = field("CompanyBaseURL", ftString, 255);
    FDMTSecurity->SetAdapter(FDTASecurity);

    EMSFDClientSecurity->setObjectName(QStringLiteral("EMSFDClientSecurity"));
    EMSFDClientSecurity->SetProvider(EMSProvider);
    EMSFDClientSecurity->SetAuth(BackendAuth);
    EMSFDClientSecurity->SetSchemaAdapter(FDSASecurity);
    // The security table is read and written through the Security/Login resource, inside this
    // module's session.
    EMSFDClientSecurity->SetResource(QStringLiteral("Security/Login"));

    // Runs only after every component exists, because DataModuleCreate uses EMSProvider.
    DataModuleCreate(this);
    FInstanceOwner = true;
}

void TdmSecurityClient::DataModuleCreate(QObject*)
{
    // Every request of this provider, including those of the session clients, goes under this
    // path.
    EMSProvider->SetURLBasePath(QStringLiteral("RADServer11/EMSServer.dll"));
}

// The returned client belongs to owner; this module keeps no pointer to it.
TEMSFireDACClient* TdmSecurityClient::NewSessionClient(QObject* owner, const QString& name,
                                                       TFDSchemaAdapter* schema,
                                                       const QString& resource) const
{
    auto* client = new TEMSFireDACClient(owner);
    client->setObjectName(name);
    client->SetProvider(EMSProvider);
    client->SetAuth(BackendAuth);
    client->SetSchemaAdapter(schema);
    client->SetResource(resource);
    return client;
}
