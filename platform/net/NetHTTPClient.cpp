#include "net/NetHTTPClient.h"

#include "SysUtils.h"
#include "net/HttpTransfer.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <memory>

namespace {

QString hostText(const QUrl& url)
{
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

// Qt reports HTTP error statuses as reply errors too (a 400 as an invalid operation, a 404 as content
// not found ...); those are responses. A failure of the connection, of the proxy's transport or of
// the reply's framing is the transport's, even after a status line arrived.
bool isTransportFailure(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    if (code >= 1 && code <= 99) return true;
    if (code >= 101 && code <= 199) return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure;
}

QString transportText(QNetworkReply::NetworkError error, const QUrl& url)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The server %1 refused the connection").arg(hostText(url));
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The server %1 closed the connection before it answered").arg(hostText(url));
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The server %1 was not found").arg(url.host());
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The secure connection to %1 could not be established").arg(hostText(url));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("The proxy for %1 could not be used").arg(hostText(url));
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("The proxy for %1 requires authentication").arg(hostText(url));
    default:
        return QStringLiteral("Network error %1 talking to %2").arg(int(error)).arg(hostText(url));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TCredentialsStorage

const TCredential* TCredentialsStorage::FindCredential(TAuthTargetType target, const QString& realm,
                                                       const QString& url) const
{
    for (const TCredential& c : FCredentials) {
        if (c.AuthTarget != target) continue;
        if (!c.Realm.isEmpty() && c.Realm.compare(realm, Qt::CaseInsensitive) != 0) continue;
        if (!c.URL.isEmpty() && !url.startsWith(c.URL, Qt::CaseInsensitive)) continue;
        return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// THTTPResponse

THTTPResponse::THTTPResponse(int statusCode, QString statusText, QList<QPair<QByteArray, QByteArray>> headers,
                             QByteArray content)
    : FStatusCode(statusCode), FStatusText(std::move(statusText)), FHeaders(std::move(headers)),
      FContent(std::move(content))
{
}

QByteArray THTTPResponse::HeaderValue(const QByteArray& name) const
{
    return ::HeaderValue(FHeaders, name);
}

QString THTTPResponse::ContentAsString() const
{
    return QString::fromUtf8(FContent);
}

// ---------------------------------------------------------------------------------------------------------------
// TNetHTTPClient

TNetHTTPClient::TNetHTTPClient(QObject* owner) : QObject(owner) {}

TNetHTTPClient::~TNetHTTPClient() = default;

QByteArray TNetHTTPClient::FormBody(const QStringList& source)
{
    // Every byte outside the unreserved set is escaped: a "+" in a telephone number must not arrive
    // as a blank, nor an "&" or "=" in a message start a new field.
    THttpQueryItems fields;
    for (const QString& line : source) {
        const int eq = line.indexOf(QLatin1Char('='));
        fields.append({eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
    }
    return EncodeQuery(fields);
}

IHTTPResponse TNetHTTPClient::Post(const QString& url, const QStringList& source)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ENetHTTPClientException(QStringLiteral("The request address is not a valid web address"));

    // A manager of its own for each request: it lives on the calling thread, and the credentials it
    // was given go with it instead of being offered again later.
    QNetworkAccessManager manager;
    std::exception_ptr failure;
    bool answeredServer = false;
    bool answeredProxy = false;
    QPointer<QNetworkReply> current;

    const auto answer = [&](TAuthTargetType target, QAuthenticator* authenticator, bool& answered) {
        // A second challenge for the same target means the answer was refused: the challenge's reply
        // becomes the response.
        if (answered || failure) return;
        answered = true;
        const QString realm = authenticator->realm();
        QString user, password;
        bool abort = false;
        TAuthPersistenceType persistence = TAuthPersistenceType::Request;
        if (const TCredential* stored = FCredentialsStorage.FindCredential(target, realm, url)) {
            user = stored->UserName;
            password = stored->Password;
        } else if (FOnAuthEvent) {
            try {
                FOnAuthEvent(this, target, realm, url, user, password, abort, persistence);
            } catch (...) {
                // Nothing may cross the event loop; the handler's error is raised once the loop is left.
                failure = std::current_exception();
                if (current) current->abort();
                return;
            }
            if (!abort && !user.isEmpty() && persistence == TAuthPersistenceType::Client)
                FCredentialsStorage.AddCredential({target, realm, QString(), user, password});
        }
        if (abort || user.isEmpty()) return;
        authenticator->setUser(user);
        authenticator->setPassword(password);
    };
    connect(&manager, &QNetworkAccessManager::authenticationRequired, &manager,
            [&](QNetworkReply*, QAuthenticator* a) { answer(TAuthTargetType::Server, a, answeredServer); });
    connect(
        &manager, &QNetworkAccessManager::proxyAuthenticationRequired, &manager,
        [&](const QNetworkProxy&, QAuthenticator* a) { answer(TAuthTargetType::Proxy, a, answeredProxy); });

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, FormBody(source)));
    current = reply.get();

    bool timedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    timer.start(FTimeout);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (failure) std::rethrow_exception(failure);
    if (timedOut)
        throw ENetHTTPClientException(QStringLiteral("The server %1 did not answer within %2 s")
                                          .arg(hostText(address))
                                          .arg(FTimeout / 1000.0));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || isTransportFailure(reply->error()))
        throw ENetHTTPClientException(transportText(reply->error(), address));
    return std::make_shared<const THTTPResponse>(
        status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
        reply->rawHeaderPairs(), reply->readAll());
}

// ---------------------------------------------------------------------------------------------------------------
// TNetHTTPRequest

TNetHTTPRequest::TNetHTTPRequest(QObject* owner) : QObject(owner) {}

TNetHTTPRequest::~TNetHTTPRequest() = default;

IHTTPResponse TNetHTTPRequest::Post(const QString& url, const QStringList& source)
{
    if (!FClient) throw ENetHTTPClientException(QStringLiteral("The request has no HTTP client"));
    return FClient->Post(url, source);
}
