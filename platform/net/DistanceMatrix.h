#pragma once
// Road distance and travel time between two places from the map service's distance-matrix web
// service. The query is synchronous on the client's HTTP stack (the caller waits for the reply, user
// input held back); the reply is read by a pure function (bytes in, result out).
#include "MapCoordinate.h"

#include <QByteArray>
#include <QString>

// Reads a reply for the distance line. Returns the element status, or for "OK" the service's
// distance text + "; " + its duration text, and sets distance (km) and duration (minutes) from it;
// empty when the reply has no rows, no elements or no status. Every row is read in turn and a later
// one overwrites an earlier one. Raises Exception for a reply that is not a JSON object or lacks a
// member it needs; distance and duration then keep what was set before.
QString ReadDistanceMatrixReply(const QByteArray& body, double& distance, double& duration);

class TDistanceMatrix
{
public:
    // The whole request within this time, and a redirect is a failure, not something to follow. A
    // reply of one origin and one destination is a few hundred bytes; the transfer stops at the cap.
    static constexpr int DefaultTimeout = 30000; // ms
    static constexpr qint64 MaxReplySize = 1024 * 1024;
    static const char* const Accept; // "application/json, text/plain; q=0.9, text/html;q=0.8,"

    // Root of the map web services; "distancematrix/json" goes below it.
    QString ServiceURL = QStringLiteral("https://maps.googleapis.com/maps/api/");
    QString APIKey;
    int Timeout = DefaultTimeout;

    // GET with "origins", "destinations" and "key"; returns the body of a 2xx reply, and of a 4xx
    // reply whose body is a JSON object (the service's refusal, with its statuses). Raises
    // ENetHTTPClientException for a transport failure, a time-out, a 2xx reply past MaxReplySize and any
    // other status, the last with the status and the start of the server's text; no text raised
    // quotes the URL or the key.
    QByteArray Get(const TMapCoordinate& origin, const TMapCoordinate& destination) const;
};
