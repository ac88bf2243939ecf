#include "TwilioClient.h"

#include <QUrl>

const char* const TTwilioClient::ServiceDomain = "twilio.com";

namespace {

// The account identifier is one path segment, whatever a setting holds.
QString pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

template <typename TResponse>
TResponse postForm(TNetHTTPRequest& request, const QString& address, const QStringList& params)
{
    TResponse result;
    result.HTTPResponse = request.Post(address, params);
    result.ResponseData = ParseJSONValue(result.HTTPResponse->ContentAsString());
    const int status = result.HTTPResponse->StatusCode();
    result.Success = status >= 200 && status <= 299 && result.ResponseData.has_value();
    return result;
}

template <typename TClient>
void bindClient(TClient* self, std::unique_ptr<TNetHTTPClient>& client,
                std::unique_ptr<TNetHTTPRequest>& request)
{
    client = std::make_unique<TNetHTTPClient>();
    client->SetOnAuthEvent([self](QObject* sender, TAuthTargetType target, const QString& realm,
                                  const QString& url, QString& user, QString& password, bool& abort,
                                  TAuthPersistenceType& persistence) {
        self->AuthEvent(sender, target, realm, url, user, password, abort, persistence);
    });
    request = std::make_unique<TNetHTTPRequest>();
    request->SetClient(client.get());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TTwilioClient

TTwilioClient::TTwilioClient(const QString& UserName, const QString& Password, const QString& AccountSid)
    : FUserName(UserName), FPassword(Password), FAccountSid(AccountSid.isEmpty() ? UserName : AccountSid)
{
    bindClient(this, FHttpClient, FRequest);
}

TTwilioClient::~TTwilioClient() = default;

void TTwilioClient::AuthEvent(QObject*, TAuthTargetType AnAuthTarget, const QString&, const QString&,
                              QString& AUserName, QString& APassword, bool&, TAuthPersistenceType&)
{
    if (AnAuthTarget != TAuthTargetType::Server) return;
    AUserName = FUserName;
    APassword = FPassword;
}

QString TTwilioClient::ResourceAddress(const QString& resource, const QString& domain, const QString& version,
                                       const QString& prefix) const
{
    QString address = QStringLiteral("https://") + domain + QLatin1Char('.') + QLatin1String(ServiceDomain) +
                      QLatin1Char('/') + version + prefix + QLatin1Char('/') + resource +
                      QStringLiteral(".json");
    address.replace(QStringLiteral("{sid}"), pathSegment(FAccountSid), Qt::CaseInsensitive);
    return address;
}

TTwilioClientResponse TTwilioClient::Post(const QString& resource, const QStringList& params,
                                          const QString& domain, const QString& version,
                                          const QString& prefix)
{
    return postForm<TTwilioClientResponse>(*FRequest, ResourceAddress(resource, domain, version, prefix),
                                           params);
}

// ---------------------------------------------------------------------------------------------------------------
// TMyClient

TMyClient::TMyClient(const QString& UserName, const QString& Password, const QString& AccountSid)
    : FUserName(UserName), FPassword(Password), FAccountSid(AccountSid.isEmpty() ? UserName : AccountSid)
{
    bindClient(this, FHttpClient, FRequest);
}

// Frees its components like its twin does.
TMyClient::~TMyClient() = default;

void TMyClient::AuthEvent(QObject*, TAuthTargetType AnAuthTarget, const QString&, const QString&,
                          QString& AUserName, QString& APassword, bool&, TAuthPersistenceType&)
{
    if (AnAuthTarget != TAuthTargetType::Server) return;
    AUserName = FUserName;
    APassword = FPassword;
}

TMyClientResponse TMyClient::Post(const QString& resource, const QStringList& params, const QString&,
                                  const QString&, const QString&)
{
    return postForm<TMyClientResponse>(*FRequest, resource, params);
}

// ---------------------------------------------------------------------------------------------------------------

void SendSMS(const QString& AccountsURL, const QString& AccountSid, const QString& AuthToken,
             const QString& From, const QString& To, const QString& Body)
{
    // On the stack, so it goes when a transport failure leaves here too.
    TNetHTTPClient client;
    client.CredentialsStorage().AddCredential(
        {TAuthTargetType::Server, QString(), QString(), AccountSid, AuthToken});
    const QStringList form{QStringLiteral("From=") + From, QStringLiteral("To=") + To,
                           QStringLiteral("Body=") + Body};
    client.Post(AccountsURL + QLatin1Char('/') + pathSegment(AccountSid) + QStringLiteral("/Messages.json"),
                form);
}
