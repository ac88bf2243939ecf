/*
 * Talks to the application server. A provider holds the address and limits, an authenticator signs
 * in and holds the session token, and a dataset client GETs datasets into a schema adapter and
 * POSTs its delta back. Requests go through TEMSRequest::run, which performs one synchronous
 * transfer and turns a transport failure or a status of 300 or more into an exception.
 * EMSSessionRequest adds the API-version header and, for session authentication, the token.
 * Provider and authenticator guard their state with a mutex, and a request works on one copy of
 * the settings taken at its start.
 */
#include "net/EMSClient.h"

#include "SysUtils.h"
#include "data/FDMemTable.h"
#include "net/HttpTransfer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <utility>

// The media type sent in Accept and in the Content-Type of a delta, and required of dataset
// replies.
const char* const TEMSFireDACClient::ContentType = "application/vnd.embarcadero.firedac+json";

namespace {

const QByteArray ApiVersionHeader("X-Embarcadero-Api-Version");
const QByteArray SessionTokenHeader("X-Embarcadero-Session-Token");

using Items = THttpQueryItems;

Items decodeQuery(const QString& query)
{
    Items items;
    for (const QString& part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        // Parts are split on '&' before decoding, so an escaped '&' stays inside its value, and
        // '+' is not turned into a space. For "a=1&&b" the items are (a, 1) and (b, empty).
        items.append({QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8())});
    }
    return items;
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Every backend request names the API version it speaks.
Headers apiHeaders(const TEMSProviderSettings& settings, Headers headers)
{
    const QByteArray version = settings.ApiVersion.toUtf8();
    // An empty ApiVersion sends no version header at all rather than an empty one.
    if (!version.isEmpty()) headers.append({ApiVersionHeader, version});
    return headers;
}

bool isFireDACType(const QByteArray& contentType)
{
    // Only the media type before any ';' counts, trimmed and lower-cased, so a charset parameter
    // or a different letter case still matches.
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    return media == TEMSFireDACClient::ContentType;
}

// Longer texts are cut: a server error may be megabytes, and the user reads a few lines.
constexpr int ShownTextLength = 300;

// The server's error text: description, else error, else the start of the body.
QString httpErrorText(int status, const QByteArray& body, const QByteArray& contentType,
                      const QString& reason)
{
    // An error object is small; a body of megabytes is not parsed just to find out that it is none.
    const QJsonDocument json =
        body.size() <= 16 * 1024 * 1024 ? QJsonDocument::fromJson(body) : QJsonDocument();
    if (json.isObject()) {
        // description wins over error. A member that is missing, not a string or only white space
        // is passed over.
        for (const char* key : {"description", "error"}) {
            const QString text = json.object().value(QLatin1String(key)).toString();
            if (!text.trimmed().isEmpty())
                return ServerReplyText(text.toUtf8(), QByteArray(), ShownTextLength);
        }
    }
    const QString start = ServerReplyText(body, contentType, ShownTextLength).trimmed();
    if (!start.isEmpty()) return start;
    // The reason phrase, and after it the bare status, serve only when the body gives no text.
    if (!reason.isEmpty()) return reason.left(ShownTextLength);
    return QStringLiteral("HTTP error %1").arg(status);
}

QString contentTypeText(const QByteArray& contentType)
{
    // Capped at 100 bytes so that an odd header cannot swell the exception text.
    return QString::fromUtf8(contentType.left(100));
}

} // namespace

// One synchronous request. Texts raised from here never quote the URL: its query may hold a password.
class TEMSRequest
{
public:
    static THttpReply run(const TEMSProviderSettings& settings, const QByteArray& verb, const QUrl& url,
                          const Headers& headers, const QByteArray& body,
                          std::shared_ptr<const THttpBodySource> bodySource = nullptr)
    {
        THttpRequest request;
        request.Verb = verb;
        request.URL = url;
        request.Headers = headers;
        request.Body = body;
        request.BodySource = std::move(bodySource);
        request.Timeout = settings.Timeout;
        request.MaxReplySize = settings.MaxReplySize;
        THttpReply reply = THttpTransfer::Run(request);
        if (reply.Failure != THttpReply::TFailure::None)
            throw ENetHTTPClientException(TransferFailureText(request, reply, QStringLiteral("server")));
        // Redirects count as errors here too, since no reply with a status of 300 or more is
        // returned.
        if (reply.Status >= 300)
            throw EEMSHTTPError(reply.Status,
                                httpErrorText(reply.Status, reply.Body, reply.Header("Content-Type"),
                                              QString::fromUtf8(reply.ReasonPhrase)));
        return reply;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// TEMSProvider

TEMSProvider::TEMSProvider(QObject* owner) : QObject(owner) {}

TEMSProvider::~TEMSProvider() = default;

TEMSProviderSettings TEMSProvider::Settings() const
{
    // A copy is returned under the lock, so a caller gets one consistent set even while another
    // thread changes it.
    QMutexLocker lock(&FLock);
    return FSettings;
}

template <typename Change> void TEMSProvider::change(Change&& apply)
{
    QMutexLocker lock(&FLock);
    apply(FSettings);
    // Every setter passes through here, so after any change a zero or negative Timeout or
    // MaxReplySize is replaced by its default; for example, SetTimeout(0) stores DefaultTimeout.
    if (FSettings.Timeout <= 0) FSettings.Timeout = DefaultTimeout;
    if (FSettings.MaxReplySize <= 0) FSettings.MaxReplySize = DefaultMaxReplySize;
}

void TEMSProvider::SetSettings(TEMSProviderSettings value)
{
    change([&value](TEMSProviderSettings& s) { s = std::move(value); });
}

void TEMSProvider::SetURLProtocol(const QString& value)
{
    change([&value](TEMSProviderSettings& s) { s.URLProtocol = value; });
}

void TEMSProvider::SetURLHost(const QString& value)
{
    change([&value](TEMSProviderSettings& s) { s.URLHost = value; });
}

void TEMSProvider::SetURLPort(int value)
{
    change([value](TEMSProviderSettings& s) { s.URLPort = value; });
}

void TEMSProvider::SetURLBasePath(const QString& value)
{
    change([&value](TEMSProviderSettings& s) { s.URLBasePath = value; });
}

void TEMSProvider::SetApiVersion(const QString& value)
{
    change([&value](TEMSProviderSettings& s) { s.ApiVersion = value; });
}

void TEMSProvider::SetTimeout(int ms)
{
    change([ms](TEMSProviderSettings& s) { s.Timeout = ms; });
}

void TEMSProvider::SetMaxReplySize(qint64 bytes)
{
    change([bytes](TEMSProviderSettings& s) { s.MaxReplySize = bytes; });
}

QUrl TEMSProviderSettings::ResourceURL(const QString& resource) const
{
    const int mark = resource.indexOf(QLatin1Char('?'));
    // Only the first '?' splits the path from the query; later ones belong to the query.
    const QString path = mark < 0 ? resource : resource.left(mark);
    QByteArray encodedPath;
    // Base path and resource are joined and cut on '/', empty parts are dropped and each part is
    // percent-encoded. Base "api/" with "items/a b" gives "/api/items/a%20b", and a '/' can only
    // ever act as a separator.
    for (const QString& part :
         (URLBasePath + QLatin1Char('/') + path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        encodedPath += '/' + QUrl::toPercentEncoding(part);
    QUrl url;
    url.setScheme(URLProtocol);
    url.setHost(URLHost);
    url.setPort(URLPort);
    // The path is passed already encoded, and QUrl reads its %XX sequences as encoding in this
    // mode, whereas DecodedMode would take each '%' literally.
    url.setPath(QString::fromLatin1(encodedPath), QUrl::StrictMode);
    if (mark >= 0) {
        // The resource's own query is decoded and encoded again, so it goes out in the same
        // encoding as added parameters; an empty result leaves the URL without a query.
        const QByteArray query = EncodeQuery(decodeQuery(resource.mid(mark + 1)));
        if (!query.isEmpty()) url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

// ---------------------------------------------------------------------------------------------------------------
// TBackendAuth

TBackendAuth::TBackendAuth(QObject* owner) : QObject(owner) {}

TBackendAuth::~TBackendAuth() = default;

QString TBackendAuth::UserName() const
{
    QMutexLocker lock(&FLock);
    return FUserName;
}

void TBackendAuth::SetUserName(const QString& value)
{
    QMutexLocker lock(&FLock);
    FUserName = value;
}

QString TBackendAuth::Password() const
{
    QMutexLocker lock(&FLock);
    return FPassword;
}

void TBackendAuth::SetPassword(const QString& value)
{
    QMutexLocker lock(&FLock);
    FPassword = value;
}

bool TBackendAuth::LoggedIn() const
{
    QMutexLocker lock(&FLock);
    return !FToken.isEmpty();
}

QString TBackendAuth::LoggedInToken() const
{
    QMutexLocker lock(&FLock);
    return FToken;
}

QString TBackendAuth::LoggedInUserName() const
{
    QMutexLocker lock(&FLock);
    return FLoggedInUserName;
}

QString TBackendAuth::SessionTokenForRequests() const
{
    // Other authentication modes send no token, even while signed in.
    if (Authentication() != TBackendAuthentication::Session) return QString();
    return LoggedInToken();
}

void TBackendAuth::Login()
{
    QString user, password;
    {
        // The old token is dropped first, so a sign-in that throws leaves this object signed out.
        // The credentials are copied so that the network call runs without the lock.
        QMutexLocker lock(&FLock);
        FToken.clear();
        FLoggedInUserName.clear();
        user = FUserName;
        password = FPassword;
    }
    const TEMSProviderSettings settings = EMSRequestSettings(FProvider);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}})
            .toJson(QJsonDocument::Compact);
    const auto result = TEMSRequest::run(
        settings, "POST", settings.ResourceURL(QStringLiteral("users/login")),
        apiHeaders(settings, {{"Content-Type", "application/json"}, {"Accept", "application/json"}}), body);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.Body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Exception(QStringLiteral("The server's sign-in answer is not a JSON object"));
    const QJsonObject reply = document.object();
    const QString token = reply.value(QStringLiteral("sessionToken")).toString();
    QMutexLocker lock(&FLock);
    FToken = token;
    // A reply without sessionToken leaves LoggedIn false and no user name, and raises nothing.
    if (!token.isEmpty()) FLoggedInUserName = reply.value(QStringLiteral("username")).toString();
}

void TBackendAuth::Logout()
{
    QString token;
    {
        QMutexLocker lock(&FLock);
        // The local sign-out happens before any request, so a logout request that throws still
        // leaves no token here.
        token = std::exchange(FToken, QString());
        FLoggedInUserName.clear();
    }
    SetAuthentication(TBackendAuthentication::Default);
    const TEMSProvider* provider = FProvider;
    // With no token or no provider only the local state is reset; unlike Login, a missing provider
    // raises nothing.
    if (token.isEmpty() || !provider) return;
    const TEMSProviderSettings settings = provider->Settings();
    TEMSRequest::run(
        settings, "POST", settings.ResourceURL(QStringLiteral("users/logout")),
        apiHeaders(settings, {{"Accept", "application/json"}, {SessionTokenHeader, token.toUtf8()}}),
        QByteArray());
}

// ---------------------------------------------------------------------------------------------------------------
// TEMSFireDACClient

TEMSFireDACClient::TEMSFireDACClient(QObject* owner) : QObject(owner) {}

TEMSFireDACClient::~TEMSFireDACClient() = default;

void TEMSFireDACClient::AddParameter(const QString& name, const QString& value)
{
    SetQueryItem(FParameters, name, value);
}

QUrl TEMSFireDACClient::requestURL(const TEMSProviderSettings& settings) const
{
    QUrl url = settings.ResourceURL(FResource);
    // Items of the resource's own query come first, and the added parameters then go through
    // SetQueryItem, which replaces a same-named item rather than adding a second.
    Items items = decodeQuery(url.query(QUrl::FullyEncoded));
    for (const auto& p : FParameters)
        SetQueryItem(items, p.first, p.second);
    const QByteArray query = EncodeQuery(items);
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void PrepareGet(TFDTableAdapter* adapter, const QString& dataSet, TEMSFireDACClient* client,
                const QString& resource, const QList<QPair<QString, QString>>& params)
{
    adapter->SetDatSTableName(dataSet);
    client->SetResource(resource);
    // Cleared first, so parameters from an earlier get on the same client are not sent again.
    client->ClearParameters();
    for (const auto& [name, value] : params)
        client->AddParameter(name, value);
}

void GetInto(TFDMemTable* table, TFDTableAdapter* adapter, const QString& dataSet, TEMSFireDACClient* client,
             const QString& resource, const QList<QPair<QString, QString>>& params)
{
    // The adapter is tied to the table and given the dataset name before GetData, which loads
    // through that adapter.
    table->SetAdapter(adapter);
    PrepareGet(adapter, dataSet, client, resource, params);
    client->GetData();
}

TEMSProviderSettings EMSRequestSettings(const TEMSProvider* provider)
{
    // A QPointer whose provider was destroyed arrives here as null and raises the same way as one
    // never set.
    if (!provider) throw ENetHTTPClientException(QStringLiteral("No backend provider is set"));
    return provider->Settings();
}

THttpReply EMSSessionRequest(const TEMSProviderSettings& settings, TBackendAuth* auth, const QByteArray& verb,
                             const QUrl& url, THttpHeaders headers, const QByteArray& body,
                             std::shared_ptr<const THttpBodySource> bodySource)
{
    // auth may be null; only an authenticator in session mode that is signed in adds a token.
    const QString token = auth ? auth->SessionTokenForRequests() : QString();
    if (!token.isEmpty()) headers.append({SessionTokenHeader, token.toUtf8()});
    return TEMSRequest::run(settings, verb, url, apiHeaders(settings, std::move(headers)), body,
                            std::move(bodySource));
}

namespace {

// The delta goes out as it is written: a send with photos would otherwise first make a copy of
// twice their size.
class TDeltaBody : public THttpBodySource
{
public:
    // The document is kept for the body's lifetime, and the transfer pulls bytes from it by offset
    // through Read.
    explicit TDeltaBody(TFDWrittenDocument document) : FDocument(std::move(document)) {}
    qint64 Size() const override { return FDocument.Size(); }
    qsizetype Read(qint64 at, char* to, qsizetype max) const override { return FDocument.Read(at, to, max); }

private:
    const TFDWrittenDocument FDocument;
};

} // namespace

void TEMSFireDACClient::GetData()
{
    if (!FSchemaAdapter) throw EFDException(QStringLiteral("The backend client has no schema adapter"));
    // FetchData raises before any load, so a failed fetch leaves the adapter untouched.
    FSchemaAdapter->LoadFromDocument(FetchData());
}

QByteArray TEMSFireDACClient::FetchData()
{
    const TEMSProviderSettings settings = EMSRequestSettings(FProvider);
    const auto result = EMSSessionRequest(settings, FAuth, "GET", requestURL(settings),
                                          {{"Accept", ContentType}}, QByteArray());
    const QByteArray contentType = result.Header("Content-Type");
    if (!isFireDACType(contentType))
        throw Exception(QStringLiteral("Unexpected content type: %1").arg(contentTypeText(contentType)));
    // A body of the right type that is empty is an error, not an empty dataset.
    if (result.Body.isEmpty()) throw Exception(QStringLiteral("Response has no content"));
    return result.Body;
}

void TEMSFireDACClient::PostUpdates()
{
    if (!FSchemaAdapter) throw EFDException(QStringLiteral("The backend client has no schema adapter"));
    const TEMSProviderSettings settings = EMSRequestSettings(FProvider);
    const auto result =
        EMSSessionRequest(settings, FAuth, "POST", requestURL(settings),
                          {{"Content-Type", ContentType}, {"Accept", ContentType}}, QByteArray(),
                          std::make_shared<TDeltaBody>(FSchemaAdapter->WriteDelta()));
    // Only an empty reply is success; white space is a body like any other.
    if (result.Body.isEmpty()) {
        // Updates are committed only after the server answered with an empty body; any raised
        // failure or other body leaves CommitUpdates uncalled.
        FSchemaAdapter->CommitUpdates();
        return;
    }
    const QByteArray contentType = result.Header("Content-Type");
    // A non-empty reply is read as the server's error report: a foreign content type and a
    // matching one both raise, differing only in the text.
    if (!isFireDACType(contentType))
        throw Exception(QStringLiteral("Unexpected content type: %1").arg(contentTypeText(contentType)));
    throw Exception(QStringLiteral("Unexpected errors applying updates:") + QStringLiteral("\r\n") +
                    ServerReplyText(result.Body, contentType, ShownTextLength));
}
