#pragma once
// The map control: a Web-Mercator map drawn from XYZ tiles, with markers addressed by index,
// polylines, the area last zoomed to and a traffic layer. A person pans it by dragging and zooms it
// with the wheel or a pinch.
//
// It fetches nothing itself: its owner hands it a fetch procedure (the network lives a wing below
// it may not reach), and with each fetch the procedure that turns the bytes into a picture, to be
// run on a worker thread. Tiles and marker icons arrive in the background ready to paint, are kept
// in memory, and are drawn as they come; without a tile address, or until tiles arrive, it draws a
// plain background with a graticule.
#include "MapCoordinate.h"

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

struct TMapMarker
{
    double Latitude = 0;
    double Longitude = 0; // a place off the globe is not drawn
    QString Title;
    bool Visible = true;
    QString IconURL; // drawn as a plain pin while empty, loading or unreadable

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

// Turns the fetched bytes of a tile or an icon into the picture the map paints. Pure (it touches
// nothing but its argument), so it runs on any thread; null for bytes the map does not take.
using TMapDecode = std::function<QImage(const QByteArray& bytes)>;
// Fetches one resource of the map (a tile, a marker icon) and decodes it with decode, off the UI
// thread. done runs later on the UI thread with the picture, or with a null one when the fetch or
// the decoding failed. Returns false when it takes no more requests for now; the map asks again
// once one of its requests has finished.
using TMapFetchDone = std::function<void(const QImage& image)>;
using TMapFetchProc =
    std::function<bool(const QString& url, const TMapDecode& decode, const TMapFetchDone& done)>;

class TMapControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TileSize = 256;
    static constexpr double MinZoom = 1;
    static constexpr double MaxZoom = 19;
    static constexpr int DefaultZoom = 12;
    static constexpr qint64 RetryAfterMs = 30000; // a tile or icon that failed
    static constexpr int MaxIconSize = 512;       // pixels each way; a larger icon is refused
    static constexpr int IconDrawSize = 64;       // icons are drawn at most this large

    // The map's decoding procedures. The picture's size is read from its header first: a tile must be
    // exactly TileSize square and an icon at most MaxIconSize each way, or it is refused without being
    // decoded. A tile comes back in a format ready to paint, an icon scaled down to IconDrawSize.
    static QImage DecodeTile(const QByteArray& bytes);
    static QImage DecodeIcon(const QByteArray& bytes);

    explicit TMapControl(QWidget* parent = nullptr);
    ~TMapControl() override;

    QString APIKey() const { return FAPIKey; }
    void SetAPIKey(const QString& key) { FAPIKey = key; }

    // The centre shown before anything is zoomed to.
    TMapCoordinate DefaultCenter() const { return FDefaultCenter; }
    void SetDefaultCenter(const TMapCoordinate& centre);

    // Tile address templates with {z}, {x} and {y}; an empty base template draws no tiles.
    QString TileURL() const { return FTileURL; }
    void SetTileURL(const QString& urlTemplate);
    QString TrafficTileURL() const { return FTrafficTileURL; }
    void SetTrafficTileURL(const QString& urlTemplate);
    void SetFetchProc(TMapFetchProc fetch);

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

    // What is shown: the centre and the zoom level (fractional while pinching or after a wheel).
    TMapCoordinate Center() const { return FCenter; }
    double Zoom() const { return FZoom; }
    void SetCenter(const TMapCoordinate& centre);
    void SetZoom(double zoom);
    // Zooms by steps levels keeping the place under at where it is, as a wheel or pinch does.
    void ZoomAround(const QPointF& at, double steps);
    // Moves what is shown by a screen distance, as a drag does.
    void PanBy(const QPointF& delta);

    bool ShowTraffic() const { return FShowTraffic; }
    void SetShowTraffic(bool on);

    // (Re)loads the map: asks at once again for tiles and icons that failed.
    void Initialize();
    // Changes between these two repaint once, at the end.
    void BeginUpdate();
    void EndUpdate();

    // Where a coordinate lands on the control for what it shows now, and back.
    QPointF ToScreen(const TMapCoordinate& coordinate) const;
    TMapCoordinate FromScreen(const QPointF& point) const;

    // Fetches under way and tiles or icons held, for the curious (tests, benchmarks).
    int PendingFetches() const { return int(FPending.size()); }
    bool HasImage(const QString& url) const { return FImages.contains(url); }
    QString TileAddress(const QString& urlTemplate, int z, int x, int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Projected
    {
        std::vector<QPointF> world; // 0..1 Web-Mercator units
        QRectF box;                 // of the points above
    };

    void changed();
    void fit(const TMapBounds& bounds);
    QPointF worldOrigin(double worldSize) const; // top-left of the control in world pixels
    void drawGraticule(QPainter& p, double worldSize, const QPointF& origin);
    bool drawTiles(QPainter& p, const QString& urlTemplate, bool fallBackToParents);
    void drawPolylines(QPainter& p, double worldSize, const QPointF& origin);
    void drawMarkers(QPainter& p);
    const QImage* image(const QString& url, bool icon = false); // null while missing; notes it as wanted
    void want(const QString& url, bool icon);
    void scheduleFetch();
    void fetchWanted();
    void arrived(const QString& url, const QImage& image);
    const Projected& projected(int index);

    QString FAPIKey;
    TMapCoordinate FDefaultCenter;
    QList<TMapMarker> FMarkers;
    QList<TMapPolyline> FPolylines;
    std::vector<Projected> FProjected; // per polyline, rebuilt when marked stale
    std::vector<bool> FProjectedValid;
    TMapBounds FLastBounds;
    bool FShowTraffic = false;
    int FUpdateCount = 0;

    TMapCoordinate FCenter;
    double FZoom = DefaultZoom;
    bool FUserMoved = false; // a person moved the map since the last zoom to bounds
    bool FDragging = false;
    QPointF FDragFrom;

    QString FTileURL;
    QString FTrafficTileURL;
    TMapFetchProc FFetch;
    QCache<QString, QImage> FImages; // tiles and icons, cost in KiB
    QSet<QString> FPending;
    QHash<QString, qint64> FFailed; // when each failed; asked for again after RetryAfterMs
    QList<QString> FWanted;         // asked for by the last paint, nearest the centre first
    QSet<QString> FWantedIcons;     // those of FWanted that are icons
    bool FFetchScheduled = false;
};
