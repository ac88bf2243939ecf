/*
 * Turns coordinates and options into a directions query and sends it as a background transfer that
 * is a child of this component. On completion it turns the reply into a request record and hands
 * that record either to a per-call procedure or to the OnGetDirections signal. Decoding the
 * overview line and reading the reply are free functions that take bytes and return values. A
 * transfer stays in FPending from GetDirections until finished or the destructor removes it, and
 * PendingCount reports that list.
 */
#include "net/Directions.h"

#include "Application.h"
#include "net/HttpTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {
// One signed value of an encoded line; false when the text ends inside it or holds a stray byte.
bool nextValue(const QByteArray& points, qsizetype& at, qint64& value)
{
    qint64 result = 0;
    int shift = 0;
    for (;;) {
        // Running out of bytes before a chunk without the continuation bit (0x20) means the text
        // ended inside a value.
        if (at >= points.size()) return false;
        const int chunk = static_cast<unsigned char>(points.at(at++)) - 63;
        if (chunk < 0 || chunk > 63) return false;
        // Six chunks carry every value a coordinate can have; more is not such a line.
        if (shift > 25) return false;
        result |= qint64(chunk & 0x1f) << shift;
        shift += 5;
        if (chunk < 0x20) break;
    }
    // Zig-zag sign: the low bit says negative. For example, an assembled 4 yields 2, and an
    // assembled 3 yields ~1, which is -2.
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
        // A latitude without its longitude fails too, so text holding an odd number of values is
        // rejected and out stays empty.
        if (!nextValue(points, at, dLat) || !nextValue(points, at, dLng)) return false;
        // Values are deltas from the previous point, and the running sums divided by 1e5 are the
        // coordinates. Deltas 3850000 then -12 give 38.5 then 38.49988.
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
        const QJsonValue points =
            route.value(QLatin1String("overview_polyline")).toObject().value(QLatin1String("points"));
        if (!points.isString() || !DecodePolyline(points.toString().toLatin1(), item.Coordinates)) continue;
        // A line that leaves the globe cannot be drawn as a route.
        if (!std::all_of(item.Coordinates.cbegin(), item.Coordinates.cend(),
                         [](const TMapCoordinate& c) { return c.IsOnGlobe(); }))
            continue;
        item.Summary = text(route, "summary");
        const QJsonArray legs = route.value(QLatin1String("legs")).toArray();
        for (const QJsonValue& l : legs) {
            const QJsonObject distance = l.toObject().value(QLatin1String("distance")).toObject();
            const QJsonObject duration = l.toObject().value(QLatin1String("duration")).toObject();
            item.Distance += distance.value(QLatin1String("value")).toDouble();
            item.Duration += duration.value(QLatin1String("value")).toDouble();
            // Totals add up over all legs, but display texts are taken only for a one-leg route.
            // Legs of 1200 and 800 give Distance 2000 with DistanceText left empty.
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
    const QList<THttpTransfer*> pending = FPending;
    FPending.clear();
    qDeleteAll(pending);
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
    // The slash is added so that "directions/json" is not glued onto the root's last segment.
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
        // The optimize flag must be the first element of the '|'-separated list, ahead of the
        // stops.
        if (optimizeWaypoints) stops << QStringLiteral("optimize:true");
        for (const TMapCoordinate& w : waypoints)
            stops << place(w);
        add("waypoints", stops.join(QLatin1Char('|')));
    }
    QStringList avoid;
    if (avoidTolls) avoid << QStringLiteral("tolls");
    if (avoidHighways) avoid << QStringLiteral("highways");
    if (!avoid.isEmpty()) add("avoid", avoid.join(QLatin1Char('|')));
    if (!locale.isEmpty()) add("language", locale);
    add("key", FAPIKey);
    url.setQuery(query);

    THttpRequest request;
    request.URL = url;
    request.Headers = {{"Accept", "application/json"}};
    request.Timeout = FTimeout;
    request.MaxReplySize = MaxReplySize;
    // Made a child of this component, so the destructor's cleanup reaches it. The id, data
    // pointer, coordinates and callback travel in the lambda's copies until finished runs.
    auto* transfer = new THttpTransfer(std::move(request), this);
    FPending << transfer;

    TDirectionsRequest pending;
    pending.ID = requestId;
    pending.DataPointer = dataPointer;
    pending.Origin = origin;
    pending.Destination = destination;
    connect(transfer, &THttpTransfer::Finished, this,
            [this, transfer, pending, callback] { finished(transfer, pending, callback); });
}

void TDirections::finished(THttpTransfer* transfer, TDirectionsRequest request,
                           const TDirectionsResultProc& callback)
{
    FPending.removeOne(transfer);
    // The result procedure may free this component; the transfer must outlive that.
    transfer->setParent(nullptr);
    transfer->deleteLater();
    // callback is a reference into the connection's lambda; this copy keeps the procedure alive
    // should that lambda go away while the procedure runs.
    const TDirectionsResultProc proc = callback;
    // A reference is enough here because deleteLater frees the transfer only once control is back
    // in the event loop.
    const THttpReply& reply = transfer->Reply();
    TDirectionsRequestResult result;
    // A status of 0 without a failure means no status line came, and it is treated as a transport
    // failure: HTTPStatus stays 0 and Success stays false.
    if (reply.Failure != THttpReply::TFailure::None || reply.Status == 0) {
        // Whatever came before the failure (a status line, headers) is no answer.
        request.ErrorMessage = WithoutSecret(
            TransferFailureText(transfer->Request(), reply, QStringLiteral("map service")), FAPIKey);
    } else if (reply.Status != 200) {
        result.HTTPStatus = reply.Status;
        // A redirect is not followed: it could lead anywhere, the key travelling along.
        request.ErrorMessage = QStringLiteral("HTTP status %1").arg(reply.Status);
        const QString said = ServerReplyText(reply.Body, reply.Header("Content-Type"), 200).trimmed();
        if (!said.isEmpty()) request.ErrorMessage += QStringLiteral(": ") + WithoutSecret(said, FAPIKey);
    } else {
        result.HTTPStatus = reply.Status;
        // Success means only that the exchange ended with 200. The service's own status word,
        // which may be something other than OK, is in request.Status.
        result.Success = true;
        const TDirectionsReply read = ReadDirectionsReply(reply.Body);
        request.Status = read.Status;
        request.ErrorMessage = WithoutSecret(read.ErrorMessage, FAPIKey);
        request.Items = read.Items;
    }
    // When a procedure is given it takes the result and the signal is not emitted, so the
    // procedure never sees the HTTP status.
    if (proc) {
        Guarded([&] { proc(request); });
        return;
    }
    Guarded([&] { Q_EMIT OnGetDirections(this, request, result); });
}
