#include "net/RESTClient.h"

#include "SysUtils.h"
#include "net/HttpTransfer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace {

QString hostText(const QUrl& url)
{
    return url.port() >= 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// Texts never quote the whole address: its query is the caller's business.
QString transportText(QNetworkReply* reply, const QUrl& url)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The web service at %1 refused the connection").arg(hostText(url));
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The web service at %1 closed the connection before it answered")
            .arg(hostText(url));
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The web service host %1 was not found").arg(url.host());
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The connection to the web service at %1 timed out").arg(hostText(url));
    default:
        return QStringLiteral("Network error %1 talking to the web service at %2")
            .arg(int(reply->error()))
            .arg(hostText(url));
    }
}

// Everything outside the unreserved characters is escaped. "." and ".." cannot be escaped (addresses
// read "%2E" as "."), and as a segment they would move up the path, so they are refused.
QByteArray segment(const QString& value)
{
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw Exception(QStringLiteral("\"%1\" cannot be sent as part of a web address").arg(value));
    return QUrl::toPercentEncoding(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TRESTClient

TRESTClient::TRESTClient(const QString& baseURL, QObject* owner) : QObject(owner), FBaseURL(baseURL) {}

TRESTClient::~TRESTClient() = default;

QNetworkAccessManager* TRESTClient::Manager()
{
    if (!FManager) FManager = new QNetworkAccessManager(this);
    return FManager;
}

// ---------------------------------------------------------------------------------------------------------------
// TRESTRequest

void TRESTRequest::AddParameter(const QString& name, const QString& value, TRESTRequestParameterKind kind)
{
    for (Parameter& p : FParameters) {
        if (p.name == name && p.kind == kind) {
            p.value = value;
            return;
        }
    }
    FParameters.append({name, value, kind});
}

QUrl TRESTRequest::FullRequestURL() const
{
    QUrl url(FClient ? FClient->BaseURL() : QString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Exception(QStringLiteral("The web service address is not a valid http or https address"));

    // The resource's own text keeps its "/"; each "{name}" becomes that URL segment's escaped value.
    QByteArray path;
    const QString resource = FResource.startsWith(QLatin1Char('/')) ? FResource.mid(1) : FResource;
    int from = 0;
    while (from < resource.size()) {
        const int open = resource.indexOf(QLatin1Char('{'), from);
        if (open < 0) {
            path += QUrl::toPercentEncoding(resource.mid(from), "/");
            break;
        }
        const int close = resource.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            throw Exception(QStringLiteral("The resource %1 has an open placeholder").arg(resource));
        path += QUrl::toPercentEncoding(resource.mid(from, open - from), "/");
        const QString name = resource.mid(open + 1, close - open - 1);
        bool found = false;
        for (const Parameter& p : FParameters) {
            if (p.kind == TRESTRequestParameterKind::URLSegment && p.name == name) {
                path += segment(p.value);
                found = true;
                break;
            }
        }
        if (!found) throw Exception(QStringLiteral("No value for the URL segment %1").arg(name));
        from = close + 1;
    }
    QString base = url.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + QString::fromLatin1(path), QUrl::StrictMode);

    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    THttpQueryItems items;
    for (const Parameter& p : FParameters)
        if (p.kind == TRESTRequestParameterKind::GetOrPost) items.append({p.name, p.value});
    const QByteArray added = EncodeQuery(items);
    if (!query.isEmpty() && !added.isEmpty()) query += '&';
    query += added;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

void TRESTRequest::Execute()
{
    if (!FClient) throw Exception(QStringLiteral("The REST request has no client"));
    const QUrl url = FullRequestURL();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");

    std::unique_ptr<QNetworkReply> reply(FClient->Manager()->get(request));
    const int timeout = FClient->Timeout();
    const qint64 limit = FClient->MaxReplySize();
    bool timedOut = false;
    bool tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QNetworkReply* r = reply.get();
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        r->abort();
    });
    const auto checkSize = [&] {
        const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
        if (r->bytesAvailable() > limit || (announced.isValid() && announced.toLongLong() > limit)) {
            tooLarge = true;
            r->abort();
        }
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &loop, checkSize);
    QObject::connect(r, &QNetworkReply::readyRead, &loop, checkSize);
    timer.start(timeout);
    if (!r->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (timedOut)
        throw ENetHTTPClientException(QStringLiteral("The web service at %1 did not answer within %2 s")
                                          .arg(hostText(url))
                                          .arg(timeout / 1000.0));
    if (tooLarge || r->bytesAvailable() > limit)
        throw ENetHTTPClientException(
            QStringLiteral("The reply of the web service at %1 is larger than %2 bytes")
                .arg(hostText(url))
                .arg(limit));
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Errors below 100 are the transport's own (refused, closed, cut short), whatever status came first.
    const int error = int(r->error());
    if (status == 0 || (error > 0 && error < 100)) throw ENetHTTPClientException(transportText(r, url));
    if (!FResponse) return;
    FResponse->FStatusCode = status;
    FResponse->FStatusText = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    FResponse->FContentType = r->rawHeader("Content-Type");
    FResponse->FRawBytes = r->readAll();
}
