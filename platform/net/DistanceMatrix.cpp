#include "net/DistanceMatrix.h"

#include "SysUtils.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

const char* const TDistanceMatrix::Accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";

namespace {
QJsonValue member(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined())
        throw Exception(QStringLiteral("The distance reply has no \"%1\"").arg(QLatin1String(path)));
    return v;
}

QJsonObject object(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isObject())
        throw Exception(QStringLiteral("\"%1\" of the distance reply is not an object").arg(QLatin1String(path)));
    return v.toObject();
}

QJsonArray array(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isArray())
        throw Exception(QStringLiteral("\"%1\" of the distance reply is not an array").arg(QLatin1String(path)));
    return v.toArray();
}

double number(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isDouble())
        throw Exception(QStringLiteral("\"%1\" of the distance reply is not a number").arg(QLatin1String(path)));
    return v.toDouble();
}

QString text(const QJsonValue& v)
{
    return v.isString() ? v.toString() : v.toVariant().toString();
}
} // namespace

QString ReadDistanceMatrixReply(const QByteArray& body, double& distance, double& duration)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("The distance reply is not a JSON object"));
    QString result;
    for (const QJsonValue& row : array(doc.object(), "rows", "rows")) {
        const QJsonArray elements = array(row.toObject(), "elements", "rows.elements");
        if (elements.isEmpty()) continue;
        const QJsonObject element = elements.first().toObject();
        if (element.contains(QLatin1String("status"))) result = text(element.value(QLatin1String("status")));
        if (result != QLatin1String("OK")) continue;
        const QJsonObject d = object(element, "distance", "distance");
        distance = number(d, "value", "distance.value") / 1000;
        result = text(member(d, "text", "distance.text"));
        const QJsonObject t = object(element, "duration", "duration");
        duration = number(t, "value", "duration.value") / 60;
        result += QStringLiteral("; ") + text(member(t, "text", "duration.text"));
    }
    return result;
}

QByteArray TDistanceMatrix::Get(const TMapCoordinate& origin, const TMapCoordinate& destination) const
{
    QString root = ServiceURL;
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QUrl url(root + QStringLiteral("distancematrix/json"));
    const auto place = [](const TMapCoordinate& c) {
        return CoordinateText(c.Latitude) + QLatin1Char(',') + CoordinateText(c.Longitude);
    };
    QUrlQuery query;
    const auto add = [&query](const char* name, const QString& value) {
        query.addQueryItem(QLatin1String(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("origins", place(origin));
    add("destinations", place(destination));
    add("key", APIKey);
    url.setQuery(query);
    if (!url.isValid() || url.host().isEmpty())
        throw ENetHTTPClientException(QStringLiteral("The map service address is not valid"));
    const QString where = url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", Accept);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool timedOut = false, tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received <= MaxReplySize) return;
        tooLarge = true;
        reply->abort();
    });
    timer.start(Timeout > 0 ? Timeout : DefaultTimeout);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (timedOut)
        throw ENetHTTPClientException(
            QStringLiteral("The map service %1 did not answer within %2 s").arg(where).arg(timer.interval() / 1000.0));
    if (tooLarge) throw ENetHTTPClientException(QStringLiteral("The distance reply is too large"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply cut short after a good status line is a failure too, never a body to read.
    if (reply->error() != QNetworkReply::NoError && status < 300) {
        switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
            throw ENetHTTPClientException(QStringLiteral("The map service %1 refused the connection").arg(where));
        case QNetworkReply::HostNotFoundError:
            throw ENetHTTPClientException(QStringLiteral("The map service %1 was not found").arg(url.host()));
        case QNetworkReply::RemoteHostClosedError:
            throw ENetHTTPClientException(
                QStringLiteral("The map service %1 closed the connection before it answered").arg(where));
        default:
            throw ENetHTTPClientException(
                QStringLiteral("Network error %1 talking to the map service %2").arg(int(reply->error())).arg(where));
        }
    }
    if (status != 200) throw ENetHTTPClientException(QStringLiteral("The map service answered HTTP status %1").arg(status));
    return reply->readAll();
}
