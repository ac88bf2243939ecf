#pragma once
// The client's one connection to the application server: provider, session, and the signed-in
// user's row.
#include "data/FDMemTable.h"
#include "net/EMSClient.h"

#include <QObject>

class TdmSecurityClient : public QObject
{
    Q_OBJECT
public:
    explicit TdmSecurityClient(QObject* Owner = nullptr);

    // A dataset client that speaks for this session (its provider and authentication), owned by owner.
    TEMSFireDACClient* NewSessionClient(QObject* owner, const QString& name, TFDSchemaAdapter* schema,
                                        const QString& resource) const;

    TEMSProvider* EMSProvider;
    TBackendAuth* BackendAuth;
    TFDSchemaAdapter* FDSASecurity;
    TFDTableAdapter* FDTASecurity;
    TFDMemTable* FDMTSecurity;
    TEMSFireDACClient* EMSFDClientSecurity;

    // The security row's persistent fields.
    TField* FDMTSecurityUSER_LOGIN_ID;
    TField* FDMTSecurityNAME;
    TField* FDMTSecurityUSERPASSWORD;
    TField* FDMTSecurityDEPARTMENT_ID;
    TField* FDMTSecurityFULL_NAME;
    TField* FDMTSecurityLATITUDE;
    TField* FDMTSecurityLONGITUDE;
    TField* FDMTSecurityTimeClockAccess;
    TField* FDMTSecurityTimeClockAdmin;
    TField* FDMTSecurityEMS_USER;
    TField* FDMTSecurityMobileDeviceType;
    TField* FDMTSecurityMobileDeviceName;
    TField* FDMTSecurityMobileDeviceID;
    TField* FDMTSecurityEMS_USER_ID;
    TField* FDMTSecurityAppVersion;
    TField* FDMTSecurityCompanyEMSID;
    TField* FDMTSecurityCompanyBaseURL;

    void DataModuleCreate(QObject* Sender);
    QString Username() const { return FUsername; }
    void SetUsername(const QString& value) { FUsername = value; }

private:
    bool FInstanceOwner = false;
    QString FUsername;
};

extern TdmSecurityClient* dmSecurityClient;
