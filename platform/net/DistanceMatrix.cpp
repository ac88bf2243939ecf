/*
 * Queries the distance-matrix service for one origin and one destination with a synchronous
 * transfer, and reads its JSON reply into a status or display line, kilometres and minutes. The
 * reader fetches members through small helpers. These raise Exception naming the member's dotted
 * path when it is absent or of the wrong kind, so a malformed reply surfaces as a readable error
 * rather than as zeros.
 */
#include "net/DistanceMatrix.h"

#include "SysUtils.h"
#include "net/HttpTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

const char* const TDistanceMatrix::Accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";

namespace {
QJsonValue member(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined())
        throw Exception(QStringLiteral("The distance reply has no \"%1\"").arg(QLatin1String(path)));
    return v;
}

QJsonObject object(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isObject())
        throw Exception(
            QStringLiteral("\"%1\" of the distance reply is not an object").arg(QLatin1String(path)));
    return v.toObject();
}

QJsonArray array(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isArray())
        throw Exception(
            QStringLiteral("\"%1\" of the distance reply is not an array").arg(QLatin1String(path)));
    return v.toArray();
}

double number(const QJsonObject& o, const char* name, const char* path)
{
    const QJsonValue v = member(o, name, path);
    if (!v.isDouble())
        throw Exception(
            QStringLiteral("\"%1\" of the distance reply is not a number").arg(QLatin1String(path)));
    return v.toDouble();
}

QString text(const QJsonValue& v)
{
    // Non-string values are turned into text rather than dropped; for example, a numeric status 5
    // becomes "5".
    return v.isString() ? v.toString() : v.toVariant().toString();
}
} // namespace

QString ReadDistanceMatrixReply(const QByteArray& body, double& distance, double& duration)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("The distance reply is not a JSON object"));
    QString result;
    for (const QJsonValue& row : array(doc.object(), "rows", "rows")) {
        const QJsonArray elements = array(row.toObject(), "elements", "rows.elements");
        // Only the first element of each row is read, and a row with no elements leaves result as
        // it was.
        if (elements.isEmpty()) continue;
        const QJsonObject element = elements.first().toObject();
        // An element without a status keeps the status found so far, so a later row can be judged
        // by an earlier row's word.
        if (element.contains(QLatin1String("status"))) result = text(element.value(QLatin1String("status")));
        if (result != QLatin1String("OK")) continue;
        const QJsonObject d = object(element, "distance", "distance");
        // Metres to kilometres and seconds to minutes: values 12345 and 900 give 12.345 and 15.
        distance = number(d, "value", "distance.value") / 1000;
        // For OK the status word is replaced by the display texts, for example "12.3 km; 15 mins".
        result = text(member(d, "text", "distance.text"));
        const QJsonObject t = object(element, "duration", "duration");
        duration = number(t, "value", "duration.value") / 60;
        result += QStringLiteral("; ") + text(member(t, "text", "duration.text"));
    }
    return result;
}

QByteArray TDistanceMatrix::Get(const TMapCoordinate& origin, const TMapCoordinate& destination) const
{
    QString root = ServiceURL;
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QUrl url(root + QStringLiteral("distancematrix/json"));
    const auto place = [](const TMapCoordinate& c) {
        return CoordinateText(c.Latitude) + QLatin1Char(',') + CoordinateText(c.Longitude);
    };
    QUrlQuery query;
    const auto add = [&query](const char* name, const QString& value) {
        query.addQueryItem(QLatin1String(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("origins", place(origin));
    add("destinations", place(destination));
    add("key", APIKey);
    url.setQuery(query);
    // Checked before any transfer, so a bad ServiceURL raises here. The text names no address
    // because the query holds the key.
    if (!url.isValid() || url.host().isEmpty())
        throw ENetHTTPClientException(QStringLiteral("The map service address is not valid"));
    const auto withoutKey = [this](const QString& text) { return WithoutSecret(text, APIKey); };

    THttpRequest request;
    request.URL = url;
    request.Headers = {{"Accept", Accept}};
    // A Timeout of zero or less falls back to DefaultTimeout for this request only; the field
    // keeps its value.
    request.Timeout = Timeout > 0 ? Timeout : DefaultTimeout;
    request.MaxReplySize = MaxReplySize;
    const THttpReply reply = THttpTransfer::Run(request);

    if (reply.Failure != THttpReply::TFailure::None)
        throw ENetHTTPClientException(
            withoutKey(TransferFailureText(request, reply, QStringLiteral("map service"))));
    const int status = reply.Status;
    // Any 2xx body is returned unread, and ReadDistanceMatrixReply decides what it says.
    if (status >= 200 && status <= 299) return reply.Body;
    // A refusal of the request comes with the service's own rows and statuses: it is read like any
    // reply. Redirects (not followed) and server errors are failures.
    if (status >= 400 && status <= 499 && !reply.Truncated && QJsonDocument::fromJson(reply.Body).isObject())
        return reply.Body;
    QString text = QStringLiteral("The map service answered HTTP status %1").arg(status);
    const QString said = withoutKey(ServerReplyText(reply.Body, reply.Header("Content-Type"), 200)).trimmed();
    if (!said.isEmpty()) text += QStringLiteral(": ") + said;
    throw ENetHTTPClientException(text);
}
