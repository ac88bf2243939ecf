// Start-up time: process start to the first frame painted, and to the settled screen (the last frame
// before the window stays unchanged), for the client as its program entry starts it against a
// separate bare executable that shows one empty window (the least any window costs). Two paths:
// the stand-in server refused (the probe fails at once and the configuration frame comes up) and the
// stand-in reachable (the probe connects and the sign-in frame comes up, waiting for a user). The two
// sides run as child processes in pairs, the order within a pair alternating; each figure is the
// median of the pairs' ratios, with their spread. Offscreen, and on the display when one is present
// (run under xvfb-run -a for that).
//
//   startup [pairs]   (default 11)
#include "BenchServer.h"
#include "BenchStats.h"
#include "BrindleClient.h"
#include "Frames.Config.h"
#include "Frames.Login.h"
#include "ProgramMain.h"
#include "StartupWatch.h"
#include "ui/FrameStand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// A frame painted within this long of the last one belongs to the same settling; both sides wait it
// out after their last frame, which the figures do not include.
constexpr int kQuietMs = 300;

bool clientMode = false;

// The configuration frame (server refused) or the sign-in frame (server reachable) is up.
bool clientOnScreen()
{
    if (!frmBrindleClient) return false;
    const auto up = [](auto* info) { return info && info->IsVisible(); };
    return up(frmBrindleClient->ConfigFrame()) || up(frmBrindleClient->LoginFrame());
}

// Runs inside the program entry's application constructor, so the client starts exactly as it ships.
void watchPaints()
{
    if (clientMode) qApp->installEventFilter(new Bench::StartupWatch(kQuietMs, clientOnScreen));
}
Q_COREAPP_STARTUP_FUNCTION(watchPaints)

struct Start
{
    double firstMs = -1, settledMs = -1;
    int frames = 0;
};

Start timeChild(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const qint64 started = Bench::MonotonicNs();
    p.start(program, args);
    Start s;
    if (!p.waitForStarted(10000)) return s;
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(20000))
        out += p.readAllStandardOutput();
    if (!p.waitForFinished(10000)) p.kill();
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "painted") return s;
    s.firstMs = double(words.at(1).toLongLong() - started) / 1e6;
    s.settledMs = double(words.at(2).toLongLong() - started) / 1e6;
    s.frames = words.at(3).toInt();
    return s;
}

struct Sides
{
    std::vector<double> clientFirst, clientSettled, bareFirst, bareSettled, firstRatio, settledRatio;
    std::vector<int> clientFrames, bareFrames;
    bool ok = true;
};

Sides measure(const QString& self, const QString& bare, const QProcessEnvironment& env, int pairs)
{
    const QStringList clientArgs{QStringLiteral("client")};
    const QStringList bareArgs{QString::number(kQuietMs)};
    Sides s;
    timeChild(self, clientArgs, env); // warm the file cache for both sides
    timeChild(bare, bareArgs, env);
    for (int i = 0; i < pairs; ++i) {
        Start c, b;
        if (i % 2 == 0) {
            c = timeChild(self, clientArgs, env);
            b = timeChild(bare, bareArgs, env);
        } else {
            b = timeChild(bare, bareArgs, env);
            c = timeChild(self, clientArgs, env);
        }
        if (c.firstMs < 0 || b.firstMs < 0) {
            s.ok = false;
            continue;
        }
        s.clientFirst.push_back(c.firstMs);
        s.clientSettled.push_back(c.settledMs);
        s.bareFirst.push_back(b.firstMs);
        s.bareSettled.push_back(b.settledMs);
        s.firstRatio.push_back(c.firstMs / b.firstMs);
        s.settledRatio.push_back(c.settledMs / b.settledMs);
        s.clientFrames.push_back(c.frames);
        s.bareFrames.push_back(b.frames);
    }
    return s;
}

QString frameCounts(const std::vector<int>& v)
{
    if (v.empty()) return QStringLiteral("-");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *lo == *hi ? QString::number(*lo) : QStringLiteral("%1 to %2").arg(*lo).arg(*hi);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

bool writeConfig(const QString& dataDir, quint16 port)
{
    QFile ini(QDir(dataDir).filePath(QStringLiteral("Config.ini")));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    // No user name: with the server reachable the sign-in frame waits for one.
    ini.write(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n\n")
                  .arg(port)
                  .toUtf8());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "client") == 0) {
        clientMode = true;
        return ProgramMain(argc, argv);
    }

    QCoreApplication app(argc, argv);
    const QString bare = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bare_window"));
    if (!QFile::exists(bare)) {
        std::fprintf(stderr, "%s is missing\n", qPrintable(bare));
        return 1;
    }
    const int pairs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 11;
    QTemporaryDir home;
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("data/BrindleClient"));
    QDir().mkpath(dataDir);

    quint16 closed = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        closed = s.serverPort();
    }
    QProcess server;
    const quint16 open =
        Bench::StartServerProcess(server, QDir(home.path()).filePath(QStringLiteral("server")));
    if (open == 0) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));

    std::printf("startup: the client's program entry against %s, to the first frame and to the settled "
                "screen (the last frame before %d ms without one); %d pairs, order alternating, median of "
                "the pairs' ratios (min - max); load average %.2f\n",
                qPrintable(QDir::current().relativeFilePath(bare)), kQuietMs, pairs, loadAverage());

    QList<QPair<QString, QProcessEnvironment>> platforms;
    QProcessEnvironment offscreen = env;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    platforms.append({QStringLiteral("offscreen"), offscreen});
    if (env.contains(QStringLiteral("DISPLAY")) || env.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        QProcessEnvironment onDisplay = env;
        onDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QString name =
            env.value(QStringLiteral("DISPLAY"), env.value(QStringLiteral("WAYLAND_DISPLAY")));
        platforms.append({QStringLiteral("display ") + name, onDisplay});
    } else {
        std::printf("  (no display: run under xvfb-run -a for the on-display figures)\n");
    }
    const QList<QPair<QString, quint16>> paths{{QStringLiteral("server refused"), closed},
                                               {QStringLiteral("server reachable"), open}};
    int rc = 0;
    for (const auto& [platform, platformEnv] : platforms) {
        for (const auto& [path, port] : paths) {
            if (!writeConfig(dataDir, port)) return 1;
            const QString name = path + QStringLiteral(", ") + platform;
            const Sides s = measure(QCoreApplication::applicationFilePath(), bare, platformEnv, pairs);
            if (!s.ok || s.firstRatio.empty()) {
                std::printf("  %s: a child did not reach its screen\n", qPrintable(name));
                std::printf("ratio startup to first paint / bare (%s): FAILED\n", qPrintable(name));
                std::printf("ratio startup to settled screen / bare (%s): FAILED\n", qPrintable(name));
                rc = 1;
                continue;
            }
            std::printf("  %s:\n", qPrintable(name));
            std::printf("    client first frame %7.1f ms %s, settled %7.1f ms %s, frames %s\n",
                        Bench::Median(s.clientFirst), qPrintable(Bench::Spread(s.clientFirst)),
                        Bench::Median(s.clientSettled), qPrintable(Bench::Spread(s.clientSettled)),
                        qPrintable(frameCounts(s.clientFrames)));
            std::printf("    bare   first frame %7.1f ms %s, settled %7.1f ms %s, frames %s\n",
                        Bench::Median(s.bareFirst), qPrintable(Bench::Spread(s.bareFirst)),
                        Bench::Median(s.bareSettled), qPrintable(Bench::Spread(s.bareSettled)),
                        qPrintable(frameCounts(s.bareFrames)));
            std::printf("    pair ratios to the first frame %s, to the settled screen %s\n",
                        qPrintable(Bench::Spread(s.firstRatio, 2)),
                        qPrintable(Bench::Spread(s.settledRatio, 2)));
            std::printf("ratio startup to first paint / bare (%s): %.2f (goal <= 1.2)\n", qPrintable(name),
                        Bench::Median(s.firstRatio));
            std::printf("ratio startup to settled screen / bare (%s): %.2f (goal <= 1.5)\n", qPrintable(name),
                        Bench::Median(s.settledRatio));
            std::fflush(stdout);
        }
    }
    server.terminate();
    server.waitForFinished(5000);
    return rc;
}
