/*
 * Turns an address into coordinates through the map service's geocode/json endpoint. GetGeocoding
 * builds the query, starts a transfer owned by the geocoder and records it in FPending; the
 * transfer's Finished signal leads to finished. finished drops the transfer from FPending and
 * turns the outcome into a TGeocodingRequest: a transport failure, a status outside 200–299 with
 * the server's text, or the results parsed by ReadGeocodingReply. The API key is masked in the
 * error message of every branch.
 */
#include "net/Geocoding.h"

#include "Application.h"
#include "net/HttpTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

void ReadGeocodingReply(const QByteArray& body, TGeocodingRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A parse error and valid JSON that is not an object, such as an array, both end here with
    // Items empty.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        request.ErrorMessage = QStringLiteral("The geocoding reply is not a JSON object");
        return;
    }
    const QJsonObject root = doc.object();
    request.Status = root.value(QStringLiteral("status")).toString();
    request.ErrorMessage = root.value(QStringLiteral("error_message")).toString();
    // Any status but OK, "ZERO_RESULTS" for instance, leaves Items empty and keeps the service's
    // own error_message.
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
        // A result without numeric coordinates is skipped, not counted as a failure of the whole
        // reply.
        if (!lat.isDouble() || !lng.isDouble()) continue;
        TGeocodingItem item;
        item.Coordinate.Latitude = lat.toDouble();
        item.Coordinate.Longitude = lng.toDouble();
        // A place off the globe is no place.
        if (!item.Coordinate.IsOnGlobe()) continue;
        item.Address = r.toObject().value(QStringLiteral("formatted_address")).toString();
        request.Items << item;
    }
}

TGeocoding::TGeocoding(QObject* owner) : QObject(owner) {}

TGeocoding::~TGeocoding()
{
    // Owners go away with requests under way; their result procedures must not run after them.
    const QList<THttpTransfer*> pending = FPending;
    // The list is emptied before any transfer is destroyed.
    FPending.clear();
    qDeleteAll(pending);
}

void TGeocoding::GetGeocoding(const QString& address, TGeocodingResultProc resultProc,
                              const QString& requestId, const QString& locale, int mode)
{
    Q_UNUSED(mode);
    QString root = FServiceURL;
    // Without the slash, a root of ".../api" would join "geocode/json" as ".../apigeocode/json".
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    QUrl url(root + QStringLiteral("geocode/json"));
    // Values go in fully encoded, so that '&', '#', '+' and '%' in an address stay part of it.
    const auto encoded = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("address"), encoded(address));
    if (!locale.isEmpty()) query.addQueryItem(QStringLiteral("language"), encoded(locale));
    query.addQueryItem(QStringLiteral("key"), encoded(FAPIKey));
    url.setQuery(query);

    THttpRequest request;
    request.URL = url;
    request.Headers = {{"Accept", "application/json"}};
    request.Timeout = FTimeout;
    request.MaxReplySize = MaxReplySize;
    auto* transfer = new THttpTransfer(std::move(request), this);
    FPending << transfer;
    TGeocodingRequest pending;
    pending.ID = requestId;
    pending.Address = address;
    connect(transfer, &THttpTransfer::Finished, this,
            [this, transfer, pending, resultProc] { finished(transfer, pending, resultProc); });
}

void TGeocoding::finished(THttpTransfer* transfer, TGeocodingRequest request,
                          const TGeocodingResultProc& resultProc)
{
    FPending.removeOne(transfer);
    // The result procedure may free this geocoder; the transfer must outlive that.
    transfer->setParent(nullptr);
    transfer->deleteLater();
    const TGeocodingResultProc proc = resultProc;
    const THttpReply& reply = transfer->Reply();
    // A reply with no failure but status 0 counts as no answer, which TransferFailureText reports
    // as a closed connection.
    if (reply.Failure != THttpReply::TFailure::None || reply.Status == 0) {
        request.ErrorMessage = WithoutSecret(
            TransferFailureText(transfer->Request(), reply, QStringLiteral("map service")), FAPIKey);
    } else if (reply.Status >= 300 || reply.Status < 200) {
        // A redirect is not followed: it could lead anywhere, the key travelling along.
        request.ErrorMessage = QStringLiteral("HTTP status %1").arg(reply.Status);
        // The server's text is cut to 200 characters, and HTML is reduced to plain text.
        const QString said = ServerReplyText(reply.Body, reply.Header("Content-Type"), 200).trimmed();
        if (!said.isEmpty()) request.ErrorMessage += QStringLiteral(": ") + WithoutSecret(said, FAPIKey);
    } else {
        ReadGeocodingReply(reply.Body, request);
        // The service's error_message may echo the request, key included.
        request.ErrorMessage = WithoutSecret(request.ErrorMessage, FAPIKey);
    }
    if (proc) Guarded([&] { proc(request); });
}
