/*
 * Turns status codes into reason phrases, splits query strings into ordered name/value pairs, and
 * builds replies; errorReply goes through jsonReply and takes its "error" text from
 * HttpReasonPhrase.
 */
#include "HttpBasics.h"

#include <QJsonDocument>

const char* HttpReasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    // Any status not listed above, 200 included, gets the generic "Error".
    default:
        return "Error";
    }
}

QList<QPair<QString, QString>> DecodeQuery(const QByteArray& raw)
{
    QList<QPair<QString, QString>> items;
    if (raw.isEmpty()) return items;
    for (QByteArray part : raw.split('&')) {
        // Empty pieces from "&&" or a trailing "&" are dropped, and a piece with no "=" such as
        // "b" yields ("b", "").
        if (part.isEmpty()) continue;
        // Plus signs become blanks before percent decoding, so an escaped "%2B" still comes out as
        // a literal plus.
        part.replace('+', ' ');
        const int eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

Reply jsonReply(int status, const QJsonObject& object)
{
    return {status, QByteArrayLiteral("application/json"),
            QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

Reply errorReply(int status, const QString& description)
{
    return jsonReply(status, {{QStringLiteral("error"), QLatin1String(HttpReasonPhrase(status))},
                              {QStringLiteral("description"), description}});
}
