#pragma once
// The map control's data: markers addressed by index, polylines, the area last zoomed to and the
// traffic layer flag. Until a real map is drawn it paints a plain placeholder with the markers and
// polylines placed by a flat projection of that area.
#include "MapCoordinate.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

struct TMapMarker
{
    double Latitude = 0;
    double Longitude = 0;
    QString Title;
    bool Visible = true;
    QString IconURL;

    TMapCoordinate Coordinate() const { return TMapCoordinate{Latitude, Longitude}; }
};

struct TMapPolyline
{
    QList<TMapCoordinate> Coordinates;
    QColor StrokeColor = QColor(0, 0, 139);
    int StrokeWidth = 4;
    bool Closed = false;
    QVariant DataObject; // whatever the owner wants to find the line by
};

class TMapControl : public QWidget
{
    Q_OBJECT
public:
    explicit TMapControl(QWidget* parent = nullptr);

    QString APIKey() const { return FAPIKey; }
    void SetAPIKey(const QString& key) { FAPIKey = key; }

    // The centre shown before anything is zoomed to.
    TMapCoordinate DefaultCenter() const { return FDefaultCenter; }
    void SetDefaultCenter(const TMapCoordinate& centre);

    // The writable lists repaint the map; hold the reference only for the statement at hand.
    const QList<TMapMarker>& Markers() const { return FMarkers; }
    QList<TMapMarker>& Markers();
    // Raises Exception for an index outside the list.
    TMapMarker& Marker(int index);
    int AddMarker(const TMapMarker& marker); // returns its index
    int AddMarker(double latitude, double longitude, const QString& title = QString());
    void ClearMarkers();
    QList<TMapCoordinate> MarkerCoordinates() const; // of every marker, shown or not

    const QList<TMapPolyline>& Polylines() const { return FPolylines; }
    QList<TMapPolyline>& Polylines();
    int AddPolyline(const TMapPolyline& polyline);
    int AddPolyline(const QList<TMapCoordinate>& coordinates, bool closed = false);
    void ClearPolylines();

    // Shows the smallest area holding every coordinate; an empty list leaves the map where it is.
    void ZoomToBounds(const QList<TMapCoordinate>& coordinates);
    void ZoomToBounds(const TMapBounds& bounds);
    TMapBounds LastBounds() const { return FLastBounds; }

    bool ShowTraffic() const { return FShowTraffic; }
    void SetShowTraffic(bool on);

    // Loads the map; the placeholder has nothing to load.
    void Initialize();
    // Changes between these two repaint once, at the end.
    void BeginUpdate();
    void EndUpdate();

    // Where a coordinate lands on the placeholder, for the area it shows now.
    QPointF ToScreen(const TMapCoordinate& coordinate) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    TMapBounds shownArea() const;

    QString FAPIKey;
    TMapCoordinate FDefaultCenter;
    QList<TMapMarker> FMarkers;
    QList<TMapPolyline> FPolylines;
    TMapBounds FLastBounds;
    bool FShowTraffic = false;
    int FUpdateCount = 0;
};
