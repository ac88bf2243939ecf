#pragma once
// The stand-in server and the client's settings as the end-to-end benchmarks set them up.
#include "device/CredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace Bench {
// The client's settings and data go to home, never the user's own; without a display the client
// draws offscreen. Before the application object.
inline void UseScratchHome(const QString& home)
{
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral("cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's keychain is never touched, and a machine without one signs in all the same.
    SetCredentialStore(std::make_unique<TMemoryCredentialStore>());
}

// Starts the stand-in server in a process of its own, as the real one is, keeping what it receives
// in dataDir; its port, or 0 when it did not start.
inline quint16 StartServerProcess(QProcess& process, const QString& dataDir)
{
    process.start(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../server/brindle-server")),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir});
    if (!process.waitForReadyRead(10000)) return 0;
    const QByteArray first = process.readLine();
    return quint16(first.mid(first.lastIndexOf(':') + 1).trimmed().toUInt());
}

// Points the client's settings at the server on port, with an old-style stored password, so that
// the client signs in by itself; the map service is the stand-in's too, so nothing leaves this
// machine.
inline bool WriteSignedInConfig(quint16 port)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    QFile ini(QDir(dir).filePath(QStringLiteral("Config.ini")));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    ini.write(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\nUsername=demo\n"
                             "Password=demo\n\n[Maps]\nServiceURL=http://127.0.0.1:%1/maps/api/\n\n")
                  .arg(port)
                  .toUtf8());
    return true;
}
} // namespace Bench
