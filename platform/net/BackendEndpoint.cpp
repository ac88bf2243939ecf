#include "net/BackendEndpoint.h"

#include "net/EMSClient.h"
#include "SysUtils.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {
QString hostText(const QUrl& url)
{
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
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
    default:
        return QStringLiteral("Network error %1 talking to %2").arg(int(error)).arg(hostText(url));
    }
}

// The server's error text: description, else error, else the start of the body.
QString errorText(int status, const QByteArray& body, const QString& reason)
{
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        for (const char* key : {"description", "error"}) {
            const QString text = json.object().value(QLatin1String(key)).toString();
            if (!text.trimmed().isEmpty()) return text;
        }
    }
    const QString start = QString::fromUtf8(body.left(200)).trimmed();
    if (!start.isEmpty()) return start;
    if (!reason.isEmpty()) return reason;
    return QStringLiteral("HTTP error %1").arg(status);
}
} // namespace

TBackendEndpoint::TBackendEndpoint(QObject* owner) : QObject(owner) {}

TBackendEndpoint::~TBackendEndpoint() = default;

void TBackendEndpoint::AddParameter(const QString& name, const QString& value)
{
    for (auto& p : FParameters)
        if (p.first == name) {
            p.second = value;
            return;
        }
    FParameters.append({name, value});
}

QUrl TBackendEndpoint::RequestURL() const
{
    if (!FProvider) throw ENetHTTPClientException(QStringLiteral("No backend provider is set"));
    QUrl url = FProvider->ResourceURL(FResource);
    // Every byte outside the unreserved set is escaped, so a name with "&", "+" or "#" arrives whole.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& p : FParameters) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void TBackendEndpoint::Execute()
{
    FStatus = 0;
    FContentType.clear();
    FBody.clear();
    const QUrl url = RequestURL();
    TEMSProvider* provider = FProvider;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray version = provider->ApiVersion().toUtf8();
    if (!version.isEmpty()) request.setRawHeader("X-Embarcadero-Api-Version", version);
    if (FAuth && !FAuth->SessionTokenForRequests().isEmpty())
        request.setRawHeader("X-Embarcadero-Session-Token", FAuth->SessionTokenForRequests().toUtf8());

    std::unique_ptr<QNetworkAccessManager> own;
    QNetworkAccessManager* manager = nullptr;
    if (QThread::currentThread() == thread()) {
        if (!FManager) FManager = new QNetworkAccessManager(this);
        manager = FManager;
    } else {
        own = std::make_unique<QNetworkAccessManager>();
        manager = own.get();
    }
    std::unique_ptr<QNetworkReply> reply(manager->get(request));
    bool timedOut = false;
    bool tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    const qint64 limit = FMaxReplyBytes;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            tooLarge = true;
            reply->abort();
        }
    });
    timer.start(provider->Timeout());
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (timedOut)
        throw ENetHTTPClientException(
            QStringLiteral("The server %1 did not answer within %2 s").arg(hostText(url)).arg(provider->Timeout() / 1000.0));
    if (tooLarge)
        throw ENetHTTPClientException(
            QStringLiteral("The reply of %1 is larger than %2 bytes").arg(hostText(url)).arg(limit));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status < 300)
        throw ENetHTTPClientException(transportText(reply->error(), url));
    const QByteArray body = reply->readAll();
    if (status >= 300)
        throw EEMSHTTPError(
            status, errorText(status, body, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    FStatus = status;
    FContentType = reply->rawHeader("Content-Type");
    FBody = body;
}
