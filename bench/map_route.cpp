// The map with a route: a 5,000-point route and three markers on a 1024 x 768 map with the stand-in's
// tiles, drawn again and again while it pans (an offscreen grab loop), with the same map without the
// route beside it, interleaved, best of several rounds; and the decode time of the route's encoded line.
#include "Application.h"
#include "BrindleServer.h"
#include "MapService.h"
#include "net/Directions.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A drive of about 25 km in 5,000 points: a meandering road with small turns, as a real route's line.
QList<QPair<double, double>> sampleRoute()
{
    QRandomGenerator rng(7);
    QList<QPair<double, double>> route;
    double lat = 43.45021, lng = -80.49117, heading = 0.6;
    for (int i = 0; i < 5000; ++i) {
        heading += (rng.bounded(2001) - 1000) / 1000.0 * 0.08;
        lat += std::cos(heading) * 0.00004;
        lng += std::sin(heading) * 0.00006;
        route.append({lat, lng});
    }
    return route;
}

// Frames per second while panning back and forth for ms milliseconds.
double panFps(TMapControl& map, int ms)
{
    QElapsedTimer t;
    t.start();
    int frames = 0;
    while (t.elapsed() < ms) {
        map.PanBy(QPointF(frames % 80 < 40 ? 3 : -3, frames % 60 < 30 ? 2 : -2));
        const QPixmap shot = map.grab();
        Q_UNUSED(shot);
        ++frames;
    }
    return frames * 1000.0 / double(t.elapsed());
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);

    BrindleServer server;
    if (!server.listen(0)) {
        std::fprintf(stderr, "map_route: the stand-in server cannot listen\n");
        return 1;
    }
    server.setRecording(false);

    // Decoding: the route's encoded line, best of several.
    const QList<QPair<double, double>> route = sampleRoute();
    const QByteArray encoded = MapService::encodePolyline(route);
    QList<TMapCoordinate> decoded;
    double bestDecodeUs = 1e99;
    for (int round = 0; round < 50; ++round) {
        QElapsedTimer t;
        t.start();
        DecodePolyline(encoded, decoded);
        bestDecodeUs = std::min(bestDecodeUs, t.nsecsElapsed() / 1000.0);
    }
    if (decoded.size() != route.size()) {
        std::fprintf(stderr, "map_route: decoded %d points of %d\n", int(decoded.size()), int(route.size()));
        return 1;
    }

    // Two maps alike but for the route, each with its tiles loaded before the clock runs.
    TWebResourceCache tiles(QDir(home.path()).filePath(QStringLiteral("tiles")));
    const auto makeMap = [&](bool withRoute) {
        auto* map = new TMapControl;
        map->resize(1024, 768);
        map->SetTileURL(server.baseUrl() + QStringLiteral("/maps/tiles/{z}/{x}/{y}.png"));
        map->SetFetchProc([&tiles](const QString& url, const TMapFetchDone& done) { return tiles.Fetch(url, done); });
        TMapMarker marker;
        marker.IconURL = server.baseUrl() + QStringLiteral("/maps/icons/corrow.png");
        marker.Latitude = route.first().first;
        marker.Longitude = route.first().second;
        map->AddMarker(marker);
        marker.IconURL = server.baseUrl() + QStringLiteral("/maps/icons/site.png");
        marker.Latitude = route.last().first;
        marker.Longitude = route.last().second;
        marker.Title = QStringLiteral("1250 Victoria St N, Kitchener ON");
        map->AddMarker(marker);
        marker.IconURL.clear();
        marker.Title.clear();
        marker.Latitude = route.at(2500).first;
        marker.Longitude = route.at(2500).second;
        map->AddMarker(marker);
        if (withRoute) {
            TMapPolyline line;
            line.Coordinates = decoded;
            map->AddPolyline(line);
        }
        map->ZoomToBounds(map->MarkerCoordinates() + decoded);
        // A sweep over the panning range fetches every tile the loop will show.
        for (int i = 0; i < 4; ++i) {
            panFps(*map, 300);
            waitFor([&] { return map->PendingFetches() == 0; }, 10000);
        }
        return map;
    };
    std::unique_ptr<TMapControl> plain(makeMap(false));
    std::unique_ptr<TMapControl> routed(makeMap(true));

    double bestPlain = 0, bestRouted = 0;
    for (int round = 0; round < 5; ++round) {
        bestPlain = std::max(bestPlain, panFps(*plain, 1000));
        bestRouted = std::max(bestRouted, panFps(*routed, 1000));
    }

    std::printf("map 1024 x 768, zoom %.0f, tiles and three markers: %.1f frames per second\n", routed->Zoom(), bestPlain);
    std::printf("the same with a %d-point route: %.1f frames per second\n", int(decoded.size()), bestRouted);
    std::printf("decoding the route's %d-byte line: %.0f us\n", int(encoded.size()), bestDecodeUs);
    std::printf("frames per second: %.1f (goal >= 60)\n", bestRouted);
    return 0;
}
