#include "ServerFixture.h"

#include "BrindleServer.h"

#include <QDir>

namespace Fixture {
BrindleServer& Server()
{
    static BrindleServer* server = nullptr;
    if (!server) {
        server = new BrindleServer();
        server->setDataFolder(QDir(HomePath()).filePath(QStringLiteral("server-data")));
        if (!server->listen(0)) qFatal("the stand-in server cannot listen");
        AtEnd([] {
            delete server;
            server = nullptr;
        });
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
} // namespace Fixture
