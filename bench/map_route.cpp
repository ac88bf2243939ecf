// The map as a user sees it: a 1280 x 800 map window shown on the display the benchmark runs on (under
// Xvfb here: xvfb-run -a -s '-screen 0 1920x1080x24'), with the stand-in's tiles and three markers,
// painted frame after frame while it pans, and while it zooms in and out as a pinch does; the same map
// without the route beside it. Rounds of one second each, the kinds interleaved; the median and the
// slowest round of each. A round in which the map still waited for a tile counts as failed. Also the
// decode time of the route's encoded line. Without a display it draws offscreen and says so.
#include "Application.h"
#include "BenchStats.h"
#include "BrindleServer.h"
#include "MapService.h"
#include "net/Directions.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kRounds = 7;
constexpr int kRoundMs = 1000;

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

// One step of a gesture: the pan sways about the same place, the zoom goes a level in and back out
// around the middle of the map in tenths of a level.
void panStep(TMapControl& map, int phase)
{
    map.PanBy(QPointF(phase % 80 < 40 ? 3 : -3, phase % 60 < 30 ? 2 : -2));
}

void zoomStep(TMapControl& map, int phase)
{
    map.ZoomAround(QPointF(kWidth / 2.0, kHeight / 2.0), phase % 20 < 10 ? 0.1 : -0.1);
}

using Step = std::function<void(TMapControl&, int)>;

// Frames per second of one round: each frame a step of the gesture, then the window painted and put
// on the display. Negative when a frame was drawn while a tile or icon was still missing.
double round(TMapControl& map, const Step& step, int& phase)
{
    // Every round starts where the map was fitted, whatever the round before left.
    const TMapCoordinate centre = map.Center();
    const double zoom = map.Zoom();
    const auto restore = qScopeGuard([&] {
        map.SetZoom(zoom);
        map.SetCenter(centre);
    });
    QElapsedTimer t;
    t.start();
    int frames = 0;
    bool complete = true;
    while (t.elapsed() < kRoundMs) {
        step(map, phase++);
        map.repaint();
        complete = complete && map.PendingFetches() == 0;
        ++frames;
    }
    const double fps = frames * 1000.0 / double(t.elapsed());
    return complete ? fps : -1;
}

// Lets the tiles and icons asked for arrive.
void settle(TMapControl& map)
{
    QElapsedTimer t;
    t.start();
    for (int quiet = 0; quiet < 2 && t.elapsed() < 20000;) {
        map.repaint(); // asks for whatever is still missing
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        quiet = map.PendingFetches() == 0 ? quiet + 1 : 0;
    }
}

struct Rounds
{
    Rounds(const char* w, TMapControl* m, Step s) : what(w), map(m), step(std::move(s)) {}
    const char* what;
    TMapControl* map;
    Step step;
    int phase = 0;
    std::vector<double> fps;
    bool failed = false;
};

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toLocal8Bit());
    const bool onDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!onDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        DecodePolyline(encoded, decoded);
        bestDecodeUs = std::min(bestDecodeUs, t.nsecsElapsed() / 1000.0);
    }
    if (decoded.size() != route.size()) {
        std::fprintf(stderr, "map_route: decoded %d points of %d\n", int(decoded.size()), int(route.size()));
        return 1;
    }

    // Two map windows alike but for the route, each with the tiles of both gestures loaded before the
    // clock runs.
    TWebResourceCache tiles(QDir(home.path()).filePath(QStringLiteral("tiles")));
    const auto makeMap = [&](bool withRoute) {
        auto* map = new TMapControl;
        map->setWindowTitle(withRoute ? QStringLiteral("map with route") : QStringLiteral("map"));
        map->resize(kWidth, kHeight);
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
        map->show();
        QElapsedTimer shown;
        shown.start();
        while (!(map->windowHandle() && map->windowHandle()->isExposed()) && shown.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        map->ZoomToBounds(map->MarkerCoordinates() + decoded);
        // One sweep of each gesture fetches every tile the rounds will show.
        settle(*map);
        for (int phase = 0; phase < 240; ++phase) {
            panStep(*map, phase);
            settle(*map);
        }
        for (int phase = 0; phase < 20; ++phase) {
            zoomStep(*map, phase);
            settle(*map);
        }
        return map;
    };
    std::unique_ptr<TMapControl> plain(makeMap(false));
    std::unique_ptr<TMapControl> routed(makeMap(true));
    const bool exposed = plain->windowHandle()->isExposed() && routed->windowHandle()->isExposed();

    std::vector<Rounds> kinds;
    kinds.emplace_back("panning, no route", plain.get(), panStep);
    kinds.emplace_back("panning, route", routed.get(), panStep);
    kinds.emplace_back("zooming in and out, route", routed.get(), zoomStep);
    for (int r = 0; r < kRounds; ++r)
        for (Rounds& k : kinds) {
            const double fps = round(*k.map, k.step, k.phase);
            if (fps < 0)
                k.failed = true;
            else
                k.fps.push_back(fps);
        }

    const QString where =
        onDisplay ? QStringLiteral("on display %1 (%2)")
                        .arg(qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY")),
                             QGuiApplication::platformName())
                  : QStringLiteral("offscreen: no display (run under xvfb-run -a -s '-screen 0 "
                                   "1920x1080x24' for the figures on screen)");
    std::printf("map_route: a %dx%d map window %s, zoom %.0f, tiles and three markers; rounds of %d ms, "
                "%d of each kind, interleaved; load average %.2f\n",
                kWidth, kHeight, qPrintable(where), routed->Zoom(), kRoundMs, kRounds, loadAverage());
    for (const Rounds& k : kinds) {
        if (k.failed || !exposed)
            std::printf("  %-27s FAILED: %s\n", k.what,
                        exposed ? "a frame was drawn while a tile was still missing"
                                : "the window was not shown");
        else
            std::printf("  %-27s median %6.1f fps, slowest round %6.1f fps\n", k.what, Bench::Median(k.fps),
                        *std::min_element(k.fps.begin(), k.fps.end()));
    }
    std::printf("  decoding the route's %d-byte line of %d points: %.0f us\n", int(encoded.size()),
                int(decoded.size()), bestDecodeUs);
    if (!onDisplay) return 0;
    for (int i = 1; i < 3; ++i) {
        const Rounds& k = kinds[size_t(i)];
        const char* gesture = i == 1 ? "panning" : "zooming in and out";
        if (k.failed || !exposed)
            std::printf("frames per second, median, %dx%d on screen (%s with the route): FAILED\n", kWidth,
                        kHeight, gesture);
        else
            std::printf("frames per second, median, %dx%d on screen (%s with the route): %.1f (goal >= 60); "
                        "slowest round %.1f\n",
                        kWidth, kHeight, gesture, Bench::Median(k.fps),
                        *std::min_element(k.fps.begin(), k.fps.end()));
    }
    return 0;
}
