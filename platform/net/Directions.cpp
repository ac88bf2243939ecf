#include "net/Directions.h"

#include "Application.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
// One signed value of an encoded line; false when the text ends inside it or holds a stray byte.
bool nextValue(const QByteArray& points, qsizetype& at, qint64& value)
{
    qint64 result = 0;
    int shift = 0;
    for (;;) {
        if (at >= points.size()) return false;
        const int chunk = static_cast<unsigned char>(points.at(at++)) - 63;
        if (chunk < 0 || chunk > 63) return false;
        // Six chunks carry every value a coordinate can have; more is not such a line.
        if (shift > 25) return false;
        result |= qint64(chunk & 0x1f) << shift;
        shift += 5;
        if (chunk < 0x20) break;
    }
    value = (result & 1) ? ~(result >> 1) : (result >> 1);
    return true;
}

QString text(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toString();
}
} // namespace

bool DecodePolyline(const QByteArray& points, QList<TMapCoordinate>& out)
{
    out.clear();
    QList<TMapCoordinate> line;
    line.reserve(points.size() / 4);
    qsizetype at = 0;
    qint64 lat = 0, lng = 0;
    while (at < points.size()) {
        qint64 dLat = 0, dLng = 0;
        if (!nextValue(points, at, dLat) || !nextValue(points, at, dLng)) return false;
        lat += dLat;
        lng += dLng;
        line.append(TMapCoordinate{double(lat) / 1e5, double(lng) / 1e5});
    }
    out = std::move(line);
    return true;
}

TDirectionsReply ReadDirectionsReply(const QByteArray& body)
{
    TDirectionsReply reply;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        reply.ErrorMessage = QStringLiteral("The directions reply is not a JSON object");
        return reply;
    }
    const QJsonObject root = doc.object();
    reply.Status = text(root, "status");
    reply.ErrorMessage = text(root, "error_message");
    if (reply.Status != QLatin1String("OK")) return reply;
    for (const QJsonValue& r : root.value(QLatin1String("routes")).toArray()) {
        const QJsonObject route = r.toObject();
        TDirectionsItem item;
        const QJsonValue points = route.value(QLatin1String("overview_polyline")).toObject().value(QLatin1String("points"));
        if (!points.isString() || !DecodePolyline(points.toString().toLatin1(), item.Coordinates)) continue;
        item.Summary = text(route, "summary");
        const QJsonArray legs = route.value(QLatin1String("legs")).toArray();
        for (const QJsonValue& l : legs) {
            const QJsonObject distance = l.toObject().value(QLatin1String("distance")).toObject();
            const QJsonObject duration = l.toObject().value(QLatin1String("duration")).toObject();
            item.Distance += distance.value(QLatin1String("value")).toDouble();
            item.Duration += duration.value(QLatin1String("value")).toDouble();
            if (legs.size() == 1) {
                item.DistanceText = text(distance, "text");
                item.DurationText = text(duration, "text");
            }
        }
        reply.Items.append(item);
    }
    return reply;
}

TDirections::TDirections(QObject* owner) : QObject(owner) {}

TDirections::~TDirections()
{
    // Owners go away with requests under way; their result procedures must not run after them.
    const QList<QNetworkReply*> pending = FPending;
    FPending.clear();
    for (QNetworkReply* reply : pending) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

void TDirections::GetDirections(const TMapCoordinate& origin, const TMapCoordinate& destination,
                                TDirectionsResultProc callback, const QString& requestId, void* dataPointer,
                                bool alternatives, TDirectionsTravelMode travelMode,
                                const QList<TMapCoordinate>& waypoints, bool optimizeWaypoints,
                                const QString& locale, int localeMode, bool avoidTolls, bool avoidHighways)
{
    Q_UNUSED(localeMode);
    const auto place = [](const TMapCoordinate& c) {
        return CoordinateText(c.Latitude) + QLatin1Char(',') + CoordinateText(c.Longitude);
    };
    QString root = FServiceURL;
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QUrl url(root + QStringLiteral("directions/json"));
    // Every value goes in fully encoded; the key in particular may hold anything.
    QUrlQuery query;
    const auto add = [&query](const char* name, const QString& value) {
        query.addQueryItem(QLatin1String(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("origin", place(origin));
    add("destination", place(destination));
    static const char* const modes[] = {"driving", "walking", "bicycling", "transit"};
    add("mode", QLatin1String(modes[int(travelMode)]));
    if (alternatives) add("alternatives", QStringLiteral("true"));
    if (!waypoints.isEmpty()) {
        QStringList stops;
        if (optimizeWaypoints) stops << QStringLiteral("optimize:true");
        for (const TMapCoordinate& w : waypoints) stops << place(w);
        add("waypoints", stops.join(QLatin1Char('|')));
    }
    QStringList avoid;
    if (avoidTolls) avoid << QStringLiteral("tolls");
    if (avoidHighways) avoid << QStringLiteral("highways");
    if (!avoid.isEmpty()) add("avoid", avoid.join(QLatin1Char('|')));
    if (!locale.isEmpty()) add("language", locale);
    add("key", FAPIKey);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Made on the first request: the main form makes this component at start-up.
    if (!FManager) FManager = new QNetworkAccessManager(this);
    QNetworkReply* reply = FManager->get(request);
    FPending << reply;
    // The whole exchange is bounded, not only the pauses between bytes; so is the reply's size.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty("brindleTimedOut", true);
        reply->abort();
    });
    timer->start(FTimeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received <= MaxReplySize) return;
        reply->setProperty("brindleTooLarge", true);
        reply->abort();
    });

    TDirectionsRequest pending;
    pending.ID = requestId;
    pending.DataPointer = dataPointer;
    pending.Origin = origin;
    pending.Destination = destination;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, pending, callback] { finished(reply, pending, callback); });
}

QString TDirections::withoutKey(QString text) const
{
    if (FAPIKey.isEmpty()) return text;
    text.replace(QString::fromLatin1(QUrl::toPercentEncoding(FAPIKey)), QStringLiteral("***"));
    return text.replace(FAPIKey, QStringLiteral("***"));
}

void TDirections::finished(QNetworkReply* reply, TDirectionsRequest request, const TDirectionsResultProc& callback)
{
    FPending.removeOne(reply);
    // The result procedure may free this component (and its manager); the reply must outlive that.
    reply->setParent(nullptr);
    reply->deleteLater();
    const TDirectionsResultProc proc = callback;
    TDirectionsRequestResult result;
    result.HTTPStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("brindleTimedOut").toBool()) {
        request.ErrorMessage = QStringLiteral("The map service did not answer within %1 s").arg(FTimeout / 1000.0);
    } else if (reply->property("brindleTooLarge").toBool()) {
        request.ErrorMessage = QStringLiteral("The directions reply is too large");
    } else if (reply->error() != QNetworkReply::NoError || result.HTTPStatus != 200) {
        // Qt's own texts for HTTP errors quote the whole URL, key included.
        request.ErrorMessage = result.HTTPStatus != 0 ? QStringLiteral("HTTP status %1").arg(result.HTTPStatus)
                                                      : withoutKey(reply->errorString());
    } else {
        result.Success = true;
        const TDirectionsReply read = ReadDirectionsReply(reply->readAll());
        request.Status = read.Status;
        request.ErrorMessage = withoutKey(read.ErrorMessage);
        request.Items = read.Items;
    }
    if (proc) {
        Guarded([&] { proc(request); });
        return;
    }
    Guarded([&] { Q_EMIT OnGetDirections(this, request, result); });
}
