/*
 * Answers map-service requests from made-up data: geocoding from a bundled list of sample
 * addresses, directions and distance matrices along an invented street grid, PNG map and traffic
 * tiles drawn on demand, pin icons, and a plain directions page. answer() dispatches by path; the
 * JSON handlers share findPlace to turn text into a Place, route to lay a grid path, lineKm to
 * measure it, and distanceValue and durationValue to format the result. Parks, ponds, traffic
 * colours and traffic delays come from the hash mix over grid indices or coordinates, so they come
 * out the same on every tile and in every request. Rendered tiles are kept in one static cache
 * guarded by a mutex.
 */
#include "MapService.h"

#include "BrindleServer.h"

#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
// One hundredth of a degree of latitude is about 1.1 km, so a block is roughly a kilometre wide.
constexpr double Grid = 0.01;       // degrees between made-up streets
// Checked against the straight great-circle distance between the two places, not the length of the
// grid route.
constexpr double MaxRouteKm = 1500; // farther apart: no road between them
constexpr int MaxPlaces = 25;       // origins or destinations of one matrix, as the real service allows
constexpr int MaxTileZoom = 19;
constexpr int TileSize = 256;
// Web Mercator's square world ends at this latitude; mercatorY clamps to it so the logarithm stays
// finite near the poles.
constexpr double MaxLatitude = 85.0511287798;

struct Place
{
    double lat = 0;
    double lng = 0;
    QString address; // as the reply names it
};

using Line = QList<QPair<double, double>>;

// Unlike jsonReply in HttpBasics, this reply names the UTF-8 charset in its content type.
MapService::Answer json(const QJsonObject& body)
{
    return {200, QByteArrayLiteral("application/json; charset=UTF-8"),
            QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

MapService::Answer notFound()
{
    return {404, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Not found\n")};
}

// Deterministic 32-bit hash of up to three values, used wherever made-up variety is needed, so the
// same inputs always give the same park, colour or delay.
quint32 mix(quint32 a, quint32 b, quint32 c = 0)
{
    quint32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Collapses runs of whitespace, trims and case-folds, so " Main  St " and "main st" compare equal.
QString normal(const QString& s)
{
    return s.simplified().toCaseFolded();
}

// A place as the client writes one: "lat,lng", or one of the sample addresses the geocoder knows.
bool findPlace(const QString& text, Place& out)
{
    // Accepts up to three integer digits per coordinate, optional decimals and blanks around the
    // comma; forms such as "+5,3" or "1e2,3" do not match and fall through to the address list.
    static const QRegularExpression pair(
        QStringLiteral("^\\s*(-?\\d{1,3}(?:\\.\\d+)?)\\s*,\\s*(-?\\d{1,3}(?:\\.\\d+)?)\\s*$"));
    const QRegularExpressionMatch m = pair.match(text);
    if (m.hasMatch()) {
        out.lat = m.captured(1).toDouble();
        out.lng = m.captured(2).toDouble();
        out.address = text.trimmed();
        // A pair out of range still fills out but returns false, so callers treat it as an unknown
        // place.
        return std::fabs(out.lat) <= 90 && std::fabs(out.lng) <= 180;
    }
    // The address list is a Qt resource read afresh on every call; empty text or an unreadable
    // file means not found, and otherwise the first entry whose normalised address equals the text
    // wins.
    QFile file(QStringLiteral(":/serverdata/geocode.json"));
    if (text.trimmed().isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    const QJsonArray places =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("places")).toArray();
    for (const QJsonValue& p : places) {
        const QJsonObject place = p.toObject();
        if (normal(place.value(QStringLiteral("address")).toString()) != normal(text)) continue;
        out.lat = place.value(QStringLiteral("lat")).toDouble();
        out.lng = place.value(QStringLiteral("lng")).toDouble();
        out.address = place.value(QStringLiteral("address")).toString();
        return true;
    }
    return false;
}

// Haversine distance on a sphere with the mean Earth radius in km; the min keeps asin's argument
// from rounding above 1. For example, 0.01 degree of latitude comes out near 1.11 km.
double kmBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double r = 6371.0088;
    const double p1 = qDegreesToRadians(lat1), p2 = qDegreesToRadians(lat2);
    const double dp = p2 - p1, dl = qDegreesToRadians(lng2 - lng1);
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::asin(std::min(1.0, std::sqrt(a)));
}

// Rounds to the nearest grid line, e.g. 0.0149 becomes 0.01 and 0.016 becomes 0.02.
double snap(double v)
{
    return std::round(v / Grid) * Grid;
}

// The route between two places along the street grid: to the nearest corner, then in stairs to the
// corner nearest the destination, then to it. The alternative climbs its stairs the other way round.
Line route(const Place& from, const Place& to, bool alternative)
{
    Line corners;
    // Skips a point equal to the last one, so a place already on a street or corner adds no
    // zero-length segment.
    const auto add = [&corners](double lat, double lng) {
        if (corners.isEmpty() || corners.last() != qMakePair(lat, lng)) corners.append({lat, lng});
    };
    // The first leg runs along the origin's latitude to the nearest north-south street, then along
    // that street to the corner.
    add(from.lat, from.lng);
    add(from.lat, snap(from.lng));
    const double startLat = snap(from.lat), startLng = snap(from.lng);
    const double endLat = snap(to.lat), endLng = snap(to.lng);
    add(startLat, startLng);
    // Stair count is the smaller cell count, capped at six and at least one. From (0.003, 0.004)
    // to (0.031, 0.012): 3 cells north and 1 east give one stair, and the corners are
    // (0.003,0.004), (0.003,0), (0,0), (0.03,0), (0.03,0.01), (0.031,0.01), (0.031,0.012).
    const int cellsLat = int(std::lround(std::fabs(endLat - startLat) / Grid));
    const int cellsLng = int(std::lround(std::fabs(endLng - startLng) / Grid));
    const int stairs = std::max(1, std::min({6, cellsLat, cellsLng}));
    double lat = startLat, lng = startLng;
    for (int k = 1; k <= stairs; ++k) {
        // The last stair lands on the end corner itself instead of a re-snapped interpolation, so
        // the staircase always closes on it.
        const double nextLat = k == stairs ? endLat : snap(startLat + (endLat - startLat) * k / stairs);
        const double nextLng = k == stairs ? endLng : snap(startLng + (endLng - startLng) * k / stairs);
        // The main route moves north or south first on each stair and the alternative east or west
        // first; both climb monotonically, so their lengths in degrees are equal while their lines
        // differ.
        if (alternative) {
            add(lat, nextLng);
        } else {
            add(nextLat, lng);
        }
        add(nextLat, nextLng);
        lat = nextLat;
        lng = nextLng;
    }
    // The last leg mirrors the first: along the destination's north-south street to its latitude,
    // then across to it.
    add(to.lat, endLng);
    add(to.lat, to.lng);

    // Points every hundred metres or so along the streets, as a real route's line has them.
    double total = 0;
    // Length in degrees, counting latitude and longitude changes alike, as the segments are all
    // axis-aligned.
    for (int i = 1; i < corners.size(); ++i)
        total += std::fabs(corners[i].first - corners[i - 1].first) +
                 std::fabs(corners[i].second - corners[i - 1].second);
    // Step is at least 0.001 degree (about 110 m of latitude) and otherwise a 4000th of the route,
    // so long routes stay near 4000 points; a 10-degree route gets a step of 0.0025.
    const double step = std::max(0.001, total / 4000);
    Line line;
    line.append(corners.first());
    for (int i = 1; i < corners.size(); ++i) {
        const auto a = corners[i - 1], b = corners[i];
        const double length = std::fabs(b.first - a.first) + std::fabs(b.second - a.second);
        // Each segment gets at least one part, so every corner appears in the line, with evenly
        // spaced points between corners.
        const int parts = std::max(1, int(std::ceil(length / step)));
        for (int k = 1; k <= parts; ++k)
            line.append(
                {a.first + (b.first - a.first) * k / parts, a.second + (b.second - a.second) * k / parts});
    }
    return line;
}

// Sums the great-circle distances between consecutive points; with points this close together it
// follows the streets' length in km.
double lineKm(const Line& line)
{
    double km = 0;
    for (int i = 1; i < line.size(); ++i)
        km += kmBetween(line[i - 1].first, line[i - 1].second, line[i].first, line[i].second);
    return km;
}

QJsonObject distanceValue(double metres)
{
    // Text follows the size: 850 m gives "850 m", 12345 m gives "12.3 km", 150400 m gives "150
    // km"; "value" is whole metres.
    const qint64 m = qint64(std::lround(metres));
    QString text;
    if (m < 1000)
        text = QStringLiteral("%1 m").arg(m);
    else if (m < 100000)
        text = QStringLiteral("%1 km").arg(QString::number(m / 1000.0, 'f', 1));
    else
        text = QStringLiteral("%1 km").arg(std::llround(m / 1000.0));
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), m}};
}

QJsonObject durationValue(double seconds)
{
    const qint64 s = qint64(std::lround(seconds));
    // Minutes are rounded and never below one, so 20 s still reads "1 min"; "value" keeps the
    // exact rounded seconds.
    const qint64 minutes = std::max<qint64>(1, std::llround(s / 60.0));
    const auto unit = [](qint64 n, const char* one) {
        return QStringLiteral("%1 %2%3")
            .arg(n)
            .arg(QLatin1String(one))
            .arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    // From an hour up, hours and leftover minutes: 3720 s is 62 minutes, "1 hour 2 mins"; 3600 s
    // is just "1 hour".
    QString text = minutes < 60
                       ? unit(minutes, "min")
                       : unit(minutes / 60, "hour") +
                             (minutes % 60 ? QLatin1Char(' ') + unit(minutes % 60, "min") : QString());
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), s}};
}

// An empty mode counts as driving; any other unlisted mode also yields 0, which the callers treat
// as having no route.
double speedKmh(const QString& mode)
{
    if (mode.isEmpty() || mode == QLatin1String("driving")) return 45;
    if (mode == QLatin1String("walking")) return 5;
    if (mode == QLatin1String("bicycling")) return 15;
    return 0; // transit: no timetable here
}

// How much longer the same trip takes in today's made-up traffic: 10 to 50 percent.
double trafficFactor(const Place& a, const Place& b)
{
    // Coordinates enter as integers in units of 0.0001 degree; the destination enters only as the
    // sum of its latitude and longitude. h % 41 gives 0 to 40, hence a factor from 1.10 to 1.50
    // that is fixed for each pair.
    const quint32 h = mix(quint32(std::lround(a.lat * 1e4)), quint32(std::lround(a.lng * 1e4)),
                          quint32(std::lround((b.lat + b.lng) * 1e4)));
    return 1.1 + (h % 41) / 100.0;
}

QJsonObject latLng(double lat, double lng)
{
    return {{QStringLiteral("lat"), lat}, {QStringLiteral("lng"), lng}};
}

// The map service's geocoding answer for the sample addresses, so that the client places job sites offline.
MapService::Answer geocode(const RecordedRequest& rec)
{
    // Every list entry whose normalised address matches is returned, not just the first; an empty
    // address or an unreadable file gives ZERO_RESULTS.
    const QString wanted = normal(rec.queryValue(QStringLiteral("address")));
    QFile file(QStringLiteral(":/serverdata/geocode.json"));
    QJsonArray results;
    if (!wanted.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QJsonArray places =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("places")).toArray();
        for (const QJsonValue& p : places) {
            const QJsonObject place = p.toObject();
            if (normal(place.value(QStringLiteral("address")).toString()) != wanted) continue;
            const QJsonObject location{{QStringLiteral("lat"), place.value(QStringLiteral("lat"))},
                                       {QStringLiteral("lng"), place.value(QStringLiteral("lng"))}};
            results.append(QJsonObject{
                {QStringLiteral("formatted_address"), place.value(QStringLiteral("address"))},
                {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("location"), location}}}});
        }
    }
    const QJsonObject body{
        {QStringLiteral("status"), results.isEmpty() ? QStringLiteral("ZERO_RESULTS") : QStringLiteral("OK")},
        {QStringLiteral("results"), results}};
    return json(body);
}

MapService::Answer directions(const RecordedRequest& rec)
{
    const QString origin = rec.queryValue(QStringLiteral("origin"));
    const QString destination = rec.queryValue(QStringLiteral("destination"));
    const QString mode = rec.queryValue(QStringLiteral("mode"));
    // Error replies carry an empty routes array, and an error_message only when one is given.
    const auto status = [](const char* word, const QString& message = QString()) {
        QJsonObject body{{QStringLiteral("status"), QLatin1String(word)},
                         {QStringLiteral("routes"), QJsonArray()}};
        if (!message.isEmpty()) body.insert(QStringLiteral("error_message"), message);
        return json(body);
    };
    // Checks run in this order: missing parameter, unknown mode (both INVALID_REQUEST), unknown
    // place (NOT_FOUND), then transit or places beyond MaxRouteKm (ZERO_RESULTS).
    if (origin.isEmpty() || destination.isEmpty())
        return status("INVALID_REQUEST",
                      QStringLiteral("Invalid request. Missing the 'origin' or 'destination' parameter."));
    if (!mode.isEmpty() && !QStringList{"driving", "walking", "bicycling", "transit"}.contains(mode))
        return status("INVALID_REQUEST", QStringLiteral("Invalid request. Unknown 'mode' parameter."));
    Place from, to;
    if (!findPlace(origin, from) || !findPlace(destination, to)) return status("NOT_FOUND");
    const double speed = speedKmh(mode);
    if (speed <= 0 || kmBetween(from.lat, from.lng, to.lat, to.lng) > MaxRouteKm)
        return status("ZERO_RESULTS");

    QJsonArray routes;
    // A second route is added only for the exact value "true"; it uses the alternative staircase.
    const bool alternatives = rec.queryValue(QStringLiteral("alternatives")) == QLatin1String("true");
    for (int r = 0; r < (alternatives ? 2 : 1); ++r) {
        const Line line = route(from, to, r == 1);
        const double km = lineKm(line);
        // Duration uses the mode's speed, e.g. 9 km driving at 45 km/h is 720 s, "12 mins". The
        // leg has no steps.
        QJsonObject leg{{QStringLiteral("distance"), distanceValue(km * 1000)},
                        {QStringLiteral("duration"), durationValue(km / speed * 3600)},
                        {QStringLiteral("start_address"), from.address},
                        {QStringLiteral("end_address"), to.address},
                        {QStringLiteral("start_location"), latLng(from.lat, from.lng)},
                        {QStringLiteral("end_location"), latLng(to.lat, to.lng)},
                        {QStringLiteral("steps"), QJsonArray()}};
        // Bounds span only the two end places.
        const QJsonObject bounds{
            {QStringLiteral("northeast"), latLng(std::max(from.lat, to.lat), std::max(from.lng, to.lng))},
            {QStringLiteral("southwest"), latLng(std::min(from.lat, to.lat), std::min(from.lng, to.lng))}};
        routes.append(QJsonObject{
            {QStringLiteral("summary"),
             r == 0 ? QStringLiteral("Grid Rd") : QStringLiteral("Grid Rd (alternative)")},
            {QStringLiteral("bounds"), bounds},
            {QStringLiteral("legs"), QJsonArray{leg}},
            {QStringLiteral("overview_polyline"),
             QJsonObject{{QStringLiteral("points"), QString::fromLatin1(MapService::encodePolyline(line))}}},
            {QStringLiteral("copyrights"), QStringLiteral("Made-up map data, Brindle stand-in")},
            {QStringLiteral("warnings"), QJsonArray()},
            {QStringLiteral("waypoint_order"), QJsonArray()}});
    }
    // One OK entry each for origin and destination, as both were found by this point.
    const QJsonObject found{{QStringLiteral("geocoder_status"), QStringLiteral("OK")}};
    return json({{QStringLiteral("geocoded_waypoints"), QJsonArray{found, found}},
                 {QStringLiteral("routes"), routes},
                 {QStringLiteral("status"), QStringLiteral("OK")}});
}

MapService::Answer distanceMatrix(const RecordedRequest& rec)
{
    const QString origins = rec.queryValue(QStringLiteral("origins"));
    const QString destinations = rec.queryValue(QStringLiteral("destinations"));
    const QString mode = rec.queryValue(QStringLiteral("mode"));
    // Traffic durations are added whenever departure_time is present, whatever its value.
    const bool traffic = rec.hasQueryItem(QStringLiteral("departure_time"));
    const auto status = [](const char* word, const QString& message = QString()) {
        QJsonObject body{{QStringLiteral("status"), QLatin1String(word)},
                         {QStringLiteral("origin_addresses"), QJsonArray()},
                         {QStringLiteral("destination_addresses"), QJsonArray()},
                         {QStringLiteral("rows"), QJsonArray()}};
        if (!message.isEmpty()) body.insert(QStringLiteral("error_message"), message);
        return json(body);
    };
    if (origins.isEmpty() || destinations.isEmpty())
        return status("INVALID_REQUEST",
                      QStringLiteral("Invalid request. Missing the 'origins' or 'destinations' parameter."));
    // Places are separated by "|"; an empty piece, as in "a||b", becomes its own place and ends up
    // NOT_FOUND.
    const QStringList from = origins.split(QLatin1Char('|'));
    const QStringList to = destinations.split(QLatin1Char('|'));
    // Limits are checked before any look-up: 26 origins or 26 destinations refuse the whole
    // matrix.
    if (from.size() > MaxPlaces || to.size() > MaxPlaces) return status("MAX_ELEMENTS_EXCEEDED");
    // Unlike directions, an unknown mode is not rejected here; its speed of 0 makes each found
    // pair ZERO_RESULTS.
    const double speed = speedKmh(mode);

    QJsonArray originAddresses, destinationAddresses, rows;
    QList<Place> targets;
    QList<bool> targetFound;
    // Destinations are resolved once and reused by every row; an unknown one keeps an empty
    // address so indexes stay aligned with the elements.
    for (const QString& t : to) {
        Place p;
        targetFound << findPlace(t, p);
        targets << p;
        destinationAddresses << (targetFound.last() ? p.address : QString());
    }
    for (const QString& f : from) {
        Place a;
        const bool found = findPlace(f, a);
        originAddresses << (found ? a.address : QString());
        QJsonArray elements;
        for (int i = 0; i < targets.size(); ++i) {
            const Place& b = targets.at(i);
            // Failures are reported per element; the overall status stays OK even if every element
            // failed.
            if (!found || !targetFound.at(i)) {
                elements.append(QJsonObject{{QStringLiteral("status"), QStringLiteral("NOT_FOUND")}});
                continue;
            }
            if (speed <= 0 || kmBetween(a.lat, a.lng, b.lat, b.lng) > MaxRouteKm) {
                elements.append(QJsonObject{{QStringLiteral("status"), QStringLiteral("ZERO_RESULTS")}});
                continue;
            }
            // The matrix measures the main route only, never the alternative.
            const double km = lineKm(route(a, b, false));
            const double seconds = km / speed * 3600;
            QJsonObject element{{QStringLiteral("status"), QStringLiteral("OK")},
                                {QStringLiteral("distance"), distanceValue(km * 1000)},
                                {QStringLiteral("duration"), durationValue(seconds)}};
            // Traffic duration scales the plain one, e.g. 720 s with a factor of 1.25 gives 900 s,
            // "15 mins".
            if (traffic)
                element.insert(QStringLiteral("duration_in_traffic"),
                               durationValue(seconds * trafficFactor(a, b)));
            elements.append(element);
        }
        rows.append(QJsonObject{{QStringLiteral("elements"), elements}});
    }
    return json({{QStringLiteral("status"), QStringLiteral("OK")},
                 {QStringLiteral("origin_addresses"), originAddresses},
                 {QStringLiteral("destination_addresses"), destinationAddresses},
                 {QStringLiteral("rows"), rows}});
}

// ---------------------------------------------------------------------------------------------------------------
// Tiles

double mercatorY(double lat)
{
    // Maps latitude to a fraction of the world's height, 0 at the top and 1 at the bottom; the
    // equator gives 0.5.
    const double r = qDegreesToRadians(std::clamp(lat, -MaxLatitude, MaxLatitude));
    return (1 - std::log(std::tan(r) + 1 / std::cos(r)) / M_PI) / 2;
}

double latitudeOf(double y)
{
    // Inverse of mercatorY: y = 0.5 gives latitude 0, and smaller y gives latitudes farther north.
    return qRadiansToDegrees(std::atan(std::sinh(M_PI * (1 - 2 * y))));
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    // The PNG is written into an in-memory buffer over bytes, with no file involved.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One tile of the made-up map (or of its traffic layer): streets every 0.01 degree, main roads every
// 0.1, highways every degree, each drawn once it is far enough from its neighbours to be seen; parks
// and ponds in some blocks when close enough.
QImage drawTile(int z, int x, int y, bool traffic)
{
    // The world is 256·2^z pixels wide, so at zoom 0 one tile holds all of it; west, east, north
    // and south bound this tile in degrees, and px and py give a position within it.
    const double world = double(TileSize) * (1 << z);
    const double left = x * TileSize, top = y * TileSize;
    const double west = (left / world) * 360 - 180, east = ((left + TileSize) / world) * 360 - 180;
    const double north = latitudeOf(top / world), south = latitudeOf((top + TileSize) / world);
    const auto px = [&](double lng) { return (lng + 180) / 360 * world - left; };
    const auto py = [&](double lat) { return mercatorY(lat) * world - top; };

    // The traffic layer starts transparent so it can be laid over a base tile.
    QImage image(TileSize, TileSize, traffic ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(traffic ? QColor(Qt::transparent) : QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pixels between streets, about 29 at zoom 12 and 233 at zoom 15.
    const double streetPx = Grid / 360 * world;

    // Blocks are filled only from zoom 12 up, where streets are at least 24 px apart.
    if (!traffic && streetPx >= 24) {
        // Blocks between streets: a few are parks or ponds.
        for (double lng = std::floor(west / Grid) * Grid; lng < east; lng += Grid)
            for (double lat = std::floor(south / Grid) * Grid; lat < north; lat += Grid) {
                // Each block is hashed by its grid indexes, so it keeps its colour on every tile;
                // a hash divisible by 9 gives the park colour, otherwise divisible by 23 the pond
                // colour.
                const quint32 h = mix(quint32(std::lround(lng / Grid)), quint32(std::lround(lat / Grid)));
                const QColor fill = h % 9 == 0    ? QColor(0xC8, 0xE6, 0xC0)
                                    : h % 23 == 0 ? QColor(0xAA, 0xD3, 0xDF)
                                                  : QColor();
                if (!fill.isValid()) continue;
                // The rectangle runs from the block's north-west to its south-east corner, inset
                // by 3 px so the streets around it stay visible.
                p.fillRect(QRectF(QPointF(px(lng), py(lat + Grid)), QPointF(px(lng + Grid), py(lat)))
                               .adjusted(3, 3, -3, -3),
                           fill);
            }
    }

    struct Level
    {
        double step;
        QColor casing, fill;
        double width;
    };
    // Levels are drawn in this order, so main roads paint over streets and highways over both.
    const Level levels[] = {{Grid, QColor(0xD9, 0xD4, 0xCB), QColor(Qt::white), 1.0},
                            {Grid * 10, QColor(0xE0, 0xC0, 0x70), QColor(0xFF, 0xE9, 0xA6), 1.6},
                            {1.0, QColor(0xD0, 0x90, 0x40), QColor(0xF9, 0xB2, 0x5C), 2.2}};
    for (const Level& level : levels) {
        const double spacing = level.step / 360 * world;
        // A level appears once its lines are 16 px apart: streets from zoom 12, main roads from
        // zoom 8, highways from zoom 5.
        if (spacing < 16) continue;
        // Width grows with zoom, e.g. a street at zoom 15 is 1.0 × (1.5 + 3.5) = 5 px, never below
        // the level's width nor above 14 px.
        const double w = std::clamp(level.width * (1.5 + (z - 10) * 0.7), level.width, 14.0);
        // Hash modulo 5 picks a colour, so three segments in five are green, one amber and one
        // red.
        const QColor trafficColours[] = {QColor(0x2E, 0xB8, 0x4B), QColor(0x2E, 0xB8, 0x4B),
                                         QColor(0x2E, 0xB8, 0x4B), QColor(0xF5, 0x9E, 0x0B),
                                         QColor(0xE0, 0x32, 0x2B)};
        const auto road = [&](const QPointF& a, const QPointF& b, quint32 h) {
            if (traffic) {
                p.setPen(QPen(trafficColours[h % 5], std::max(2.0, w * 0.6), Qt::SolidLine, Qt::FlatCap));
                p.drawLine(a, b);
                return;
            }
            // The casing is drawn 2 px wider first and the fill on top, leaving a 1 px outline on
            // each side.
            p.setPen(QPen(level.casing, w + 2, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(a, b);
            p.setPen(QPen(level.fill, w, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(a, b);
        };
        // One segment per block, so that traffic can differ from block to block.
        const double firstLng = std::floor(west / level.step) * level.step;
        const double firstLat = std::floor(south / level.step) * level.step;
        for (double lng = firstLng; lng <= east + level.step; lng += level.step)
            for (double lat = firstLat; lat <= north + level.step; lat += level.step) {
                // Indexes come from the rounded grid position, so a segment hashes alike on
                // neighbouring tiles; mix's third argument tells the east-going segment (1) from
                // the north-going one (2) at the same corner.
                const qint32 i = qint32(std::lround(lng / level.step)),
                             j = qint32(std::lround(lat / level.step));
                road(QPointF(px(lng), py(lat)), QPointF(px(lng + level.step), py(lat)),
                     mix(quint32(i), quint32(j), 1));
                road(QPointF(px(lng), py(lat)), QPointF(px(lng), py(lat + level.step)),
                     mix(quint32(i), quint32(j), 2));
            }
    }
    return image;
}

MapService::Answer tile(const QStringList& parts, bool traffic)
{
    // parts: z, x, "y.png"
    if (parts.size() != 3 || !parts[2].endsWith(QLatin1String(".png"))) return notFound();
    bool okZ = false, okX = false, okY = false;
    const int z = parts[0].toInt(&okZ);
    const int x = parts[1].toInt(&okX);
    const int y = parts[2].chopped(4).toInt(&okY);
    // x and y must lie in [0, 2^z) for the zoom, which itself is 0 to 19; anything else is 404.
    if (!okZ || !okX || !okY || z < 0 || z > MaxTileZoom || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return notFound();

    static QMutex lock;
    // Costs are in KiB, so the cache holds about 16 MiB of PNGs; each entry costs its size in KiB,
    // at least 1.
    static QCache<QString, QByteArray> made(16 * 1024); // KiB
    // The key includes the traffic flag, so a base tile and the traffic tile of the same z/x/y are
    // cached apart.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(traffic ? 1 : 0).arg(z).arg(x).arg(y);
    {
        QMutexLocker hold(&lock);
        // The lock is not held while drawing; if two requests draw the same tile, the later insert
        // replaces the earlier.
        if (const QByteArray* bytes = made.object(key)) return {200, QByteArrayLiteral("image/png"), *bytes};
    }
    const QByteArray bytes = png(drawTile(z, x, y, traffic));
    QMutexLocker hold(&lock);
    made.insert(key, new QByteArray(bytes), std::max<qsizetype>(1, bytes.size() / 1024));
    return {200, QByteArrayLiteral("image/png"), bytes};
}

MapService::Answer icon(const QString& name)
{
    struct Pin
    {
        const char* name;
        QColor colour;
    };
    // Only these four names are drawn; any other name is 404.
    const Pin pins[] = {{"corrow.png", QColor(0x15, 0x65, 0xC0)},
                        {"palmora.png", QColor(0x2E, 0x7D, 0x32)},
                        {"site.png", QColor(0xD3, 0x2F, 0x2F)},
                        {"location.png", QColor(0x42, 0x85, 0xF4)}};
    for (const Pin& pin : pins) {
        if (name != QLatin1String(pin.name)) continue;
        QImage image(32, 44, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The location icon is a dot with a white ring near the bottom; the others are a teardrop
        // pin.
        if (name == QLatin1String("location.png")) {
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(pin.colour);
            p.drawEllipse(QPointF(16, 34), 8, 8);
        } else {
            QPainterPath path;
            // The pin's tip sits at the bottom centre (16, 43) so it marks the point; the head is
            // a 28 px arc with a white dot at its centre.
            path.moveTo(16, 43);
            path.cubicTo(12, 33, 2, 26, 2, 16);
            path.arcTo(QRectF(2, 2, 28, 28), 180, -180);
            path.cubicTo(30, 26, 20, 33, 16, 43);
            p.setPen(QPen(pin.colour.darker(140), 1.5));
            p.setBrush(pin.colour);
            p.drawPath(path);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(16, 16), 6, 6);
        }
        // Painting is ended before the image is encoded.
        p.end();
        return {200, QByteArrayLiteral("image/png"), png(image)};
    }
    return notFound();
}

// The page the navigation hand-off opens: where from, where to, how far.
MapService::Answer directionsPage(const RecordedRequest& rec)
{
    const QString origin = rec.queryValue(QStringLiteral("origin"));
    const QString destination = rec.queryValue(QStringLiteral("destination"));
    Place from, to;
    QString summary;
    // The page ignores any mode and always times the trip at the driving speed of 45 km/h.
    if (!findPlace(origin, from) || !findPlace(destination, to)) {
        summary = QStringLiteral("No route: the start or the destination is not known.");
    } else if (kmBetween(from.lat, from.lng, to.lat, to.lng) > MaxRouteKm) {
        summary = QStringLiteral("No route between these places.");
    } else {
        const double km = lineKm(route(from, to, false));
        summary = distanceValue(km * 1000).value(QStringLiteral("text")).toString() + QStringLiteral(", ") +
                  durationValue(km / 45 * 3600).value(QStringLiteral("text")).toString();
    }
    // The "Navigation started" line appears only for dir_action=navigate.
    const bool navigate = rec.queryValue(QStringLiteral("dir_action")) == QLatin1String("navigate");
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width\"><title>Directions</title>"
            "<style>body{font-family:sans-serif;margin:16px}h1{font-size:20px}"
            "p{font-size:15px}.go{color:#1565C0;font-weight:bold}</style></head><body>"
            "<h1>Directions</h1><p>From: %1</p><p>To: %2</p><p id=\"summary\">%3</p>%4</body></html>")
            .arg(origin.toHtmlEscaped(), destination.toHtmlEscaped(), summary.toHtmlEscaped(),
                 navigate ? QStringLiteral("<p class=\"go\">Navigation started</p>") : QString());
    return {200, QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8()};
}
} // namespace

namespace MapService {
bool answers(const QString& path)
{
    // The prefix check ignores case.
    return path.startsWith(QLatin1String("/maps/"), Qt::CaseInsensitive);
}

Answer answer(const RecordedRequest& rec)
{
    // Only GET is answered; any other method gets 405 in plain text.
    if (rec.method != "GET")
        return {405, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Use GET\n")};
    const QString path = rec.path;
    if (path.compare(QLatin1String("/maps/api/geocode/json"), Qt::CaseInsensitive) == 0) return geocode(rec);
    if (path.compare(QLatin1String("/maps/api/directions/json"), Qt::CaseInsensitive) == 0)
        return directions(rec);
    if (path.compare(QLatin1String("/maps/api/distancematrix/json"), Qt::CaseInsensitive) == 0)
        return distanceMatrix(rec);
    if (path.compare(QLatin1String("/maps/dir/"), Qt::CaseInsensitive) == 0 ||
        path.compare(QLatin1String("/maps/dir"), Qt::CaseInsensitive) == 0)
        return directionsPage(rec);
    // "/maps/tiles/12/3/4.png" splits into maps, tiles, 12, 3, 4.png and goes to tile with the
    // last three; the kind word is compared case-sensitively.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // "maps", kind, ...
    if (parts.size() == 5 && parts[1] == QLatin1String("tiles")) return tile(parts.mid(2), false);
    if (parts.size() == 5 && parts[1] == QLatin1String("traffic")) return tile(parts.mid(2), true);
    if (parts.size() == 3 && parts[1] == QLatin1String("icons")) return icon(parts[2]);
    return notFound();
}

// Encoded-polyline format: coordinates in units of 0.00001 degree, each sent as the change from
// the previous point, starting from 0,0.
QByteArray encodePolyline(const QList<QPair<double, double>>& points)
{
    QByteArray out;
    qint64 lastLat = 0, lastLng = 0;
    const auto put = [&out](qint64 delta) {
        // The change is doubled, and a negative one inverted, so the sign ends up in the lowest
        // bit: 1 becomes 2, -1 becomes 1.
        quint64 v = delta < 0 ? ~(quint64(delta) << 1) : quint64(delta) << 1;
        // Five bits per character, lowest first; 0x20 marks that more follow and 63 is added to
        // make it printable. A latitude of 0.01 from 0 is 1000, doubled 2000, written "o}@".
        while (v >= 0x20) {
            out.append(char((0x20 | (v & 0x1f)) + 63));
            v >>= 5;
        }
        out.append(char(v + 63));
    };
    for (const auto& point : points) {
        const qint64 lat = std::llround(point.first * 1e5), lng = std::llround(point.second * 1e5);
        put(lat - lastLat);
        put(lng - lastLng);
        lastLat = lat;
        lastLng = lng;
    }
    return out;
}
} // namespace MapService
