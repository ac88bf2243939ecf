#pragma once
// Driving routes from the map service's directions web service. Requests run in the background;
// every outcome reaches the caller on the main thread, failures as a request without items.
//
// The reply is read by pure functions (bytes in, result out) so that they can be tried on any input.
#include "MapCoordinate.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>

class THttpTransfer;

// One route of a directions reply.
struct TDirectionsItem
{
    QList<TMapCoordinate> Coordinates; // the route's overview line
    QString Summary;
    double Distance = 0;  // metres, all legs together
    double Duration = 0;  // seconds, all legs together
    QString DistanceText; // the service's display texts, of a one-leg route
    QString DurationText;
};
Q_DECLARE_METATYPE(TDirectionsItem)

// What a directions reply says: its status word and, for "OK", its routes.
struct TDirectionsReply
{
    QString Status;       // empty when the reply could not be read
    QString ErrorMessage; // the service's own message, or why the reply could not be read
    QList<TDirectionsItem> Items;
};

// Decodes the map service's encoded polyline (5 decimals, zig-zag signed values in 5-bit chunks
// offset by 63). False for text that is not such a line; out then holds nothing.
bool DecodePolyline(const QByteArray& points, QList<TMapCoordinate>& out);
// Reads a directions reply. Routes come only with status "OK"; a route whose line cannot be
// decoded, or that has a point off the globe, is left out.
TDirectionsReply ReadDirectionsReply(const QByteArray& body);

enum class TDirectionsTravelMode { Driving, Walking, Bicycling, Transit };

struct TDirectionsRequest
{
    QString ID;
    void* DataPointer = nullptr;
    TMapCoordinate Origin;
    TMapCoordinate Destination;
    QList<TDirectionsItem> Items;
    QString Status;       // the service's status word; empty when none came
    QString ErrorMessage; // transport or reply failure; never holds the API key
};

struct TDirectionsRequestResult
{
    bool Success = false; // an HTTP exchange that ended with status 200
    int HTTPStatus = 0;
};

using TDirectionsResultProc = std::function<void(const TDirectionsRequest&)>;

class TDirections : public QObject
{
    Q_OBJECT
public:
    // The same bounds as the application-server client: the whole request within this time, and
    // a redirect counts as a failure rather than something to follow.
    static constexpr int DefaultTimeout = 30000; // ms
    static constexpr qint64 MaxReplySize = 8 * 1024 * 1024;

    explicit TDirections(QObject* owner = nullptr);
    ~TDirections() override;

    // Root of the map web services; "directions/json" goes below it.
    QString ServiceURL() const { return FServiceURL; }
    void SetServiceURL(const QString& url) { FServiceURL = url; }
    QString APIKey() const { return FAPIKey; }
    void SetAPIKey(const QString& key) { FAPIKey = key; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms > 0 ? ms : DefaultTimeout; }

    // Returns at once. The result goes to callback when one is given, else to OnGetDirections.
    void GetDirections(const TMapCoordinate& origin, const TMapCoordinate& destination,
                       TDirectionsResultProc callback = {}, const QString& requestId = QString(),
                       void* dataPointer = nullptr, bool alternatives = false,
                       TDirectionsTravelMode travelMode = TDirectionsTravelMode::Driving,
                       const QList<TMapCoordinate>& waypoints = {}, bool optimizeWaypoints = false,
                       const QString& locale = QString(), int localeMode = 0, bool avoidTolls = false,
                       bool avoidHighways = false);
    int PendingCount() const { return int(FPending.size()); }

Q_SIGNALS:
    void OnGetDirections(QObject* Sender, const TDirectionsRequest& ARequest,
                         const TDirectionsRequestResult& ARequestResult);

private:
    void finished(THttpTransfer* transfer, TDirectionsRequest request, const TDirectionsResultProc& callback);

    QString FServiceURL = QStringLiteral("https://maps.googleapis.com/maps/api/");
    QString FAPIKey;
    int FTimeout = DefaultTimeout;
    QList<THttpTransfer*> FPending;
};
