// brindle-server: the stand-in application server on 127.0.0.1.
//
//   brindle-server [--port N] [--data DIR]
//
// The first output line is "listening on http://127.0.0.1:<port>", so scripts started with --port 0 can read
// the port. Ctrl-C or SIGTERM ends it (the default signal handling suffices: every received file is written
// and closed before its request is answered).
#include "BrindleServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <malloc.h>

int main(int argc, char* argv[])
{
    // A post of photos passes through several buffers of its size (the socket's, the HTTP server's,
    // the body). By default each is fresh memory mapped for it and unmapped after, and faulting the
    // pages in costs more than the copying into them. Kept in the heap, a post's memory serves the
    // next one; up to 64 MB of it stays with the process between posts.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindle-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in application server with sample data for both companies."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"), QStringLiteral("Folder for received photos, checklists and device reports."),
        QStringLiteral("DIR"), QStringLiteral("brindle-server-data"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "brindle-server: --port needs a number from 0 to 65535\n");
        return 2;
    }
    const QString data = QDir(parser.value(dataOption)).absolutePath();
    if (!QDir().mkpath(data)) {
        std::fprintf(stderr, "brindle-server: cannot create the data folder %s\n", qPrintable(data));
        return 2;
    }

    BrindleServer server;
    server.setDataFolder(data);
    server.setRecording(false);
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "brindle-server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(server.baseUrl()));
    std::printf("received data go to %s\n", qPrintable(data));
    std::fflush(stdout);
    QObject::connect(&server, &BrindleServer::requestLogged, [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    return app.exec();
}
