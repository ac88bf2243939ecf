#include "ui/MapControl.h"

#include "SysUtils.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TMapControl::TMapControl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 90);
}

void TMapControl::changed()
{
    if (FUpdateCount == 0) update();
}

void TMapControl::SetDefaultCenter(const TMapCoordinate& centre)
{
    FDefaultCenter = centre;
    changed();
}

QList<TMapMarker>& TMapControl::Markers()
{
    changed(); // the caller is about to change something through the reference
    return FMarkers;
}

TMapMarker& TMapControl::Marker(int index)
{
    if (index < 0 || index >= FMarkers.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    changed();
    return FMarkers[index];
}

int TMapControl::AddMarker(const TMapMarker& marker)
{
    FMarkers.append(marker);
    changed();
    return int(FMarkers.size()) - 1;
}

int TMapControl::AddMarker(double latitude, double longitude, const QString& title)
{
    TMapMarker m;
    m.Latitude = latitude;
    m.Longitude = longitude;
    m.Title = title;
    return AddMarker(m);
}

void TMapControl::ClearMarkers()
{
    FMarkers.clear();
    changed();
}

QList<TMapCoordinate> TMapControl::MarkerCoordinates() const
{
    QList<TMapCoordinate> out;
    out.reserve(FMarkers.size());
    for (const TMapMarker& m : FMarkers)
        out << m.Coordinate();
    return out;
}

QList<TMapPolyline>& TMapControl::Polylines()
{
    changed();
    return FPolylines;
}

int TMapControl::AddPolyline(const TMapPolyline& polyline)
{
    FPolylines.append(polyline);
    changed();
    return int(FPolylines.size()) - 1;
}

int TMapControl::AddPolyline(const QList<TMapCoordinate>& coordinates, bool closed)
{
    TMapPolyline p;
    p.Coordinates = coordinates;
    p.Closed = closed;
    return AddPolyline(p);
}

void TMapControl::ClearPolylines()
{
    FPolylines.clear();
    changed();
}

void TMapControl::ZoomToBounds(const QList<TMapCoordinate>& coordinates)
{
    ZoomToBounds(TMapBounds::Of(coordinates));
}

void TMapControl::ZoomToBounds(const TMapBounds& bounds)
{
    if (!bounds.Valid) return;
    FLastBounds = bounds;
    changed();
}

void TMapControl::SetShowTraffic(bool on)
{
    if (FShowTraffic == on) return;
    FShowTraffic = on;
    changed();
}

void TMapControl::Initialize()
{
    changed();
}

void TMapControl::BeginUpdate()
{
    ++FUpdateCount;
}

void TMapControl::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0) update();
}

// The area zoomed to last; before any zoom, whatever there is to show around the default centre.
TMapBounds TMapControl::shownArea() const
{
    TMapBounds b = FLastBounds;
    if (!b.Valid) {
        QList<TMapCoordinate> all;
        for (const TMapMarker& m : FMarkers)
            if (m.Visible) all << m.Coordinate();
        for (const TMapPolyline& p : FPolylines)
            all += p.Coordinates;
        b = TMapBounds::Of(all.isEmpty() ? QList<TMapCoordinate>{FDefaultCenter} : all);
    }
    // A single place still gets an area around it.
    const double minSpan = 0.01;
    if (b.NorthEast.Latitude - b.SouthWest.Latitude < minSpan) {
        const double mid = (b.NorthEast.Latitude + b.SouthWest.Latitude) / 2;
        b.NorthEast.Latitude = mid + minSpan / 2;
        b.SouthWest.Latitude = mid - minSpan / 2;
    }
    if (b.NorthEast.Longitude - b.SouthWest.Longitude < minSpan) {
        const double mid = (b.NorthEast.Longitude + b.SouthWest.Longitude) / 2;
        b.NorthEast.Longitude = mid + minSpan / 2;
        b.SouthWest.Longitude = mid - minSpan / 2;
    }
    return b;
}

QPointF TMapControl::ToScreen(const TMapCoordinate& c) const
{
    const TMapBounds b = shownArea();
    const QRectF area = QRectF(rect()).adjusted(36, 36, -36, -36);
    const double x = (c.Longitude - b.SouthWest.Longitude) / (b.NorthEast.Longitude - b.SouthWest.Longitude);
    const double y = (b.NorthEast.Latitude - c.Latitude) / (b.NorthEast.Latitude - b.SouthWest.Latitude);
    return QPointF(area.left() + x * area.width(), area.top() + y * area.height());
}

void TMapControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xEE, 0xF2, 0xE8));
    p.setPen(QPen(QColor(0xDD, 0xE3, 0xD6), 1));
    for (int i = 1; i < 8; ++i) {
        p.drawLine(QPointF(width() * i / 8.0, 0), QPointF(width() * i / 8.0, height()));
        p.drawLine(QPointF(0, height() * i / 8.0), QPointF(width(), height() * i / 8.0));
    }
    p.setPen(QColor(0x80, 0x88, 0x78));
    QFont note = font();
    note.setBold(true);
    p.setFont(note);
    p.drawText(rect().adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, tr("Map"));
    if (FShowTraffic)
        p.drawText(rect().adjusted(8, 6, -8, -6), Qt::AlignRight | Qt::AlignBottom, tr("Traffic"));
    p.setFont(font());

    for (const TMapPolyline& line : FPolylines) {
        if (line.Coordinates.size() < 2) continue;
        QPainterPath path(ToScreen(line.Coordinates.first()));
        for (qsizetype i = 1; i < line.Coordinates.size(); ++i)
            path.lineTo(ToScreen(line.Coordinates[i]));
        if (line.Closed) path.closeSubpath();
        p.setPen(QPen(line.StrokeColor, line.StrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    const QFontMetrics fm(font());
    for (const TMapMarker& m : FMarkers) {
        if (!m.Visible) continue;
        const QPointF at = ToScreen(m.Coordinate());
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(at, 7, 7);
        if (!m.Title.isEmpty()) {
            p.setPen(QColor(0x30, 0x30, 0x30));
            const QString title = fm.elidedText(m.Title, Qt::ElideRight, std::max(60, width() / 2));
            const int w = fm.horizontalAdvance(title);
            // Titles of markers near the right edge go to their left.
            const double x = at.x() + 11 + w > width() - 4 ? at.x() - 11 - w : at.x() + 11;
            p.drawText(QPointF(x, at.y() + fm.ascent() / 2.0 - 1), title);
        }
    }
}
