#include "net/BackendEndpoint.h"

#include "net/EMSClient.h"
#include "net/HttpTransfer.h"
#include "SysUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Longer texts are cut: a server error may be large, and the user reads a few lines.
constexpr int ShownTextLength = 300;

QString hostText(const QUrl& url)
{
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

// Never quotes the URL: its query may hold what the user typed.
QString transportText(const THttpReply& reply, const QUrl& url, const TEMSProvider* provider)
{
    using F = THttpReply::TFailure;
    switch (reply.Failure) {
    case F::Refused:
        return QStringLiteral("The server %1 refused the connection").arg(hostText(url));
    case F::HostNotFound:
        return QStringLiteral("The server %1 was not found").arg(url.host());
    case F::Closed:
    case F::CutShort:
        return QStringLiteral("The server %1 closed the connection before its answer was complete")
            .arg(hostText(url));
    case F::TimedOut:
        return QStringLiteral("The server %1 did not answer within %2 s")
            .arg(hostText(url))
            .arg(provider->Timeout() / 1000.0);
    case F::TooLarge:
        return QStringLiteral("The answer of the server %1 is larger than %2 bytes; it was stopped")
            .arg(hostText(url))
            .arg(provider->MaxReplySize());
    case F::Cancelled:
        return QStringLiteral("The request to %1 was cancelled").arg(hostText(url));
    default:
        return QStringLiteral("Network error talking to %1: %2").arg(hostText(url), reply.FailureText);
    }
}

// The server's error text: description, else error, else the start of the body.
QString errorText(const THttpReply& reply)
{
    const QJsonDocument json =
        reply.Body.size() <= 1024 * 1024 ? QJsonDocument::fromJson(reply.Body) : QJsonDocument();
    if (json.isObject())
        for (const char* key : {"description", "error"}) {
            const QString text = json.object().value(QLatin1String(key)).toString();
            if (!text.trimmed().isEmpty()) return ServerReplyText(text.toUtf8(), QByteArray(), ShownTextLength);
        }
    const QString start = ServerReplyText(reply.Body, reply.Header("Content-Type"), ShownTextLength).trimmed();
    if (!start.isEmpty()) return start;
    if (!reply.ReasonPhrase.isEmpty()) return QString::fromUtf8(reply.ReasonPhrase).left(ShownTextLength);
    return QStringLiteral("HTTP error %1").arg(reply.Status);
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
    THttpRequest request;
    request.URL = RequestURL();
    TEMSProvider* provider = FProvider;
    const QByteArray version = provider->ApiVersion().toUtf8();
    if (!version.isEmpty()) request.Headers.append({"X-Embarcadero-Api-Version", version});
    const QString token = FAuth ? FAuth->SessionTokenForRequests() : QString();
    if (!token.isEmpty()) request.Headers.append({"X-Embarcadero-Session-Token", token.toUtf8()});
    request.Timeout = provider->Timeout();
    request.MaxReplySize = provider->MaxReplySize();
    const THttpReply reply = THttpTransfer::Run(request);
    if (reply.Failure != THttpReply::TFailure::None)
        throw ENetHTTPClientException(transportText(reply, request.URL, provider));
    if (reply.Status >= 300) throw EEMSHTTPError(reply.Status, errorText(reply));
    FStatus = reply.Status;
    FContentType = reply.Header("Content-Type");
    FBody = reply.Body;
}
