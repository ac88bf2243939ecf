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

// Frames per second while panning back and forth for ms milliseconds; phase carries the position
// from one call to the next, so the map always sways about the same place.
double panFps(TMapControl& map, int& phase, int ms)
{
    QElapsedTimer t;
    t.start();
    int frames = 0;
    while (t.elapsed() < ms) {
        map.PanBy(QPointF(phase % 80 < 40 ? 3 : -3, phase % 60 < 30 ? 2 : -2));
        ++phase;
        const QPixmap shot = map.grab();
        Q_UNUSED(shot);
        ++frames;
    }
    return frames * 1000.0 / double(t.elapsed());
}

// Lets the tiles and icons asked for arrive.
void settle(TMapControl& map)
{
    QElapsedTimer t;
    t.start();
    for (int quiet = 0; quiet < 2 && t.elapsed() < 20000;) {
        map.grab(); // asks for whatever is still missing
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        quiet = map.PendingFetches() == 0 ? quiet + 1 : 0;
    }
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
        map->SetFetchProc([&tiles](const QString& url, const TMapDecode& decode, const TMapFetchDone& done) {
            return tiles.Fetch(url, decode, done);
        });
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
        // A sweep over the whole panning range fetches every tile the loop will show.
        int phase = 0;
        settle(*map);
        for (; phase < 240; ++phase) {
            map->PanBy(QPointF(phase % 80 < 40 ? 3 : -3, phase % 60 < 30 ? 2 : -2));
            settle(*map);
        }
        return map;
    };
    std::unique_ptr<TMapControl> plain(makeMap(false));
    std::unique_ptr<TMapControl> routed(makeMap(true));

    double bestPlain = 0, bestRouted = 0;
    int plainPhase = 0, routedPhase = 0;
    for (int round = 0; round < 5; ++round) {
        bestPlain = std::max(bestPlain, panFps(*plain, plainPhase, 1000));
        bestRouted = std::max(bestRouted, panFps(*routed, routedPhase, 1000));
    }

    std::printf("map 1024 x 768, zoom %.0f, tiles and three markers: %.1f frames per second\n", routed->Zoom(), bestPlain);
    std::printf("the same with a %d-point route: %.1f frames per second\n", int(decoded.size()), bestRouted);
    std::printf("decoding the route's %d-byte line: %.0f us\n", int(encoded.size()), bestDecodeUs);
    std::printf("frames per second: %.1f (goal >= 60)\n", bestRouted);
    return 0;
}
