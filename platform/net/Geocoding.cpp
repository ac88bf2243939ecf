#include "net/Geocoding.h"

#include "Application.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

void ReadGeocodingReply(const QByteArray& body, TGeocodingRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        request.ErrorMessage = QStringLiteral("The geocoding reply is not a JSON object");
        return;
    }
    const QJsonObject root = doc.object();
    request.Status = root.value(QStringLiteral("status")).toString();
    request.ErrorMessage = root.value(QStringLiteral("error_message")).toString();
    if (request.Status != QLatin1String("OK")) return;
    const QJsonArray results = root.value(QStringLiteral("results")).toArray();
    for (const QJsonValue& r : results) {
        const QJsonObject location = r.toObject()
                                         .value(QStringLiteral("geometry"))
                                         .toObject()
                                         .value(QStringLiteral("location"))
                                         .toObject();
        const QJsonValue lat = location.value(QStringLiteral("lat"));
        const QJsonValue lng = location.value(QStringLiteral("lng"));
        if (!lat.isDouble() || !lng.isDouble()) continue;
        TGeocodingItem item;
        item.Coordinate.Latitude = lat.toDouble();
        item.Coordinate.Longitude = lng.toDouble();
        item.Address = r.toObject().value(QStringLiteral("formatted_address")).toString();
        request.Items << item;
    }
}

TGeocoding::TGeocoding(QObject* owner) : QObject(owner), FManager(new QNetworkAccessManager(this)) {}

TGeocoding::~TGeocoding()
{
    // Owners go away with requests under way; their result procedures must not run after them.
    const QList<QNetworkReply*> pending = FPending;
    FPending.clear();
    for (QNetworkReply* reply : pending) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

void TGeocoding::GetGeocoding(const QString& address, TGeocodingResultProc resultProc,
                              const QString& requestId, const QString& locale, int mode)
{
    Q_UNUSED(mode);
    QString root = FServiceURL;
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QUrl url(root + QStringLiteral("geocode/json"));
    // Values go in fully encoded, so that '&', '#', '+' and '%' in an address stay part of it.
    const auto encoded = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("address"), encoded(address));
    if (!locale.isEmpty()) query.addQueryItem(QStringLiteral("language"), encoded(locale));
    query.addQueryItem(QStringLiteral("key"), encoded(FAPIKey));
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setTransferTimeout(FTimeout);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = FManager->get(request);
    FPending << reply;
    TGeocodingRequest pending;
    pending.ID = requestId;
    pending.Address = address;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, pending, resultProc] { finished(reply, pending, resultProc); });
}

QString TGeocoding::withoutKey(QString text) const
{
    if (FAPIKey.isEmpty()) return text;
    text.replace(QString::fromLatin1(QUrl::toPercentEncoding(FAPIKey)), QStringLiteral("***"));
    return text.replace(FAPIKey, QStringLiteral("***"));
}

void TGeocoding::finished(QNetworkReply* reply, TGeocodingRequest request,
                          const TGeocodingResultProc& resultProc)
{
    FPending.removeOne(reply);
    // The result procedure may free this geocoder (and its manager); the reply must outlive that.
    reply->setParent(nullptr);
    reply->deleteLater();
    const TGeocodingResultProc proc = resultProc;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's own texts for HTTP errors quote the whole URL, key included.
        request.ErrorMessage =
            status != 0 ? QStringLiteral("HTTP status %1").arg(status) : withoutKey(reply->errorString());
    } else {
        ReadGeocodingReply(reply->readAll(), request);
        request.ErrorMessage = withoutKey(request.ErrorMessage);
    }
    if (proc) Guarded([&] { proc(request); });
}
