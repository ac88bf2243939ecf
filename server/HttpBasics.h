#pragma once
// Small pieces of HTTP that every part of the stand-in server speaks alike.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The reason phrase the server sends with a status, and its JSON errors name.
const char* HttpReasonPhrase(int status);

// A query string or form body as name/value pairs in their order: "+" is a blank, then percent
// escapes are decoded.
QList<QPair<QString, QString>> DecodeQuery(const QByteArray& raw);

// An answer as the server writes it.
struct Reply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers{}; // besides the content type
};

Reply jsonReply(int status, const QJsonObject& object);
// The server's JSON error: the reason phrase as "error", the text the client shows as "description".
Reply errorReply(int status, const QString& description);
