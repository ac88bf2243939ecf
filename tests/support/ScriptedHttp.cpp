#include "ScriptedHttp.h"

#include <QTcpSocket>

// Header names are compared without regard to case, so "content-type" finds "Content-Type".
bool ScriptedHttp::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

ScriptedHttp::ScriptedHttp()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    if (!FServer.listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen");
    answer(200, "{}");
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            // Parented to the listener, so any socket still open is deleted with it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString ScriptedHttp::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptedHttp::answer(int status, const QByteArray& body, const QByteArray& contentType,
                          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    // The reply is built once and written unchanged to every request until answer() is called
    // again.
    FReply = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Type: " + contentType + "\r\n";
    for (const auto& h : headers)
        FReply += h.first + ": " + h.second + "\r\n";
    FReply += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void ScriptedHttp::read(QTcpSocket* socket)
{
    // A head may arrive over several reads, so the bytes are gathered in a property of the socket
    // itself.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    // With no blank line yet the head is incomplete, and the next readyRead tries again.
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) return;
    // Lines keep their trailing '\r' until trimmed below.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    Request r;
    r.method = first.value(0);
    r.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // A line with no colon, or one that starts with a colon, is skipped.
        if (colon > 0) r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    FRequests.append(r);
    // In quiet mode the request is still recorded, but the connection stays open and unanswered.
    if (FQuiet) return;
    socket->write(FReply);
    socket->disconnectFromHost();
}
