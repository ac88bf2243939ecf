/*
 * Posts forms to a text-message service and parses the reply as JSON. TTwilioAccountClient owns an
 * HTTP client and a request bound to it, and answers the server's authentication challenge with
 * the stored user name and password. TTwilioClient builds each address from domain, version,
 * prefix and resource, while TMyClient posts to the resource exactly as given. SendSMS stands
 * apart: it uses its own client on the stack with a stored credential.
 */
#include "TwilioClient.h"

#include "net/HttpTransfer.h"

#include <QUrl>

const char* const TTwilioClient::ServiceDomain = "twilio.com";

namespace {

// Shared by both clients. A reply counts as a success only when the status is 200 to 299 and the
// body parsed; a 404 with a JSON body still fills ResponseData but leaves Success false.
template <typename TResponse>
TResponse postForm(TNetHTTPRequest& request, const QString& address, const QStringList& params)
{
    TResponse result;
    result.HTTPResponse = request.Post(address, params);
    // Parsed whatever the status, so a failing reply still hands its JSON to the caller.
    result.ResponseData = ParseJSONValue(result.HTTPResponse->ContentAsString());
    const int status = result.HTTPResponse->StatusCode();
    result.Success = status >= 200 && status <= 299 && result.ResponseData.has_value();
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TTwilioAccountClient

TTwilioAccountClient::TTwilioAccountClient(const QString& UserName, const QString& Password,
                                           const QString& AccountSid)
    : FUserName(UserName), FPassword(Password), FAccountSid(AccountSid.isEmpty() ? UserName : AccountSid),
      FHttpClient(std::make_unique<TNetHTTPClient>()), FRequest(std::make_unique<TNetHTTPRequest>())
{
    // The challenge goes through the virtual AuthEvent, so a derived class can answer it
    // differently.
    FHttpClient->SetOnAuthEvent([this](QObject* sender, TAuthTargetType target, const QString& realm,
                                       const QString& url, QString& user, QString& password, bool& abort,
                                       TAuthPersistenceType& persistence) {
        AuthEvent(sender, target, realm, url, user, password, abort, persistence);
    });
    // Posts go through Request(), which from here on uses this client and its challenge handler.
    FRequest->SetClient(FHttpClient.get());
}

TTwilioAccountClient::~TTwilioAccountClient() = default;

void TTwilioAccountClient::AuthEvent(QObject*, TAuthTargetType AnAuthTarget, const QString&, const QString&,
                                     QString& AUserName, QString& APassword, bool&, TAuthPersistenceType&)
{
    if (AnAuthTarget != TAuthTargetType::Server) return;
    AUserName = FUserName;
    APassword = FPassword;
}

// ---------------------------------------------------------------------------------------------------------------
// TTwilioClient

TTwilioClient::TTwilioClient(const QString& UserName, const QString& Password, const QString& AccountSid)
    : TTwilioAccountClient(UserName, Password, AccountSid)
{
}

QString TTwilioClient::ResourceAddress(const QString& resource, const QString& domain, const QString& version,
                                       const QString& prefix) const
{
    QString address = QStringLiteral("https://") + domain + QLatin1Char('.') + QLatin1String(ServiceDomain) +
                      QLatin1Char('/') + version + prefix + QLatin1Char('/') + resource +
                      QStringLiteral(".json");
    // The identifier is path-encoded before it goes in, so it cannot add extra path segments or a
    // query.
    address.replace(QStringLiteral("{sid}"), QString::fromLatin1(EncodePathSegment(FAccountSid)),
                    Qt::CaseInsensitive);
    return address;
}

TTwilioClientResponse TTwilioClient::Post(const QString& resource, const QStringList& params,
                                          const QString& domain, const QString& version,
                                          const QString& prefix)
{
    return postForm<TTwilioClientResponse>(Request(), ResourceAddress(resource, domain, version, prefix),
                                           params);
}

// ---------------------------------------------------------------------------------------------------------------
// TMyClient

TMyClient::TMyClient(const QString& UserName, const QString& Password, const QString& AccountSid)
    : TTwilioAccountClient(UserName, Password, AccountSid)
{
}

TMyClientResponse TMyClient::Post(const QString& resource, const QStringList& params, const QString&,
                                  const QString&, const QString&)
{
    // resource has to be a complete address, because no scheme, domain or suffix is added to it.
    return postForm<TMyClientResponse>(Request(), resource, params);
}

// ---------------------------------------------------------------------------------------------------------------

void SendSMS(const QString& AccountsURL, const QString& AccountSid, const QString& AuthToken,
             const QString& From, const QString& To, const QString& Body)
{
    // On the stack, so it goes when a transport failure leaves here too.
    TNetHTTPClient client;
    // A server credential made of the account and the token answers the service's challenge.
    client.CredentialsStorage().AddCredential(
        {TAuthTargetType::Server, QString(), QString(), AccountSid, AuthToken});
    const QStringList form{QStringLiteral("From=") + From, QStringLiteral("To=") + To,
                           QStringLiteral("Body=") + Body};
    // The account identifier is one path segment, whatever a setting holds.
    client.Post(AccountsURL + QLatin1Char('/') + QString::fromLatin1(EncodePathSegment(AccountSid)) +
                    QStringLiteral("/Messages.json"),
                form);
}
