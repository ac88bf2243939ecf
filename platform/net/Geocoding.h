#pragma once
// Turns an address into coordinates through the map service's geocoding web service. Requests run
// in the background on the client's HTTP stack, with its time-out for the whole exchange, its reply
// cap and no redirects followed; the result procedure gets every outcome on the main thread, failures
// as a request without items (never an exception or a message).
#include "MapCoordinate.h"

#include <QObject>
#include <QString>
#include <functional>

class THttpTransfer;

struct TGeocodingItem
{
    TMapCoordinate Coordinate;
    QString Address; // the service's formatted address, when it gives one
};

struct TGeocodingRequest
{
    QString ID;
    QString Address; // as asked
    QList<TGeocodingItem> Items;
    QString Status;       // the service's status word ("OK", "ZERO_RESULTS" ...); empty when none came
    QString ErrorMessage; // transport or reply failure; never holds the API key
};

using TGeocodingResultProc = std::function<void(const TGeocodingRequest&)>;

// Reads the body of a geocoding reply into `request`: Status, the service's ErrorMessage as it came
// (the caller hides the key in it) and one item per result with a location on the globe. A body that is not a
// JSON object sets an ErrorMessage. Touches nothing else, so it can be tried on any bytes.
void ReadGeocodingReply(const QByteArray& body, TGeocodingRequest& request);

class TGeocoding : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeout = 30000; // ms, for the whole exchange
    // A reply with a handful of results is a few kilobytes; the transfer stops at the cap.
    static constexpr qint64 MaxReplySize = 1024 * 1024;

    explicit TGeocoding(QObject* owner = nullptr);
    ~TGeocoding() override;

    // Root of the map web services; "geocode/json" goes below it.
    QString ServiceURL() const { return FServiceURL; }
    void SetServiceURL(const QString& url) { FServiceURL = url; }
    QString APIKey() const { return FAPIKey; }
    void SetAPIKey(const QString& key) { FAPIKey = key; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms; }

    // Returns at once. locale, when given, asks for results in that language; mode is accepted for
    // the callers' sake and has no meaning for this service.
    void GetGeocoding(const QString& address, TGeocodingResultProc resultProc,
                      const QString& requestId = QString(), const QString& locale = QString(), int mode = 0);
    int PendingCount() const { return int(FPending.size()); }

private:
    void finished(THttpTransfer* transfer, TGeocodingRequest request, const TGeocodingResultProc& resultProc);

    QString FServiceURL = QStringLiteral("https://maps.googleapis.com/maps/api/");
    QString FAPIKey;
    int FTimeout = DefaultTimeout;
    QList<THttpTransfer*> FPending;
};
