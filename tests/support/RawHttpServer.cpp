/*
 * Implements the loopback server: each accepted socket gets its own buffer, and on every read as
 * many whole requests as it holds are parsed, recorded and answered as their answer's Then says. A
 * socket's serverClosed property tells a close the server made from a client hang-up when the
 * socket disconnects. Delayed replies, resets and endless or trickling bodies run on timers tied
 * to the socket, with a QPointer guard, so none acts on a socket that is gone.
 */
#include "RawHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <sys/socket.h>

// Names compare without case and the first match wins; a missing header reads empty, so a request
// with no Content-Length has a zero-length body.
QByteArray RawRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return QByteArray();
}

bool RawRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

RawAnswer RawAnswer::Reply(int status, const QByteArray& body, const QByteArray& contentType,
                           const QByteArray& extraHeaders)
{
    RawAnswer a;
    // The reason phrase is "Status" whatever the code, and extraHeaders goes before the blank
    // line, so each of its lines must end in CRLF.
    a.head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
             "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n";
    a.body = body;
    return a;
}

RawAnswer RawAnswer::Never()
{
    RawAnswer a;
    a.then = Silent;
    return a;
}

RawAnswer RawAnswer::EndlessBody(const QByteArray& headers)
{
    RawAnswer a;
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.embarcadero.firedac+json\r\n" + headers +
             "Connection: close\r\n\r\n";
    a.then = Endless;
    return a;
}

RawAnswer RawAnswer::TrickleBody()
{
    RawAnswer a = EndlessBody();
    a.then = Trickle;
    return a;
}

RawHttpServer::RawHttpServer()
{
    if (!FServer.listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen on 127.0.0.1");
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = FServer.nextPendingConnection())
            serve(s);
    });
}

RawHttpServer::~RawHttpServer()
{
    // Sockets are children of the listener; they go with it, their timers with them.
    FServer.close();
}

QString RawHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

QList<QByteArray> RawHttpServer::targets() const
{
    QList<QByteArray> list;
    for (const RawRequest& r : requests)
        list << r.target;
    return list;
}

int RawHttpServer::openConnections() const
{
    int n = 0;
    // Accepted sockets are the listener's children; one counts while connected, and ones deleted
    // after a disconnect drop out.
    for (QTcpSocket* s : FServer.findChildren<QTcpSocket*>())
        n += s->state() == QAbstractSocket::ConnectedState;
    return n;
}

void RawHttpServer::serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { bytesSent += n; });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Close and Reset answers set the property before closing, so only hang-ups the server did
        // not start are counted.
        if (!socket->property("serverClosed").toBool()) ++connectionsClosedByClient;
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // The loop answers requests sent back to back in one read; it returns to wait for more
        // data when a head or its body is still incomplete.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            RawRequest r;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            const qsizetype length = r.header("Content-Length").toLongLong();
            // A head ending at offset 100 with Content-Length 10 needs 114 buffered bytes: 100,
            // the four-byte blank line, and 10.
            if (buffer->size() < end + 4 + length) return;
            r.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            requests << r;
            // The request is recorded before answer runs, so answer already sees it in requests.
            const RawAnswer a = answer ? answer(r) : RawAnswer::Reply(200, QByteArray());
            if (a.then == RawAnswer::Silent) continue;
            if (a.delayMs > 0 && (a.then == RawAnswer::Keep || a.then == RawAnswer::Close)) {
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(a.delayMs, socket, [guard, a] {
                    if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
                    guard->write(a.head + a.body);
                    if (a.then == RawAnswer::Close) {
                        guard->setProperty("serverClosed", true);
                        guard->disconnectFromHost();
                    }
                });
                // Later requests on the same connection are answered at once, so their replies can
                // go out before this delayed one.
                continue;
            }
            socket->write(a.head + a.body);
            if (a.then == RawAnswer::Reset) {
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(a.delayMs, socket, [guard] {
                    if (!guard) return;
                    guard->setProperty("serverClosed", true);
                    // No linger: the close sends a reset instead of an orderly end.
                    const linger now{1, 0};
                    ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                    guard->abort();
                });
                // Returning stops parsing: requests still in the buffer wait for the next read, as
                // they also do after Close and the body feeds.
                return;
            }
            if (a.then == RawAnswer::Close) {
                socket->setProperty("serverClosed", true);
                socket->disconnectFromHost();
                return;
            }
            if (a.then == RawAnswer::Endless || a.then == RawAnswer::Trickle) {
                feed(socket, a.then == RawAnswer::Endless ? QByteArray(64 * 1024, 'x') : QByteArray("x"),
                     a.then == RawAnswer::Endless ? 0 : 50);
                return;
            }
        }
    });
}

void RawHttpServer::feed(QTcpSocket* socket, const QByteArray& chunk, qint64 everyMs)
{
    // Keeps about a megabyte queued (as fast as the client reads), or one chunk per tick.
    auto* timer = new QTimer(socket);
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, socket, [guard, chunk, everyMs] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
        if (everyMs > 0)
            guard->write(chunk);
        else
            while (guard->bytesToWrite() < 1024 * 1024)
                guard->write(chunk);
    });
    // With no interval the timer fires every millisecond, topping the queue up again as the client
    // drains it.
    timer->start(int(everyMs > 0 ? everyMs : 1));
}
