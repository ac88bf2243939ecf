/*
 * Runs a test object inside a private temporary home and supplies helpers that build on it.
 * RunTests sets the environment before the application object exists, then runs the tests. After
 * that it runs tearDown, then the AtEnd procedures newest first, and only then deletes the home.
 * The config helpers all work on ConfigPath(), which resolves through Qt's test-mode paths. The
 * network helpers give a refused port or a listener that hangs up at once, and the message-box
 * helpers read and close the last plain box.
 */
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <vector>

namespace {
// Set by RunTests and reset at its end; HomePath() is empty outside that span.
std::unique_ptr<QTemporaryDir> home;
// Used as a stack: AtEnd pushes and RunTests pops from the back.
std::vector<std::function<void()>> atEnd;
} // namespace

int RunTests(QObject* testObject, int argc, char** argv, const std::function<void()>& setUp,
             const std::function<void()>& tearDown)
{
    // A private home: the documents folder and everything else the client writes land in it.
    home = std::make_unique<QTemporaryDir>();
    // Set before the application object exists, so every path Qt resolves from the environment
    // already points into the private home.
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home->path()).filePath(QStringLiteral("data")).toLocal8Bit());
    // The session bus leads nowhere, so not even a keychain store finds a Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QDir(home->path()).filePath(QStringLiteral("no-session-bus")).toLocal8Bit());
    // A platform chosen by the caller's environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    // The application name is the last folder of AppDataLocation, so ConfigPath() depends on it
    // and must not be called before this.
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    QStandardPaths::setTestModeEnabled(true);
    if (setUp) setUp();
    const int rc = QTest::qExec(testObject, argc, argv);
    if (tearDown) tearDown();
    // A procedure that calls AtEnd itself pushes onto the stack, and the loop runs that new entry
    // next because it checks for emptiness on every pass.
    while (!atEnd.empty()) {
        // Moved out and popped before the call, so the stack is never changed under a procedure
        // that is still running.
        const auto proc = std::move(atEnd.back());
        atEnd.pop_back();
        proc();
    }
    // Deleted after the AtEnd procedures, so anything they shut down can still use files in the
    // home until then.
    home.reset();
    return rc;
}

namespace Fixture {
QString HomePath()
{
    return home ? home->path() : QString();
}

QString ConfigPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("Config.ini"));
}

void WriteConfig(const QString& text)
{
    // Creates the folder first, since in a fresh home it does not exist yet.
    QDir().mkpath(QFileInfo(ConfigPath()).absolutePath());
    QFile f(ConfigPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write Config.ini");
    f.write(text.toUtf8());
}

QString ReadConfig()
{
    QFile f(ConfigPath());
    // A missing or unreadable file reads as an empty string.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void RemoveConfig()
{
    QFile::remove(ConfigPath());
}

quint16 ClosedPort()
{
    // The system hands out a free port, and closing the listener leaves nothing on it, so a
    // connection there is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

std::unique_ptr<QTcpServer> AcceptingListener()
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen");
    // The lambda's context is the listener itself, so the connection ends when the unique_ptr
    // deletes it.
    QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [s = server.get()] {
        while (QTcpSocket* c = s->nextPendingConnection()) {
            c->close();
            c->deleteLater();
        }
    });
    return server;
}

QString TakeMessageBoxText()
{
    QPointer<QMessageBox> box = TApplication::LastMessageBox();
    // A box that has already been destroyed, or one that is only hidden, counts as none.
    if (!box || !box->isVisible()) return QString();
    const QString text = box->text();
    box->close();
    return text;
}

QString WaitForMessageBox(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QString text;
    // Polls with up to 20 ms of event processing per pass: with the default 20000 ms that makes at
    // least a thousand checks before it gives up with an empty string.
    while ((text = TakeMessageBoxText()).isEmpty() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return text;
}

void AtEnd(std::function<void()> proc)
{
    atEnd.push_back(std::move(proc));
}
} // namespace Fixture
