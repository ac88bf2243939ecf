/*
 * Draws a slippy map in square Web-Mercator world units and keeps a view centre and a fractional
 * zoom level. Dragging, the wheel and pinches change the centre and zoom through PanBy and
 * ZoomAround. Each paint draws the cached tiles nearest the middle first, stands in parent tiles
 * for those not yet loaded, and then draws lines and markers on top. Pictures the paint finds
 * missing go through want into one fetch batch per event-loop turn. The fetch callback delivers
 * them to arrived, which caches them by cost and repaints. Failed addresses wait RetryAfterMs
 * before they are asked for again.
 */
#include "ui/MapControl.h"

#include "PictureHeader.h"
#include "SysUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QGestureEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
// Beyond this latitude the Mercator y would leave the 0-to-1 square, so every projected latitude
// is clamped to it.
constexpr double MaxLatitude = 85.0511287798; // where the square Web-Mercator world ends
constexpr int Margin = 36;                    // kept free around an area zoomed to
constexpr int MaxFitZoom = 17;                // a single place is not shown closer than this
// The image cache's limit in KiB: 96 MiB of decoded pixels. Each entry costs its own size in KiB.
constexpr int ImageCacheKiB = 96 * 1024;

// Web-Mercator in world units: x and y from 0 to 1, north-west at 0,0.
QPointF toWorld(const TMapCoordinate& c)
{
    // Example: latitude 0 gives tan 0 + 1/cos 0 = 1 and log 1 = 0, so y = 0.5. Longitude 0 gives x
    // = 0.5, the middle of the world.
    const double lat = std::clamp(c.Latitude, -MaxLatitude, MaxLatitude) * Pi / 180;
    const double x = (c.Longitude + 180) / 360;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / Pi) / 2;
    return QPointF(x, y);
}

// This is the inverse of toWorld. A world y of 0.5 gives n = 0 and latitude 0; y = 0 gives the
// northern clamp latitude.
TMapCoordinate fromWorld(const QPointF& w)
{
    const double n = Pi * (1 - 2 * w.y());
    return TMapCoordinate{std::atan(std::sinh(n)) * 180 / Pi, w.x() * 360 - 180};
}

double wrapLongitude(double lng)
{
    // Longitudes already in [-180, 180) are returned as they are, so most calls skip the fmod.
    if (lng >= -180 && lng < 180) return lng;
    // Example: 190 gives fmod(370, 360) = 10, so -170. Example: -190 gives fmod(-10, 360) = -10,
    // which becomes 350, so 170.
    lng = std::fmod(lng + 180, 360);
    if (lng < 0) lng += 360;
    return lng - 180;
}

struct TileKey
{
    int x, y;
};

// A 5000-pixel picture decodes to 100 MB and takes the better part of a second: its kind and size
// are read from its own bytes and the picture decoded only when it is a raster picture that fits.
QImage decodeFitting(const QByteArray& bytes, const std::function<bool(const QSize&)>& fits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return QImage();
    TPictureHeader header = ReadPictureHeader(&buffer);
    QImageReader reader;
    if (!OpenPictureReader(reader, &buffer, header)) return QImage();
    const QSize size = header.Size;
    // The fits callback and the budget check run on the header's size alone, before any pixels are
    // decoded. A picture with an empty size is rejected as well.
    if (size.isEmpty() || !fits(size) || !PictureFitsBudget(header, reader, QSize())) return QImage();
    QImage image;
    // A header that promised another size than the picture has is not believed either.
    if (!reader.read(&image) || image.size() != size) return QImage();
    // The picture is converted once here to one of the two 32-bit formats QPainter draws fastest,
    // so the repeated paints pay no conversion.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}
} // namespace

QImage TMapControl::DecodeTile(const QByteArray& bytes)
{
    // Only a square of exactly TileSize on each side is taken as a tile. A tile of any other size
    // decodes to a null image, which arrived records as a failure.
    return decodeFitting(bytes, [](const QSize& size) { return size == QSize(TileSize, TileSize); });
}

QImage TMapControl::DecodeIcon(const QByteArray& bytes)
{
    // Icons up to MaxIconSize are accepted. Those larger than IconDrawSize are scaled down once
    // here instead of on every paint.
    QImage icon = decodeFitting(
        bytes, [](const QSize& size) { return size.width() <= MaxIconSize && size.height() <= MaxIconSize; });
    if (icon.width() > IconDrawSize || icon.height() > IconDrawSize)
        icon = icon.scaled(IconDrawSize, IconDrawSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return icon;
}

TMapControl::TMapControl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 90);
    // paintEvent fills the whole rect before it draws, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    // Two fingers on a touch screen pinch; a touch pad's pinch comes as a native gesture.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    // The cache evicts the least recently used pictures once the total cost passes this limit.
    FImages.setMaxCost(ImageCacheKiB);
}

TMapControl::~TMapControl() = default;

void TMapControl::changed()
{
    // Inside a BeginUpdate/EndUpdate bracket, changes only pile up, and EndUpdate repaints once at
    // the end.
    if (FUpdateCount == 0) update();
}

void TMapControl::SetDefaultCenter(const TMapCoordinate& centre)
{
    FDefaultCenter = centre;
    // The default is applied at once only while nothing has been zoomed to and no person has moved
    // the map. Otherwise it waits for Initialize.
    if (!FLastBounds.Valid && !FUserMoved) FCenter = centre;
    changed();
}

void TMapControl::SetTileURL(const QString& urlTemplate)
{
    FTileURL = urlTemplate;
    changed();
}

void TMapControl::SetTrafficTileURL(const QString& urlTemplate)
{
    FTrafficTileURL = urlTemplate;
    changed();
}

void TMapControl::SetFetchProc(TMapFetchProc fetch)
{
    FFetch = std::move(fetch);
    changed();
}

QList<TMapMarker>& TMapControl::Markers()
{
    // update only schedules a paint, so changes made through the reference before control returns
    // to the event loop are still drawn.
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
    // The new marker is always last, so its index is the new size less one.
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
    // Any line may change through the reference: every projection is rebuilt at the next paint.
    std::fill(FProjectedValid.begin(), FProjectedValid.end(), false);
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
    FProjected.clear();
    FProjectedValid.clear();
    changed();
}

const TMapControl::Projected& TMapControl::projected(int index)
{
    const size_t count = size_t(FPolylines.size());
    // A changed line count resizes the cache first. New entries start invalid, and entries that
    // stay keep their flags.
    if (FProjected.size() != count) {
        FProjected.resize(count);
        FProjectedValid.resize(count, false);
    }
    Projected& p = FProjected[size_t(index)];
    if (!FProjectedValid[size_t(index)]) {
        const QList<TMapCoordinate>& line = FPolylines.at(index).Coordinates;
        p.world.clear();
        p.world.reserve(size_t(line.size()));
        // The box starts inverted, with left and top at 1 and right and bottom at 0, so the first
        // point sets all four sides.
        double left = 1, top = 1, right = 0, bottom = 0;
        for (const TMapCoordinate& c : line) {
            const QPointF w = toWorld(c);
            p.world.push_back(w);
            left = std::min(left, w.x());
            right = std::max(right, w.x());
            top = std::min(top, w.y());
            bottom = std::max(bottom, w.y());
        }
        // A line with no points gets a null box, so it cannot match any view.
        p.box = line.isEmpty() ? QRectF() : QRectF(QPointF(left, top), QPointF(right, bottom));
        FProjectedValid[size_t(index)] = true;
    }
    return p;
}

void TMapControl::ZoomToBounds(const QList<TMapCoordinate>& coordinates)
{
    ZoomToBounds(TMapBounds::Of(coordinates));
}

void TMapControl::ZoomToBounds(const TMapBounds& bounds)
{
    // Invalid bounds leave the view and the remembered area unchanged.
    if (!bounds.Valid) return;
    FLastBounds = bounds;
    // Clearing FUserMoved lets resizeEvent refit this area until the next pan or zoom.
    FUserMoved = false;
    fit(bounds);
    changed();
}

// The whole-level zoom that shows the area inside the margins, around its middle.
void TMapControl::fit(const TMapBounds& bounds)
{
    const QPointF ne = toWorld(bounds.NorthEast);
    const QPointF sw = toWorld(bounds.SouthWest);
    const double dx = std::fabs(ne.x() - sw.x());
    const double dy = std::fabs(sw.y() - ne.y());
    // The free width and height are never below 1, so the logarithms below stay finite on a tiny
    // control.
    const double w = std::max(1, width() - 2 * Margin);
    const double h = std::max(1, height() - 2 * Margin);
    double zoom = MaxFitZoom;
    if (dx > 0 || dy > 0) {
        // The zoom at which the span fills the free width, from span·TileSize·2^z = w. Example: a
        // span of 100 pixels at zoom 0 and 800 pixels free gives log2(8) = 3.
        const double zx = dx > 0 ? std::log2(w / (dx * TileSize)) : MaxFitZoom;
        const double zy = dy > 0 ? std::log2(h / (dy * TileSize)) : MaxFitZoom;
        // The zoom is floored to a whole level, so the area always fits. A single place, with both
        // spans zero, keeps MaxFitZoom.
        zoom = std::floor(std::min({zx, zy, double(MaxFitZoom)}));
    }
    FZoom = std::clamp(zoom, MinZoom, MaxZoom);
    // The centre is the middle in world units, not in degrees. In Mercator, that is the point
    // halfway across the area on screen.
    FCenter = fromWorld(QPointF((ne.x() + sw.x()) / 2, (ne.y() + sw.y()) / 2));
}

void TMapControl::SetCenter(const TMapCoordinate& centre)
{
    // Every centre passes through here, so latitude always stays in the square world and longitude
    // in [-180, 180).
    FCenter.Latitude = std::clamp(centre.Latitude, -MaxLatitude, MaxLatitude);
    FCenter.Longitude = wrapLongitude(centre.Longitude);
    changed();
}

void TMapControl::SetZoom(double zoom)
{
    FZoom = std::clamp(zoom, MinZoom, MaxZoom);
    changed();
}

void TMapControl::ZoomAround(const QPointF& at, double steps)
{
    // The place under the pointer is taken at the old zoom, before FZoom changes.
    const TMapCoordinate under = FromScreen(at);
    const double zoom = std::clamp(FZoom + steps, MinZoom, MaxZoom);
    // At a zoom limit nothing changes, and the map is not marked as moved.
    if (zoom == FZoom) return;
    FZoom = zoom;
    // Put the centre where it keeps the place under the pointer (or fingers) where it was.
    const double worldSize = TileSize * std::exp2(FZoom);
    const QPointF w = toWorld(under) * worldSize;
    // The new centre is the place's world pixel at the new zoom, less the pointer's offset from
    // the middle, so the place stays under the pointer.
    const QPointF centre = w - (at - QPointF(width() / 2.0, height() / 2.0));
    FUserMoved = true;
    SetCenter(fromWorld(centre / worldSize));
}

void TMapControl::PanBy(const QPointF& delta)
{
    const double worldSize = TileSize * std::exp2(FZoom);
    // Dragging the content by delta moves the centre the other way, by -delta world pixels at the
    // current zoom.
    const QPointF centre = toWorld(FCenter) * worldSize - delta;
    FUserMoved = true;
    SetCenter(fromWorld(centre / worldSize));
}

void TMapControl::SetShowTraffic(bool on)
{
    if (FShowTraffic == on) return;
    FShowTraffic = on;
    changed();
}

void TMapControl::Initialize()
{
    // Every failed address is forgotten, so the next paint asks for them all again.
    FFailed.clear();
    if (!FLastBounds.Valid && !FUserMoved) FCenter = FDefaultCenter;
    changed();
}

void TMapControl::BeginUpdate()
{
    ++FUpdateCount;
}

void TMapControl::EndUpdate()
{
    // Only the outermost EndUpdate repaints, and only if the count was above zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0) update();
}

QPointF TMapControl::worldOrigin(double worldSize) const
{
    // The world-pixel position of the control's top-left corner: the centre's world pixel less
    // half the control.
    return toWorld(FCenter) * worldSize - QPointF(width() / 2.0, height() / 2.0);
}

QPointF TMapControl::ToScreen(const TMapCoordinate& c) const
{
    const double worldSize = TileSize * std::exp2(FZoom);
    // ToScreen and FromScreen are inverses at one zoom. Both derive the origin from FCenter and
    // FZoom at the time of the call.
    return toWorld(c) * worldSize - worldOrigin(worldSize);
}

TMapCoordinate TMapControl::FromScreen(const QPointF& point) const
{
    const double worldSize = TileSize * std::exp2(FZoom);
    return fromWorld((point + worldOrigin(worldSize)) / worldSize);
}

QString TMapControl::TileAddress(const QString& urlTemplate, int z, int x, int y) const
{
    QString url = urlTemplate;
    // Each placeholder is replaced wherever it occurs. A template "…/{z}/{x}/{y}.png" with 3, 5
    // and 2 gives "…/3/5/2.png".
    url.replace(QLatin1String("{z}"), QString::number(z));
    url.replace(QLatin1String("{x}"), QString::number(x));
    url.replace(QLatin1String("{y}"), QString::number(y));
    return url;
}

void TMapControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An area zoomed to stays fitted to the control until a person moves the map.
    if (FLastBounds.Valid && !FUserMoved) fit(FLastBounds);
}

// ---------------------------------------------------------------------------------------------------------------
// Fetching

const QImage* TMapControl::image(const QString& url, bool icon)
{
    // A cached picture is returned at once. A missing one is asked for and gives null until
    // arrived caches it.
    if (const QImage* img = FImages.object(url)) return img;
    want(url, icon);
    return nullptr;
}

void TMapControl::want(const QString& url, bool icon)
{
    // Addresses already waiting to be fetched or being fetched are not asked for twice.
    if (!FFetch || url.isEmpty() || FPending.contains(url) || FWanted.contains(url)) return;
    const auto failed = FFailed.constFind(url);
    if (failed != FFailed.constEnd()) {
        // A failure younger than RetryAfterMs suppresses the request. An older one is erased and
        // the address is tried again.
        if (QDateTime::currentMSecsSinceEpoch() - failed.value() < RetryAfterMs) return;
        FFailed.erase(failed);
    }
    FWanted << url;
    // FWantedIcons decides which decoder fetchWanted passes for the address: icon or tile.
    if (icon) FWantedIcons.insert(url);
    scheduleFetch();
}

void TMapControl::scheduleFetch()
{
    if (FFetchScheduled) return;
    FFetchScheduled = true;
    // A zero timer batches every want made during one paint into a single fetchWanted call.
    QTimer::singleShot(0, this, [this] { fetchWanted(); });
}

void TMapControl::fetchWanted()
{
    FFetchScheduled = false;
    // Both lists are emptied before fetching, so wants made from inside FFetch start a new batch
    // instead of changing this one.
    const QList<QString> wanted = std::exchange(FWanted, {});
    const QSet<QString> icons = std::exchange(FWantedIcons, {});
    if (!FFetch) return;
    // The fetch may finish after the control is gone. The QPointer turns such a callback into
    // nothing.
    const QPointer<TMapControl> self(this);
    static const TMapDecode tile = &TMapControl::DecodeTile;
    static const TMapDecode icon = &TMapControl::DecodeIcon;
    for (const QString& url : wanted) {
        // An address may have been fetched or cached since it was wanted, so it is checked again
        // here.
        if (FPending.contains(url) || FImages.contains(url)) continue;
        FPending.insert(url);
        const bool taken = FFetch(url, icons.contains(url) ? icon : tile, [self, url](const QImage& image) {
            if (self) self->arrived(url, image);
        });
        if (!taken) {
            FPending.remove(url);
            break; // the rest are asked for again by the paint after the next arrival
        }
    }
}

void TMapControl::arrived(const QString& url, const QImage& img)
{
    FPending.remove(url);
    if (img.isNull()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Offline, every place visited fails: forget the failures old enough to be asked again.
        if (FFailed.size() > 1000)
            FFailed.removeIf([now](const auto& f) { return now - f.value() >= RetryAfterMs; });
        FFailed.insert(url, now);
    } else {
        // The cost is in KiB, at least 1. Example: a 256×256 32-bit picture is 262144 bytes, which
        // is 256 KiB.
        const int cost = int(std::max<qsizetype>(1, img.sizeInBytes() / 1024));
        FImages.insert(url, new QImage(img), cost);
    }
    update();
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void TMapControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double worldSize = TileSize * std::exp2(FZoom);
    const QPointF origin = worldOrigin(worldSize);
    p.fillRect(rect(), QColor(0xEE, 0xF2, 0xE8));
    if (FTileURL.isEmpty() || !drawTiles(p, FTileURL, true)) drawGraticule(p, worldSize, origin);
    if (FShowTraffic) {
        if (!FTrafficTileURL.isEmpty()) {
            drawTiles(p, FTrafficTileURL, false);
        } else {
            // Without a traffic layer to draw, at least say that it is on.
            QFont note = font();
            note.setBold(true);
            p.setFont(note);
            p.setPen(QColor(0x80, 0x88, 0x78));
            p.drawText(rect().adjusted(8, 6, -8, -6), Qt::AlignRight | Qt::AlignBottom, tr("Traffic"));
            p.setFont(font());
        }
    }
    // Antialiasing is turned on only after the tiles, for the vector lines and markers.
    p.setRenderHint(QPainter::Antialiasing);
    drawPolylines(p, worldSize, origin);
    drawMarkers(p);
}

// Lines at a round number of degrees, about 100 pixels or more apart.
void TMapControl::drawGraticule(QPainter& p, double worldSize, const QPointF& origin)
{
    static const double steps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                                   0.5,    1,     2,     5,     10,   15,   30,   45,  90};
    double step = 90;
    for (double s : steps)
        if (s / 360 * worldSize >= 100) {
            step = s;
            break;
        }
    p.setPen(QPen(QColor(0xD6, 0xDD, 0xCD), 1));
    const double stepX = step / 360 * worldSize;
    // Vertical lines start at the step just left of the view, so a line at the left edge is not
    // lost.
    for (double k = std::floor(origin.x() / stepX); k * stepX <= origin.x() + width(); ++k)
        p.drawLine(QPointF(k * stepX - origin.x(), 0), QPointF(k * stepX - origin.x(), height()));
    const double north = std::min(FromScreen(QPointF(0, 0)).Latitude, MaxLatitude);
    const double south = std::max(FromScreen(QPointF(0, height())).Latitude, -MaxLatitude);
    // Horizontal lines are equal in degrees, not in pixels: toWorld spaces them further apart
    // towards the poles.
    for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
        const double y = toWorld(TMapCoordinate{lat, 0}).y() * worldSize - origin.y();
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

// Draws the tiles that are there, nearest the centre asked for first; the parent tiles held in
// memory stand in for those still loading. False when nothing at all could be drawn.
bool TMapControl::drawTiles(QPainter& p, const QString& urlTemplate, bool fallBackToParents)
{
    // Tiles come from the nearest whole level, clamped to 0 to MaxZoom, and are scaled to the
    // fractional zoom.
    const int z = int(std::clamp(std::lround(FZoom), long(0), long(MaxZoom)));
    const int count = 1 << z;
    // Example: zoom 3.4 uses level 3 tiles scaled by 2^0.4, about 1.32. Zoom 3.6 uses level 4
    // tiles scaled by about 0.76.
    const double scale = std::exp2(FZoom - z);
    const double tile = TileSize * scale; // on screen
    const QPointF origin = worldOrigin(TileSize * std::exp2(FZoom));
    const int firstX = int(std::floor(origin.x() / tile));
    const int lastX = int(std::floor((origin.x() + width()) / tile));
    // Rows are clamped to the world's rows, since there is nothing above the north edge or below
    // the south edge. Columns are not clamped; they wrap below.
    const int firstY = std::max(0, int(std::floor(origin.y() / tile)));
    const int lastY = std::min(count - 1, int(std::floor((origin.y() + height()) / tile)));
    std::vector<TileKey> keys;
    for (int y = firstY; y <= lastY; ++y)
        for (int x = firstX; x <= lastX; ++x)
            keys.push_back({x, y});
    const QPointF mid(width() / 2.0, height() / 2.0);
    const auto screenRect = [&](int x, int y) {
        // Whole pixels, edges shared with the neighbours: no seams between tiles.
        const int left = int(std::lround(x * tile - origin.x()));
        const int top = int(std::lround(y * tile - origin.y()));
        const int right = int(std::lround((x + 1) * tile - origin.x()));
        const int bottom = int(std::lround((y + 1) * tile - origin.y()));
        return QRect(left, top, right - left, bottom - top);
    };
    // Sorting by distance to the middle makes image ask for the middle tiles first, so they arrive
    // first.
    std::sort(keys.begin(), keys.end(), [&](const TileKey& a, const TileKey& b) {
        const QPointF da = QRectF(screenRect(a.x, a.y)).center() - mid;
        const QPointF db = QRectF(screenRect(b.x, b.y)).center() - mid;
        return QPointF::dotProduct(da, da) < QPointF::dotProduct(db, db);
    });
    // Smoothing is needed only when tiles are drawn at other than their own size.
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
    bool drewAny = false;
    for (const TileKey& k : keys) {
        // The map repeats east and west. Example: column -1 with 8 columns gives ((-1 % 8) + 8) %
        // 8 = 7.
        const int wrappedX = ((k.x % count) + count) % count;
        const QRect target = screenRect(k.x, k.y);
        if (const QImage* img = image(TileAddress(urlTemplate, z, wrappedX, k.y))) {
            p.drawImage(target, *img);
            drewAny = true;
            continue;
        }
        if (!fallBackToParents) continue;
        // Up to four levels up, only cached parents are used. FImages.object, unlike image, asks
        // for nothing.
        for (int up = 1; up <= 4 && z - up >= 0; ++up) {
            const int px = wrappedX >> up, py = k.y >> up;
            const QImage* parent = FImages.object(TileAddress(urlTemplate, z - up, px, py));
            if (!parent) continue;
            const int part = TileSize >> up;
            // This is the part of the parent covering this tile. Example: one level up, column 5
            // row 3 has parent 2,1, and the source is its lower-right quarter.
            const QRect source((wrappedX - (px << up)) * part, (k.y - (py << up)) * part, part, part);
            p.drawImage(target, *parent, source);
            drewAny = true;
            break;
        }
    }
    return drewAny;
}

void TMapControl::drawPolylines(QPainter& p, double worldSize, const QPointF& origin)
{
    // The visible area in world units, to test line boxes against without projecting any points.
    const QRectF view(origin / worldSize, QSizeF(width(), height()) / worldSize);
    std::vector<QPointF> points;
    for (int i = 0; i < FPolylines.size(); ++i) {
        const TMapPolyline& line = FPolylines.at(i);
        if (line.Coordinates.size() < 2) continue;
        const Projected& proj = projected(i);
        // The box is padded by the stroke width plus 2 pixels, in world units, so a thick line
        // just off screen still draws its visible edge.
        const double pad = (line.StrokeWidth + 2) / worldSize;
        if (!proj.box.adjusted(-pad, -pad, pad, pad).intersects(view)) continue;
        // Points closer than a pixel to the last one kept add nothing a person could see.
        points.clear();
        points.reserve(proj.world.size());
        QPointF last = proj.world.front() * worldSize - origin;
        points.push_back(last);
        for (size_t k = 1; k < proj.world.size(); ++k) {
            const QPointF s = proj.world[k] * worldSize - origin;
            const QPointF d = s - last;
            // The last point is always kept, so a line ends exactly where it should even when its
            // final step is under a pixel.
            if (k + 1 < proj.world.size() && std::fabs(d.x()) < 1 && std::fabs(d.y()) < 1) continue;
            points.push_back(s);
            last = s;
        }
        p.setPen(QPen(line.StrokeColor, line.StrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (line.Closed)
            p.drawPolygon(points.data(), int(points.size()));
        else
            p.drawPolyline(points.data(), int(points.size()));
    }
}

void TMapControl::drawMarkers(QPainter& p)
{
    const QFontMetrics fm(font());
    for (const TMapMarker& m : FMarkers) {
        if (!m.Visible || !m.Coordinate().IsOnGlobe()) continue;
        const QPointF at = ToScreen(m.Coordinate());
        // A marker within 100 pixels outside the control is still drawn, so its icon or title can
        // show at the edge.
        if (at.x() < -100 || at.y() < -100 || at.x() > width() + 100 || at.y() > height() + 100) continue;
        const QImage* icon = m.IconURL.isEmpty() ? nullptr : image(m.IconURL, true);
        double top = at.y(), right = at.x();
        if (icon) {
            // Icons stand on the place with the middle of their lower edge, as map services draw them.
            QSizeF size = icon->size();
            // Icons from the cache may be larger than IconDrawSize, so they are fitted again here,
            // keeping their aspect ratio.
            if (size.width() > IconDrawSize || size.height() > IconDrawSize)
                size.scale(IconDrawSize, IconDrawSize, Qt::KeepAspectRatio);
            const QRectF target(at.x() - size.width() / 2, at.y() - size.height(), size.width(),
                                size.height());
            p.drawImage(target, *icon);
            top = target.top();
            right = target.right();
        } else {
            // A plain pin whose point is the place.
            QPainterPath pin;
            pin.moveTo(at);
            pin.cubicTo(at + QPointF(-3, -8), at + QPointF(-10, -13), at + QPointF(-10, -22));
            // The pin's head is a circle of radius 10 centred 22 pixels above the place, so its
            // top is 32 above. That is the top used for the title.
            pin.arcTo(QRectF(at.x() - 10, at.y() - 32, 20, 20), 180, -180);
            pin.cubicTo(at + QPointF(10, -13), at + QPointF(3, -8), at);
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(QColor(0xD3, 0x2F, 0x2F));
            p.drawPath(pin);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(at + QPointF(0, -22), 3.5, 3.5);
            top = at.y() - 32;
            right = at.x() + 10;
        }
        if (m.Title.isEmpty()) continue;
        // A title is elided to half the control's width, but never to less than 60 pixels.
        const QString title = fm.elidedText(m.Title, Qt::ElideRight, std::max(60, width() / 2));
        const int w = fm.horizontalAdvance(title);
        // Titles of markers near the right edge go to their left.
        const double x = right + 4 + w > width() - 4 ? at.x() - (right - at.x()) - 4 - w : right + 4;
        const QRectF box(x - 3, top + 2, w + 6, fm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 210));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawText(box, Qt::AlignCenter, title);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Pan and zoom

void TMapControl::mousePressEvent(QMouseEvent* event)
{
    // Only the left button drags; the other buttons go to QWidget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    FDragging = true;
    FDragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void TMapControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging) return QWidget::mouseMoveEvent(event);
    const QPointF now = event->position();
    // Each move pans by the step since the last move, not by the travel since the press.
    PanBy(now - FDragFrom);
    FDragFrom = now;
    event->accept();
}

void TMapControl::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of another button during a drag does not end it.
    if (!FDragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    FDragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void TMapControl::wheelEvent(QWheelEvent* event)
{
    // One notch of a wheel is one zoom level; touch pads send parts of a notch.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAround(event->position(), steps);
    event->accept();
}

bool TMapControl::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        // The value is a relative change of scale. Above -1, 1 + value is positive, so its log2 is
        // defined: 0.5 gives about 0.58 levels.
        if (native->gestureType() == Qt::ZoomNativeGesture && native->value() > -1) {
            // The zoom follows the scale on a base-2 logarithm: a scale factor of 2 is one level.
            ZoomAround(native->position(), std::log2(1 + native->value()));
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto* gesture = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gesture->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0)
                ZoomAround(mapFromGlobal(pinch->centerPoint()), std::log2(pinch->scaleFactor()));
            // The pinch is accepted even when its scale did not change, so the pinch gesture does
            // not go on to other widgets.
            gesture->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}
