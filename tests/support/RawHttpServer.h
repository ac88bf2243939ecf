#pragma once
// A loopback server that speaks just enough HTTP to misbehave on purpose: each request is read whole
// (head, then a body by Content-Length) and gets whatever `answer` makes of it: a canned reply, none
// at all, an endless or a trickling body. Lives in the test's thread; it answers while the client
// waits, because the client's wait runs the event loop.
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

struct RawRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct RawAnswer
{
    enum Then { Keep, Close, Silent, Endless, Trickle, Reset };
    QByteArray head; // status line and headers, blank line included; written at once
    QByteArray body;
    Then then = Keep;
    int delayMs = 0; // a Keep or Close answer is written this much later, the event loop running meanwhile;
                     // a Reset one is written at once and the connection reset this much later

    // A complete reply with a Content-Length.
    static RawAnswer Reply(int status, const QByteArray& body,
                           const QByteArray& contentType = "application/json",
                           const QByteArray& extraHeaders = QByteArray());
    // Reads the request and never answers.
    static RawAnswer Never();
    // A good status line and headers, then body bytes without end: as fast as they go, or one byte
    // every 50 ms. `headers` may announce a length.
    static RawAnswer EndlessBody(const QByteArray& headers = QByteArray());
    static RawAnswer TrickleBody();
};

class RawHttpServer : public QObject
{
public:
    RawHttpServer();
    ~RawHttpServer() override;

    quint16 port() const { return FServer.serverPort(); }
    QString url(const QString& path = QString()) const; // "http://127.0.0.1:<port>" + path

    std::function<RawAnswer(const RawRequest&)> answer; // default: 200 with an empty body
    QList<RawRequest> requests;
    QList<QByteArray> targets() const;
    int connectionsClosedByClient = 0; // the client hung up on us
    // Bytes the system took from us for the client, all connections together: what the client read,
    // and what its socket buffers still hold.
    qint64 bytesSent = 0;
    int openConnections() const;

private:
    void serve(QTcpSocket* socket);
    void feed(QTcpSocket* socket, const QByteArray& chunk, qint64 everyMs);

    QTcpServer FServer;
};
