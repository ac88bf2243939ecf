/*
 * Works out the box around the coordinates that are on the globe, and writes coordinate numbers
 * for URLs without an exponent.
 */
#include "MapCoordinate.h"

#include <algorithm>
#include <cmath>

TMapBounds TMapBounds::Of(const QList<TMapCoordinate>& coordinates)
{
    TMapBounds b;
    for (const TMapCoordinate& c : coordinates) {
        if (!c.IsOnGlobe()) continue;
        // The first place on the globe sets both corners, so the min and max below start from a
        // real place, not from 0,0.
        if (!b.Valid) {
            b.Valid = true;
            b.NorthEast = b.SouthWest = c;
        }
        b.NorthEast.Latitude = std::max(b.NorthEast.Latitude, c.Latitude);
        b.NorthEast.Longitude = std::max(b.NorthEast.Longitude, c.Longitude);
        b.SouthWest.Latitude = std::min(b.SouthWest.Latitude, c.Latitude);
        b.SouthWest.Longitude = std::min(b.SouthWest.Longitude, c.Longitude);
    }
    return b;
}

QString CoordinateText(double value)
{
    QString text = QString::number(value, 'g', 15);
    // 1e-05 comes out of 'g' as "1e-05". floor(log10) is -5, so 19 decimals are asked for, and
    // stripping the zeros leaves "0.00001".
    if (!text.contains(QLatin1Char('e'))) return text;
    // Very small numbers: fixed notation with the same significant digits, trailing zeros dropped.
    text = QString::number(value, 'f', std::max(0, 14 - int(std::floor(std::log10(std::fabs(value))))));
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}
