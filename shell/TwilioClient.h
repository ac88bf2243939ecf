#pragma once
// Clients of the outside text-message service: form posts with the account's credentials, the
// reply parsed as JSON. Nothing in the client constructs them or calls SendSMS; the main form's
// SpeedButton1Click is a test action that no control runs.
#include "JSON.h"
#include "net/NetHTTPClient.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct TTwilioClientResponse
{
    bool Success = false;                   // status 200 to 299 and a body that is JSON
    std::optional<TJSONValue> ResponseData; // the parsed body; empty when it is not JSON
    IHTTPResponse HTTPResponse;             // status, status text, headers and body
};

struct TMyClientResponse
{
    bool Success = false;
    std::optional<TJSONValue> ResponseData;
    IHTTPResponse HTTPResponse;
};

// What the service's two clients share: the account, whose credentials answer the server's challenge,
// and the HTTP client that posts their forms.
class TTwilioAccountClient
{
public:
    virtual ~TTwilioAccountClient();
    TTwilioAccountClient(const TTwilioAccountClient&) = delete;
    TTwilioAccountClient& operator=(const TTwilioAccountClient&) = delete;

    // Answers a challenge of the server with the account's credentials; any other target (a proxy)
    // is left unanswered.
    virtual void AuthEvent(QObject* Sender, TAuthTargetType AnAuthTarget, const QString& ARealm,
                           const QString& AURL, QString& AUserName, QString& APassword, bool& AbortAuth,
                           TAuthPersistenceType& Persistence);

protected:
    // An empty AccountSid means the user name is the account.
    TTwilioAccountClient(const QString& UserName, const QString& Password, const QString& AccountSid);
    TNetHTTPRequest& Request() { return *FRequest; }

    QString FUserName;
    QString FPassword;
    QString FAccountSid;

private:
    std::unique_ptr<TNetHTTPClient> FHttpClient;
    std::unique_ptr<TNetHTTPRequest> FRequest; // declared last so that it goes first
};

class TTwilioClient : public TTwilioAccountClient
{
public:
    // The service's own domain; Post puts its domain argument in front ("api" + "." + this).
    static const char* const ServiceDomain;

    TTwilioClient(const QString& UserName, const QString& Password, const QString& AccountSid);

    // "https://" + domain + "." + ServiceDomain + "/" + version + prefix + "/" + resource + ".json",
    // every "{sid}" (in any case) replaced by the account identifier.
    QString ResourceAddress(const QString& resource, const QString& domain, const QString& version,
                            const QString& prefix) const;
    // Posts params (one "name=value" form field a line) to ResourceAddress. Transport failures raise.
    TTwilioClientResponse Post(const QString& resource, const QStringList& params, const QString& domain,
                               const QString& version, const QString& prefix);
};

// TTwilioClient's twin that takes the whole address as its resource.
class TMyClient : public TTwilioAccountClient
{
public:
    TMyClient(const QString& UserName, const QString& Password, const QString& AccountSid);

    // Posts params to resource as it is; domain, version and prefix are not used.
    TMyClientResponse Post(const QString& resource, const QStringList& params, const QString& domain,
                           const QString& version, const QString& prefix);
};

// Sends one text message: a form post of From, To and Body to AccountsURL + "/" + the account +
// "/Messages.json", answering the server's challenge with the account and token. The service's
// answer is not reported; transport failures raise.
void SendSMS(const QString& AccountsURL, const QString& AccountSid, const QString& AuthToken,
             const QString& From, const QString& To, const QString& Body);
