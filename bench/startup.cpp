// Start-up time: process start to the first frame painted, for the client on its configuration path
// (the probe is refused at once) and for a bare Qt Widgets window started the same way.
// Runs each side as a child process several times, alternating, and prints the medians and their ratio.
#include "Application.h"
#include "BrindleClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
// Says "ready" on the first paint of a top-level window, then quits.
class FirstPaint : public QObject
{
public:
    bool armed = true;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (armed && e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
            armed = false;
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

int runClient(int argc, char** argv)
{
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    FirstPaint probe;
    app.installEventFilter(&probe);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    const int rc = TApplication::exec();
    delete frmBrindleClient;
    return rc;
}

int runBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint probe;
    app.installEventFilter(&probe);
    QWidget w;
    w.resize(414, 736);
    w.show();
    return QApplication::exec();
}

double timeChild(const QString& self, const QString& mode, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(self, {mode});
    if (!p.waitForStarted(10000)) return -1;
    while (p.waitForReadyRead(10000))
        if (p.readAllStandardOutput().contains("ready")) break;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(10000);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "client") == 0) return runClient(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "bare") == 0) return runBare(argc, argv);

    QCoreApplication app(argc, argv);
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
    ini.write(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n\n").arg(closed).toUtf8());
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 11;
    std::vector<double> client, bare;
    timeChild(self, QStringLiteral("client"), env); // warm the file cache for both sides
    timeChild(self, QStringLiteral("bare"), env);
    for (int i = 0; i < runs; ++i) {
        client.push_back(timeChild(self, QStringLiteral("client"), env));
        bare.push_back(timeChild(self, QStringLiteral("bare"), env));
    }
    const double c = median(client), b = median(bare);
    std::printf("startup to first frame (median of %d runs, platform %s)\n", runs,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("  client (configuration path, probe refused): %8.1f ms\n", c);
    std::printf("  bare Qt Widgets window:                     %8.1f ms\n", b);
    std::printf("  ratio client / bare:                        %8.2f (goal <= 1.50)\n", c / b);
    return 0;
}
