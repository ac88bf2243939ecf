#pragma once
// A web server on 127.0.0.1 that answers every request with one canned reply and remembers what
// was asked, for clients that must cope with whatever a server says.
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

class CannedHttp : public QObject
{
public:
    QByteArray status = "200 OK";
    QByteArray headers = "Content-Type: application/json\r\n"; // each line ending in CRLF
    QByteArray body;
    bool silent = false; // accept, read, never answer
    QList<QByteArray> targets;

    CannedHttp()
    {
        if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen on 127.0.0.1");
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    if (!buffer->contains("\r\n\r\n")) return;
                    targets << buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                    buffer->clear();
                    if (silent) return;
                    s->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

private:
    QTcpServer server;
};
