#pragma once
// Places on the map, shared by the map control and the map web-service clients.
#include <QList>
#include <QString>

// Decimal degrees. The rest of the system treats an exact 0 in either number as "no place", and so a
// place off the globe (a number that is not finite, a latitude past 90 or a longitude past 180 either
// way), which only a faulty reply could give.
struct TMapCoordinate
{
    double Latitude = 0;
    double Longitude = 0;

    bool IsOnGlobe() const
    {
        // Comparisons with NaN are false, so NaN is off the globe too.
        return Latitude >= -90 && Latitude <= 90 && Longitude >= -180 && Longitude <= 180;
    }
    bool IsSet() const { return Latitude != 0 && Longitude != 0 && IsOnGlobe(); }
    bool operator==(const TMapCoordinate& o) const
    {
        return Latitude == o.Latitude && Longitude == o.Longitude;
    }
    bool operator!=(const TMapCoordinate& o) const { return !(*this == o); }
};

struct TMapBounds
{
    TMapCoordinate NorthEast;
    TMapCoordinate SouthWest;
    bool Valid = false; // false until a zoom asked for an area

    // Of the coordinates on the globe; invalid when there are none.
    static TMapBounds Of(const QList<TMapCoordinate>& coordinates);
};

// A coordinate number as map-service URLs carry it: general format, at most 15 significant digits,
// always "." as decimal separator (whatever the region says) and never an exponent.
QString CoordinateText(double value);
