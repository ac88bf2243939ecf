#include "AppFixture.h"

#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "device/CredentialStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
std::unique_ptr<QTemporaryDir> home;
BrindleServer* server = nullptr;
TMemoryCredentialStore* memoryStore = nullptr;
} // namespace

int RunTests(QObject* testObject, int argc, char** argv)
{
    // A private home: the documents folder and everything else the client writes land in it.
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home->path()).filePath(QStringLiteral("data")).toLocal8Bit());
    // No test reaches the user's keychain: the process-wide credential store is a memory one before
    // anything runs, and the session bus leads nowhere, so not even the keychain store finds a
    // Secret Service.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QDir(home->path()).filePath(QStringLiteral("no-session-bus")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    QStandardPaths::setTestModeEnabled(true);
    Fixture::UseMemoryCredentialStore();
    const int rc = QTest::qExec(testObject, argc, argv);
    Fixture::WaitForSignInIdle();
    Fixture::DestroyForm();
    delete server;
    server = nullptr;
    home.reset();
    return rc;
}

namespace Fixture {
QString ConfigPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("Config.ini"));
}

void WriteConfig(const QString& text)
{
    QDir().mkpath(QFileInfo(ConfigPath()).absolutePath());
    QFile f(ConfigPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write Config.ini");
    f.write(text.toUtf8());
}

QString ReadConfig()
{
    QFile f(ConfigPath());
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void RemoveConfig()
{
    QFile::remove(ConfigPath());
}

void EnsureDataModules()
{
    if (!dmSecurityClient) dmSecurityClient = new TdmSecurityClient(QCoreApplication::instance());
    if (!dmCaptureClient) dmCaptureClient = new TdmCaptureClient(QCoreApplication::instance());
}

TfrmBrindleClient* BootForm()
{
    DestroyForm();
    Global::ResetGlobals();
    EnsureDataModules();
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    return frmBrindleClient;
}

BrindleServer& Server()
{
    if (!server) {
        server = new BrindleServer();
        server->setDataFolder(QDir(home->path()).filePath(QStringLiteral("server-data")));
        if (!server->listen(0)) qFatal("the stand-in server cannot listen");
    }
    return *server;
}

void WriteServerConfig(const QString& extraDataLines, const QString& database)
{
    // The map service is the stand-in's too, so job sites are placed offline and its pages come from it.
    WriteConfig(
        QStringLiteral(
            "[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=%2\n%3\n[Maps]\nServiceURL=%4/maps/api/\n"
            "DirectionsURL=%4/maps/dir/?api=1\n")
            .arg(Server().port())
            .arg(database, extraDataLines, Server().baseUrl()));
}

TMemoryCredentialStore* UseMemoryCredentialStore()
{
    auto store = std::make_unique<TMemoryCredentialStore>();
    memoryStore = store.get();
    SetCredentialStore(std::move(store));
    return memoryStore;
}

void WaitForSignInIdle()
{
    if (!dmSecurityClient) return;
    QElapsedTimer t;
    t.start();
    while (dmSecurityClient->BackendAuth->Tag() != 0 && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void DestroyForm()
{
    WaitForSignInIdle();
    delete frmBrindleClient;
    frmBrindleClient = nullptr;
}

quint16 ClosedPort()
{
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
    while ((text = TakeMessageBoxText()).isEmpty() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return text;
}

QString DialogText()
{
    auto* wait = frmBrindleClient ? frmBrindleClient->WaitFrame() : nullptr;
    return wait && wait->IsVisible() ? wait->Frame()->MessageLabel->text() : QString();
}

bool AnswerDialog(const char* button)
{
    auto* wait = frmBrindleClient ? frmBrindleClient->WaitFrame() : nullptr;
    if (!wait || !wait->IsVisible()) return false;
    auto* pressed = wait->Frame()->findChild<QPushButton*>(QLatin1String(button));
    if (!pressed || !pressed->isVisible()) return false;
    int dispatched = 0;
    const auto watch = QObject::connect(frmBrindleClient, &TfrmBrindleClient::MsgResultDispatched,
                                        [&dispatched] { ++dispatched; });
    QTest::mouseClick(pressed, Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (dispatched == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(watch);
    return dispatched == 1;
}

TfrmBrindleClient* BootSignedIn(const QString& extraDataLines)
{
    WriteServerConfig(QStringLiteral("Username=demo\n") + extraDataLines);
    CredentialStore().WritePassword(QStringLiteral("demo"), QStringLiteral("demo"));
    TfrmBrindleClient* form = BootForm();
    QElapsedTimer t;
    t.start();
    while (!(form->BrindleFrame() && form->BrindleFrame()->IsVisible()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return form;
}
} // namespace Fixture
