#pragma once
// Small pieces of HTTP that every part of the stand-in server speaks alike.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The reason phrase the server sends with a status, and its JSON errors name.
const char* HttpReasonPhrase(int status);

// A query string or form body as name/value pairs in their order: "+" is a blank, then percent
// escapes are decoded.
QList<QPair<QString, QString>> DecodeQuery(const QByteArray& raw);
