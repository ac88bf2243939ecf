#pragma once
// Limits on what a client may send, applied before the HTTP server reads a request.
//
// Qt HttpServer 6.4 buffers a whole request, body included, before its handler sees anything, and
// never times a connection out. So the listener hands every accepted connection to a guard that reads
// the byte stream just ahead of the HTTP server, with the parser library the HTTP server itself is
// built on. From a request's head the guard asks the server whether to let it through (its session
// check) and how large a body it may carry; it refuses an over-long target, an oversized head or body,
// and a connection that sits idle or stalls half-sent, with an answer and a close, before the body is
// read. Requests sent ahead of a refused one on the same connection are answered first.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

struct ServerLimits
{
    int maxTargetBytes = 8 * 1024;           // path and query of the request line (else 414)
    int maxHeaderBytes = 64 * 1024;          // the header lines together (else 431)
    qint64 maxBodyBytes = 128 * 1024 * 1024; // a backend request with a live session (else 413)
    qint64 maxOpenBodyBytes = 64 * 1024;     // any other request (else 413)
    int headerTimeoutMs = 10000;             // from a request's first byte to the end of its head (408)
    int idleTimeoutMs = 30000;               // a body stalled this long gets 408; an open connection
                                             // without a request this long is closed
};

// A request's head as it arrived.
struct RequestHead
{
    QByteArray method;
    QByteArray target; // as sent; cut at the target limit when that refused it
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct GuardAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

struct GuardHooks
{
    // The server's say on a head: an answer with a status refuses the request; otherwise it goes
    // through, and trusted picks the body limit.
    std::function<GuardAnswer(const RequestHead& head, bool& trusted)> screen;
    // The server's error answer for a limit the guard enforces itself.
    std::function<GuardAnswer(int status, const QString& description)> error;
    // Told of every refusal, for the server's log.
    std::function<void(const RequestHead& head, int status)> refused;
};

class GuardedTcpServer : public QTcpServer
{
public:
    GuardedTcpServer(GuardHooks hooks, const ServerLimits& limits, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    // Applies to connections accepted from now on.
    void setLimits(const ServerLimits& limits);

    // The HTTP server's word that it took the next whole request off a connection to answer it, and
    // that it has answered it (or dropped the connection). So the guard knows which bytes are the
    // server's, and holds a refusal back until every request before it on the connection is answered.
    static void requestTaken(QTcpSocket* socket);
    static void requestAnswered(QTcpSocket* socket);
    // Whether the request being answered asked for the connection to end with its answer (HTTP/1.0,
    // or "Connection: close"); the guard closes it once the answer is out.
    static bool closesAfterAnswer(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Config
    {
        GuardHooks hooks;
        ServerLimits limits;
    };
    // Shared with the guards, so that a connection closing during the server's destruction still
    // finds what it needs.
    std::shared_ptr<Config> config;
};
