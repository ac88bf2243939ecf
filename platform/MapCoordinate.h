#pragma once
// Places on the map, shared by the map control and the map web-service clients.
#include <QList>
#include <QString>

// Decimal degrees. The rest of the system treats an exact 0 in either number as "no place".
struct TMapCoordinate
{
    double Latitude = 0;
    double Longitude = 0;

    bool IsSet() const { return Latitude != 0 && Longitude != 0; }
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

    static TMapBounds Of(const QList<TMapCoordinate>& coordinates); // invalid for an empty list
};

// A coordinate number as map-service URLs carry it: general format, at most 15 significant digits,
// always "." as decimal separator (whatever the region says) and never an exponent.
QString CoordinateText(double value);
