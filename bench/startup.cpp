// Start-up time: process start to the first frame painted, for the client as its program entry starts it
// (on its configuration path: the probe is refused at once) against a separate bare executable that
// shows one empty window. The two sides run as child processes in pairs, the order within a pair
// alternating; the figure is the median of the pairs' ratios. It is printed offscreen and, when a
// display is present, on that display.
#include "BenchStats.h"
#include "ProgramMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
bool clientMode = false;

// Says "ready" once the first frame of a shown window is painted and put on the screen, then quits.
// The frame starts with the paint of any of the window's widgets (a window covered by opaque children
// gets no paint of its own) and is over when the event loop comes back; the bare window does the same.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (armed && e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget*>(o)->window()->isVisible()) {
            armed = false;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
    bool armed = true;
};

// Runs inside the program entry's application constructor, so the client starts exactly as it ships.
void watchFirstPaint()
{
    if (clientMode) qApp->installEventFilter(new FirstPaint);
}
Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)

double timeChild(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    double ms = -1;
    while (p.waitForReadyRead(10000))
        if (p.readAllStandardOutput().contains("ready")) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    if (!p.waitForFinished(10000)) p.kill();
    return ms;
}

struct Sides
{
    std::vector<double> client, bare, ratio;
    bool ok = true;
};

Sides measure(const QString& self, const QString& bare, const QProcessEnvironment& env, int pairs)
{
    Sides s;
    timeChild(self, {QStringLiteral("client")}, env); // warm the file cache for both sides
    timeChild(bare, {}, env);
    for (int i = 0; i < pairs; ++i) {
        double c = -1, b = -1;
        if (i % 2 == 0) {
            c = timeChild(self, {QStringLiteral("client")}, env);
            b = timeChild(bare, {}, env);
        } else {
            b = timeChild(bare, {}, env);
            c = timeChild(self, {QStringLiteral("client")}, env);
        }
        if (c < 0 || b < 0) {
            s.ok = false;
            continue;
        }
        s.client.push_back(c);
        s.bare.push_back(b);
        s.ratio.push_back(c / b);
    }
    return s;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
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
    QTemporaryDir home;
    quint16 closed = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        closed = s.serverPort();
    }
    const QString dataDir = QDir(home.path()).filePath(QStringLiteral("data/BrindleClient"));
    QDir().mkpath(dataDir);
    QFile ini(QDir(dataDir).filePath(QStringLiteral("Config.ini")));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n\n")
                  .arg(closed)
                  .toUtf8());
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));

    const QString self = QCoreApplication::applicationFilePath();
    const int pairs = 11;
    std::printf("startup to first frame: client program entry against %s, %d pairs, order alternating; load "
                "average %.2f\n",
                qPrintable(QDir::current().relativeFilePath(bare)), pairs, loadAverage());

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
        std::printf("  (no display: run under xvfb-run -a for the on-display figure)\n");
    }
    int rc = 0;
    for (const auto& [name, platformEnv] : platforms) {
        const Sides s = measure(self, bare, platformEnv, pairs);
        if (!s.ok) {
            std::printf("  %s: a child did not paint\n", qPrintable(name));
            std::printf("ratio startup client / bare (%s), median of pairs: FAILED\n", qPrintable(name));
            rc = 1;
            continue;
        }
        std::printf("  %-16s client median %7.1f ms, bare window median %7.1f ms; pair ratios %.2f to %.2f\n",
                    qPrintable(name + QLatin1Char(':')), Bench::Median(s.client), Bench::Median(s.bare),
                    *std::min_element(s.ratio.begin(), s.ratio.end()),
                    *std::max_element(s.ratio.begin(), s.ratio.end()));
        std::printf("ratio startup client / bare (%s), median of pairs: %.2f (goal <= 1.3)\n",
                    qPrintable(name), Bench::Median(s.ratio));
    }
    return rc;
}
