#include "MapCoordinate.h"

#include <algorithm>

TMapBounds TMapBounds::Of(const QList<TMapCoordinate>& coordinates)
{
    TMapBounds b;
    if (coordinates.isEmpty()) return b;
    b.Valid = true;
    b.NorthEast = b.SouthWest = coordinates.first();
    for (const TMapCoordinate& c : coordinates) {
        b.NorthEast.Latitude = std::max(b.NorthEast.Latitude, c.Latitude);
        b.NorthEast.Longitude = std::max(b.NorthEast.Longitude, c.Longitude);
        b.SouthWest.Latitude = std::min(b.SouthWest.Latitude, c.Latitude);
        b.SouthWest.Longitude = std::min(b.SouthWest.Longitude, c.Longitude);
    }
    return b;
}
