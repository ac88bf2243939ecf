// The map against a hostile map service on loopback, as a user sees it: the map control shown at
// 1024 x 768 and moved every quarter second while a service answers every tile with a 5000 x 5000
// picture, beside the same with good tiles; the longest stall of the UI thread (the longest gap
// between the ticks of a 5 ms timer) is the figure, median of several interleaved rounds. Then the
// peak memory growth of the client against an endless distance reply and against endless tiles.
// Run it under a display (xvfb-run) to see real painting; without one it draws offscreen.
#include "Application.h"
#include "BenchMemory.h"
#include "BenchServer.h"
#include "BenchStats.h"
#include "SysUtils.h"
#include "net/DistanceMatrix.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QByteArray png(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(0x9C, 0xB8, 0x8F));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A map service on a thread of its own (so that its work never stalls the client's UI thread): every
// request gets the same picture, or a body without end.
class Service : public QObject
{
public:
    QByteArray picture; // empty: endless bodies
    quint16 port = 0;

    void start()
    {
        if (!FServer.listen(QHostAddress::LocalHost, 0)) return;
        port = FServer.serverPort();
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection())
                serve(s);
        });
    }

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            while (head.contains("\r\n\r\n")) {
                head.remove(0, head.indexOf("\r\n\r\n") + 4);
                socket->setProperty("head", head);
                if (!picture.isEmpty()) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
                    continue;
                }
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                const QByteArray chunk(256 * 1024, ' ');
                const auto more = [socket, chunk] {
                    while (socket->state() == QAbstractSocket::ConnectedState &&
                           socket->bytesToWrite() < 1024 * 1024)
                        socket->write(chunk);
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                more();
                return;
            }
        });
    }

    QTcpServer FServer{this}; // a child, so that it moves to the service's thread with it
};

// Starts a service on its own thread; its port, or 0.
quint16 startService(QThread& thread, Service* service)
{
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(
        service, [service] { service->start(); }, Qt::BlockingQueuedConnection);
    return service->port;
}

struct Round
{
    bool ok = false;
    double longestStallMs = 0;
    int tiles = 0; // that arrived and were drawn
    int asked = 0; // fetches the map made
};

// The map shown and moved to a new place every 250 ms for ms milliseconds, its tiles from port.
Round showMap(quint16 port, int ms, quint32 seed)
{
    Round r;
    QTemporaryDir cacheDir;
    TWebResourceCache cache(cacheDir.path());
    TMapControl map;
    map.resize(1024, 768);
    map.SetTileURL(QStringLiteral("http://127.0.0.1:%1/maps/tiles/{z}/{x}/{y}.png").arg(port));
    map.SetFetchProc([&](const QString& url, const TMapDecode& decode, const TMapFetchDone& done) {
        ++r.asked;
        return cache.Fetch(url, decode, [&r, done](const QImage& image) {
            if (!image.isNull()) ++r.tiles;
            done(image);
        });
    });
    map.SetZoom(14);
    map.SetCenter({43.45, -80.49});
    map.show();

    QRandomGenerator rng(seed);
    QElapsedTimer clock, sinceTick;
    clock.start();
    sinceTick.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The first half second is the window's own start, not the tiles'.
        if (clock.elapsed() > 500)
            r.longestStallMs = std::max(r.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    tick.start(5);
    QTimer move;
    QObject::connect(&move, &QTimer::timeout, [&] {
        map.SetCenter({43.0 + rng.bounded(2.0), -81.0 + rng.bounded(2.0)});
    });
    move.start(250);
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    tick.stop();
    move.stop();
    map.hide();
    // Let what is still on its way finish before the cache goes.
    QElapsedTimer settle;
    settle.start();
    while (cache.PendingCount() > 0 && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    r.ok = r.asked > 0;
    return r;
}

double mb(qint64 kb)
{
    return kb / 1024.0;
}

// Peak growth of the process while f runs, in kB; -1 where the peak cannot be reset.
template <typename F> qint64 peakGrowthKb(F f)
{
    if (!Bench::ResetPeak()) return -1;
    const qint64 before = Bench::StatusKb("VmRSS:");
    f();
    return Bench::StatusKb("VmHWM:") - before;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);

    QThread hugeThread, goodThread, endlessThread;
    auto* huge = new Service;
    huge->picture = png(5000);
    auto* good = new Service;
    good->picture = png(256);
    auto* endless = new Service;
    const quint16 hugePort = startService(hugeThread, huge);
    const quint16 goodPort = startService(goodThread, good);
    const quint16 endlessPort = startService(endlessThread, endless);
    if (!hugePort || !goodPort || !endlessPort) {
        std::fprintf(stderr, "hostile_map: the services cannot listen\n");
        return 1;
    }
    std::printf("map 1024 x 768 on the %s platform, moved every 250 ms; tiles of %d bytes (5000 x 5000) and "
                "of %d bytes (256 x 256)\n",
                qPrintable(QGuiApplication::platformName()), int(huge->picture.size()),
                int(good->picture.size()));

    // Interleaved rounds: hostile tiles, good tiles.
    std::vector<double> hugeStalls, goodStalls;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        const Round h = showMap(hugePort, 4000, quint32(round + 1));
        const Round g = showMap(goodPort, 4000, quint32(round + 1));
        // Every 5000 x 5000 tile is refused, every good one drawn.
        if (!h.ok || h.tiles != 0 || !g.ok || g.tiles == 0) ok = false;
        std::printf("  round %d: 5000 x 5000 tiles: %d asked, longest stall %.1f ms; good tiles: %d drawn, "
                    "longest stall %.1f ms\n",
                    round + 1, h.asked, h.longestStallMs, g.tiles, g.longestStallMs);
        hugeStalls.push_back(h.longestStallMs);
        goodStalls.push_back(g.longestStallMs);
    }
    if (ok) {
        std::printf("time longest UI stall while good tiles arrive (median): %.1f ms\n",
                    Bench::Median(goodStalls));
        std::printf("time longest UI stall while 5000 x 5000 tiles arrive (median): %.1f ms (goal <= 100)\n",
                    Bench::Median(hugeStalls));
    } else {
        std::printf("time longest UI stall while 5000 x 5000 tiles arrive: FAILED\n");
    }

    // Memory against answers without end.
    std::vector<double> distanceMb, tilesMb;
    bool memoryOk = true;
    for (int round = 0; round < 3; ++round) {
        const qint64 distance = peakGrowthKb([&] {
            TDistanceMatrix query;
            query.ServiceURL = QStringLiteral("http://127.0.0.1:%1/maps/api/").arg(endlessPort);
            try {
                query.Get({43.45, -80.49}, {43.46, -80.47});
                memoryOk = false; // an endless reply cannot be a reply
            } catch (const ENetHTTPClientException& e) {
                if (!e.Message().contains(QLatin1String("; it was stopped"))) memoryOk = false;
            }
        });
        const qint64 tiles = peakGrowthKb([&] {
            const Round r = showMap(endlessPort, 3000, quint32(round + 7));
            if (!r.ok || r.tiles != 0) memoryOk = false;
        });
        if (distance < 0 || tiles < 0) memoryOk = false;
        distanceMb.push_back(mb(distance));
        tilesMb.push_back(mb(tiles));
    }
    if (memoryOk) {
        std::printf("memory peak growth against an endless distance reply (median): %.1f MB (goal <= 8)\n",
                    Bench::Median(distanceMb));
        std::printf("memory peak growth against endless tiles (median): %.1f MB (goal <= 64)\n",
                    Bench::Median(tilesMb));
    } else {
        std::printf("memory peak growth against endless replies: FAILED\n");
    }

    for (QThread* t : {&hugeThread, &goodThread, &endlessThread}) {
        t->quit();
        t->wait();
    }
    return ok && memoryOk ? 0 : 1;
}
