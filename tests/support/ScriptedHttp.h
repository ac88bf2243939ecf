#pragma once
// An HTTP listener on 127.0.0.1 that gives the answer a test set to every request and keeps each
// request's head as it arrived on the wire (nothing decoded), one connection per request.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>

class ScriptedHttp : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray path() const
        {
            return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        }
        QByteArray query() const
        {
            return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1);
        }
        bool hasHeader(const QByteArray& name) const;
    };

    ScriptedHttp();
    quint16 port() const { return FServer.serverPort(); }
    QString baseUrl() const;

    // The answer to every request from now on; extra headers go after Content-Type.
    void answer(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Requests are read but never answered.
    void stayQuiet() { FQuiet = true; }

    QList<Request> requests() const { return FRequests; }
    void clear() { FRequests.clear(); }

private:
    void read(QTcpSocket* socket);

    QTcpServer FServer;
    QByteArray FReply;
    bool FQuiet = false;
    QList<Request> FRequests;
};
