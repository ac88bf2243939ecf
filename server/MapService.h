#pragma once
// The stand-in map service: the sample addresses geocoded, driving directions and the distance matrix between
// places (given as "lat,lng" or as one of the sample addresses), generated map and traffic tiles, marker
// icons and the directions page that the navigation hand-off opens. Everything is made up, but shaped and
// answered like the real service, and the same question always gets the same answer.
//
// Routes follow a grid of made-up streets (every 0.01 degree), and the tiles draw those streets,
// so a route lies on the roads the map shows.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct RecordedRequest;

namespace MapService {
struct Answer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// True for the paths this service answers (under "/maps/").
bool answers(const QString& path);
Answer answer(const RecordedRequest& request);

// The map service's encoded polyline of (latitude, longitude) pairs, 5 decimals.
QByteArray encodePolyline(const QList<QPair<double, double>>& points);
} // namespace MapService
