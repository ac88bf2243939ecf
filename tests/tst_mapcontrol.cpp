// The map control: markers by index, polylines, zoom to bounds, the Web-Mercator projection, pan and
// zoom as a person does them, and tiles and icons fetched through its owner's procedure.
#include "EncodedImage.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "ui/MapControl.h"

#include <QImageReader>
#include <QNativeGestureEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <limits>

class TestMapControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coordinateIsSetOnlyWithBothNumbers_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<bool>("set");
        QTest::newRow("both") << 41.4 << -75.6 << true;
        QTest::newRow("on the equator") << 0.0 << -75.6 << false;
        QTest::newRow("on the prime meridian") << 51.5 << 0.0 << false;
        QTest::newRow("empty") << 0.0 << 0.0 << false;
        QTest::newRow("tiny but not zero") << 1e-9 << -1e-9 << true;
        QTest::newRow("the globe's corners") << -90.0 << 180.0 << true;
        // Off the globe: only a faulty reply gives these, and they are no place either.
        QTest::newRow("latitude past the pole") << 91.0 << -75.6 << false;
        QTest::newRow("longitude past the date line") << 41.4 << -180.5 << false;
        QTest::newRow("huge") << 1e308 << 1e308 << false;
        QTest::newRow("infinite") << 41.4 << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -75.6 << false;
    }
    void coordinateIsSetOnlyWithBothNumbers()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(bool, set);
        QCOMPARE((TMapCoordinate{lat, lng}.IsSet()), set);
    }

    void markersByIndex()
    {
        TMapControl map;
        map.AddMarker(41.0, -75.0, QStringLiteral("Base"));
        map.AddMarker(41.5, -75.5, QStringLiteral("Site"));
        map.AddMarker(0, 0);
        map.Marker(1).Visible = false;
        map.Markers()[2].Title = QStringLiteral("Here");
        QCOMPARE(map.Markers().size(), 3);
        QVERIFY(map.Markers()[0].Visible);
        QVERIFY(!map.Markers()[1].Visible);
        QCOMPARE(map.Markers()[2].Title, QStringLiteral("Here"));
        QCOMPARE(map.MarkerCoordinates().value(1), (TMapCoordinate{41.5, -75.5}));
        QVERIFY_THROWS_EXCEPTION(Exception, map.Marker(3));
        QVERIFY_THROWS_EXCEPTION(Exception, map.Marker(-1));
        map.ClearMarkers();
        QVERIFY(map.Markers().isEmpty());
    }

    void polylinesGrowUntilCleared()
    {
        TMapControl map;
        TMapPolyline route;
        route.Coordinates = {{41.0, -75.0}, {41.2, -75.3}};
        route.StrokeColor = QColor(0xB8, 0x86, 0x0B);
        route.DataObject = 7;
        QCOMPARE(map.AddPolyline(route), 0);
        QCOMPARE(map.AddPolyline({{1, 1}, {2, 2}, {3, 1}}, true), 1);
        QCOMPARE(map.Polylines().size(), 2);
        QCOMPARE(map.Polylines()[0].DataObject.toInt(), 7);
        QCOMPARE(map.Polylines()[0].StrokeColor, QColor(0xB8, 0x86, 0x0B));
        QVERIFY(map.Polylines()[1].Closed);
        map.ClearPolylines();
        QVERIFY(map.Polylines().isEmpty());
    }

    void zoomToBoundsKeepsTheArea()
    {
        TMapControl map;
        QVERIFY(!map.LastBounds().Valid);
        // A place off the globe has no part in the area.
        map.ZoomToBounds({{91, 5}, {41.4, -75.6}, {-33.9, 151.2}, {0, 0}, {1e308, -1e308}});
        const TMapBounds b = map.LastBounds();
        QVERIFY(b.Valid);
        QCOMPARE(b.NorthEast, (TMapCoordinate{41.4, 151.2}));
        QCOMPARE(b.SouthWest, (TMapCoordinate{-33.9, -75.6}));
        map.ZoomToBounds(QList<TMapCoordinate>());
        QCOMPARE(map.LastBounds().NorthEast, b.NorthEast); // nothing to show: the map stays
        map.ZoomToBounds(QList<TMapCoordinate>{{12, 200}});
        QCOMPARE(map.LastBounds().NorthEast, b.NorthEast);
    }

    void zoomToBoundsShowsEveryPlaceInsideTheMargins()
    {
        TMapControl map;
        map.resize(400, 300);
        map.AddMarker(40.0, -76.0);
        map.AddMarker(42.0, -74.0);
        const int hidden = map.AddMarker(41.0, -75.0);
        map.Marker(hidden).Visible = false;
        map.AddMarker(95.0, -75.0); // off the globe: neither drawn nor part of the area
        map.ZoomToBounds(map.MarkerCoordinates());
        const QPointF sw = map.ToScreen({40.0, -76.0});
        const QPointF ne = map.ToScreen({42.0, -74.0});
        QVERIFY(sw.x() < ne.x() && sw.y() > ne.y()); // north up, east right
        for (const QPointF& at : {sw, ne})
            QVERIFY2(QRectF(36, 36, 400 - 72, 300 - 72).contains(at),
                     qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        // The largest whole zoom level that fits: one more and they no longer would.
        map.SetZoom(map.Zoom() + 1);
        QVERIFY(!QRectF(36, 36, 400 - 72, 300 - 72).contains(map.ToScreen({42.0, -74.0})) ||
                !QRectF(36, 36, 400 - 72, 300 - 72).contains(map.ToScreen({40.0, -76.0})));
        // Web-Mercator: the middle latitude is not half-way down, a middle longitude is half-way across.
        map.ZoomToBounds(map.MarkerCoordinates());
        const QPointF mid = map.ToScreen({41.0, -75.0});
        QVERIFY(qAbs(mid.x() - (sw.x() + ne.x()) / 2) < 0.01);
        QVERIFY(mid.y() > (sw.y() + ne.y()) / 2);
        const TMapCoordinate back = map.FromScreen(mid);
        QVERIFY(qAbs(back.Latitude - 41.0) < 1e-9 && qAbs(back.Longitude + 75.0) < 1e-9);

        // Pins stand with their point on the place; hidden ones are not drawn.
        const QImage shot = map.grab().toImage();
        const QColor pin(0xD3, 0x2F, 0x2F);
        QCOMPARE(shot.pixelColor((sw + QPointF(6, -22)).toPoint()), pin);
        QCOMPARE(shot.pixelColor((ne + QPointF(6, -22)).toPoint()), pin);
        QVERIFY(shot.pixelColor((mid + QPointF(6, -22)).toPoint()) != pin);
    }

    void areaStaysFittedWhenTheControlGrows()
    {
        TMapControl map;
        map.resize(400, 300);
        map.show();
        map.ZoomToBounds(QList<TMapCoordinate>{{40.0, -76.0}, {42.0, -74.0}});
        const double small = map.Zoom();
        map.resize(1000, 800);
        const double big = map.Zoom();
        QVERIFY(big > small);
        for (const TMapCoordinate& c : {TMapCoordinate{40.0, -76.0}, TMapCoordinate{42.0, -74.0}})
            QVERIFY(QRectF(36, 36, 1000 - 72, 800 - 72).contains(map.ToScreen(c)));
        // Once a person moved the map, a resize leaves it alone.
        map.PanBy(QPointF(10, 0));
        map.resize(400, 300);
        QCOMPARE(map.Zoom(), big);
    }

    void dragPansAndWheelZoomsAroundThePointer()
    {
        TMapControl map;
        map.resize(400, 300);
        map.SetCenter({43.45, -80.49});
        map.SetZoom(12);
        const TMapCoordinate grabbed = map.FromScreen(QPointF(200, 150));
        QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(&map, QPoint(250, 170));
        QTest::mouseMove(&map, QPoint(300, 180));
        QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(300, 180));
        const QPointF now = map.ToScreen(grabbed);
        QVERIFY(qAbs(now.x() - 300) < 0.01 && qAbs(now.y() - 180) < 0.01);
        QCOMPARE(map.Zoom(), 12.0);

        const QPointF pointer(100, 60);
        const TMapCoordinate under = map.FromScreen(pointer);
        QWheelEvent wheel(pointer, map.mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &wheel);
        QCOMPARE(map.Zoom(), 13.0);
        const QPointF still = map.ToScreen(under);
        QVERIFY(qAbs(still.x() - pointer.x()) < 0.01 && qAbs(still.y() - pointer.y()) < 0.01);
        // A touch pad's pinch to half as large again: a little over half a level, around the fingers.
        const double before = map.Zoom();
        const TMapCoordinate fingers = map.FromScreen(QPointF(300, 200));
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                  QPointF(300, 200), QPointF(300, 200), map.mapToGlobal(QPointF(300, 200)),
                                  0.5, QPointF());
        QApplication::sendEvent(&map, &pinch);
        QVERIFY(qAbs(map.Zoom() - before - std::log2(1.5)) < 1e-9);
        const QPointF held = map.ToScreen(fingers);
        QVERIFY(qAbs(held.x() - 300) < 0.01 && qAbs(held.y() - 200) < 0.01);
        map.SetZoom(before);
        // Half a notch (a touch pad) is half a level; the zoom stops at the ends of its range.
        map.ZoomAround(pointer, -0.5);
        QCOMPARE(map.Zoom(), 12.5);
        map.ZoomAround(pointer, 100);
        QCOMPARE(map.Zoom(), TMapControl::MaxZoom);
    }

    void tilesAreFetchedAndDrawnAsTheyCome()
    {
        // A fetch procedure that answers later with a tile of one colour per zoom level.
        QStringList asked;
        struct Asked
        {
            QString url;
            TMapDecode decode;
            TMapFetchDone done;
        };
        QList<Asked> waiting;
        TMapControl map;
        map.resize(512, 512);
        map.SetTileURL(QStringLiteral("t/{z}/{x}/{y}"));
        map.SetFetchProc([&](const QString& url, const TMapDecode& decode, const TMapFetchDone& done) {
            asked << url;
            waiting.append({url, decode, done});
            return true;
        });
        const auto answer = [&](bool ok) {
            const auto now = std::exchange(waiting, {});
            for (const Asked& a : now) {
                QImage tile(256, 256, QImage::Format_RGB32);
                tile.fill(a.url.startsWith("t/3/") ? Qt::blue : Qt::green);
                a.done(ok ? a.decode(EncodedImage(tile)) : QImage());
            }
        };
        map.SetCenter({0.0001, 0.0001});
        map.SetZoom(3);
        map.grab();
        QCoreApplication::processEvents();
        // The 512 x 512 view at zoom 3 around 0,0 covers tiles 3..4 (and a sliver more) each way.
        QVERIFY(asked.contains("t/3/3/3") && asked.contains("t/3/4/4"));
        QVERIFY(asked.size() <= 9);
        QCOMPARE(QSet<QString>(asked.begin(), asked.end()).size(), asked.size()); // nothing asked twice
        QImage shot = map.grab().toImage();
        QCOMPARE(shot.pixelColor(300, 300), QColor(0xEE, 0xF2, 0xE8)); // nothing yet: the plain background
        answer(true);
        shot = map.grab().toImage();
        QCOMPARE(shot.pixelColor(300, 300), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::blue));

        // Closer in, the tiles held stand in for the ones still on their way.
        asked.clear();
        map.SetZoom(4);
        shot = map.grab().toImage();
        QCoreApplication::processEvents();
        QVERIFY(!asked.isEmpty() && asked.first().startsWith("t/4/"));
        QCOMPARE(shot.pixelColor(300, 300), QColor(Qt::blue));
        // A tile that failed is not asked for again until the map is loaded anew.
        answer(false);
        asked.clear();
        map.grab();
        QCoreApplication::processEvents();
        QVERIFY(asked.isEmpty());
        map.Initialize();
        map.grab();
        QCoreApplication::processEvents();
        QVERIFY(!asked.isEmpty());
    }

    void busyFetcherIsAskedAgainLater()
    {
        QStringList asked;
        QList<TMapFetchDone> waiting;
        TMapControl map;
        map.resize(512, 512);
        map.SetTileURL(QStringLiteral("t/{z}/{x}/{y}"));
        map.SetFetchProc([&](const QString& url, const TMapDecode&, const TMapFetchDone& done) {
            if (waiting.size() >= 2) return false;
            asked << url;
            waiting << done;
            return true;
        });
        map.SetCenter({0.0001, 0.0001});
        map.SetZoom(3);
        for (int round = 0; round < 10; ++round) {
            map.grab();
            QCoreApplication::processEvents();
            for (const TMapFetchDone& done : std::exchange(waiting, {}))
                done(QImage());
        }
        QCOMPARE(asked.size(), 9); // the whole view, two at a time
        QCOMPARE(QSet<QString>(asked.begin(), asked.end()).size(), asked.size());
    }

    void trafficTilesOnlyWhileTrafficIsOn()
    {
        QStringList asked;
        TMapControl map;
        map.resize(300, 300);
        map.SetTileURL(QStringLiteral("base/{z}/{x}/{y}"));
        map.SetTrafficTileURL(QStringLiteral("traffic/{z}/{x}/{y}"));
        map.SetFetchProc([&](const QString& url, const TMapDecode&, const TMapFetchDone&) {
            asked << url;
            return true;
        });
        map.grab();
        QCoreApplication::processEvents();
        QVERIFY(!asked.isEmpty());
        QVERIFY(asked.filter("traffic/").isEmpty());
        map.SetShowTraffic(true);
        map.grab();
        QCoreApplication::processEvents();
        QVERIFY(!asked.filter("traffic/").isEmpty());
    }

    void withoutTileAddressNothingIsFetched()
    {
        int asked = 0;
        TMapControl map;
        map.resize(300, 300);
        map.SetFetchProc(
            [&](const QString&, const TMapDecode&, const TMapFetchDone&) { return ++asked, true; });
        map.AddMarker(43.45, -80.49);
        map.grab();
        QCoreApplication::processEvents();
        QCOMPARE(asked, 0); // a marker without an icon needs nothing either
    }

    void markerIconsAreFetchedOnceAndDrawn()
    {
        QStringList asked;
        TMapControl map;
        map.resize(300, 300);
        QImage icon(20, 30, QImage::Format_ARGB32);
        icon.fill(QColor(0x15, 0x65, 0xC0));
        const QByteArray bytes = EncodedImage(icon);
        map.SetFetchProc([&](const QString& url, const TMapDecode& decode, const TMapFetchDone& done) {
            asked << url;
            QTimer::singleShot(0, &map, [decode, done, bytes] { done(decode(bytes)); });
            return true;
        });
        TMapMarker base;
        base.Latitude = 43.45;
        base.Longitude = -80.49;
        base.IconURL = QStringLiteral("icons/corrow.png");
        map.AddMarker(base);
        map.AddMarker(base); // the same icon twice
        map.SetCenter(base.Coordinate());
        map.grab();
        QVERIFY(QTest::qWaitFor([&] { return map.HasImage("icons/corrow.png"); }, 2000));
        const QImage shot = map.grab().toImage();
        const QPointF at = map.ToScreen(base.Coordinate());
        QCOMPARE(shot.pixelColor((at + QPointF(0, -15)).toPoint()), QColor(0x15, 0x65, 0xC0));
        QCOMPARE(asked, QStringList{"icons/corrow.png"});
    }

    void picturesAreSizedBeforeDecoding_data()
    {
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size"); // invalid: refused
        const auto picture = [](int w, int h, const char* format = "PNG") {
            return EncodedImage(QSize(w, h), Qt::darkCyan, format);
        };
        QTest::newRow("tile") << false << picture(256, 256) << QSize(256, 256);
        QTest::newRow("tile as JPEG") << false << picture(256, 256, "JPEG") << QSize(256, 256);
        QTest::newRow("tile a pixel short") << false << picture(255, 256) << QSize();
        QTest::newRow("tile of a finer map") << false << picture(512, 512) << QSize();
        QTest::newRow("tile cut short") << false << picture(256, 256).left(60) << QSize();
        QTest::newRow("not a picture") << false << QByteArray("<html>Tile server down</html>") << QSize();
        QTest::newRow("nothing") << false << QByteArray() << QSize();
        QTest::newRow("icon") << true << picture(20, 30) << QSize(20, 30);
        QTest::newRow("icon at the limit, scaled to draw") << true << picture(512, 256) << QSize(64, 32);
        QTest::newRow("icon past the limit") << true << picture(513, 10) << QSize();
        QTest::newRow("icon not a picture") << true << QByteArray("GIF89a") << QSize();
        // Drawings render for as long as they like whatever size they declare: refused undecoded.
        QTest::newRow("tile drawn") << false << SvgDrawing(QSize(256, 256)) << QSize();
        QTest::newRow("tile drawn and compressed")
            << false << Gzipped(SvgDrawing(QSize(256, 256))) << QSize();
        QTest::newRow("icon drawn") << true << SvgDrawing(QSize(32, 32)) << QSize();
        QTest::newRow("progressive tile") << false << ProgressiveJpeg(QSize(256, 256)) << QSize(256, 256);
        // An icon file's directory may say one size and hold a picture of another: the picture counts.
        QTest::newRow("icon file holding a small picture")
            << true << IconHolding(picture(48, 48)) << QSize(48, 48);
        QTest::newRow("icon file holding a huge picture")
            << true << IconHolding(WithClaimedSize(picture(48, 48), QSize(5000, 5000))) << QSize();
    }
    void picturesAreSizedBeforeDecoding()
    {
        QFETCH(bool, icon);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage image = icon ? TMapControl::DecodeIcon(bytes) : TMapControl::DecodeTile(bytes);
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid()) QCOMPARE(image.size(), size);
        // Ready to paint: nothing left to convert on the UI thread.
        if (!image.isNull())
            QVERIFY(image.format() == QImage::Format_RGB32 ||
                    image.format() == QImage::Format_ARGB32_Premultiplied);
    }

    // A hostile tile service's picture: 5000 x 5000 pixels in a small file. Decoding it takes the
    // better part of a second and 100 MB; the map reads its size and refuses it first. Under a lower
    // allocation limit, any decoder that set out to decode it would say so.
    void hugeTileIsRefusedWithoutDecoding()
    {
        QImage huge(5000, 5000, QImage::Format_RGB32);
        huge.fill(Qt::darkGreen);
        const QByteArray bytes = EncodedImage(huge);
        huge = QImage();
        QVERIFY(bytes.size() < 1024 * 1024);
        const int limit = QImageReader::allocationLimit();
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        QImageReader::setAllocationLimit(16); // megabytes: a tile or an icon takes well under one
        const QRegularExpression refused(QStringLiteral("exceeds the current allocation limit"));
        QTest::ignoreMessage(QtWarningMsg, refused);
        QVERIFY(QImage::fromData(bytes).isNull());
        QTest::failOnWarning(refused);
        QVERIFY(TMapControl::DecodeTile(bytes).isNull());
        QVERIFY(TMapControl::DecodeIcon(bytes).isNull());
        // A tile of the right size still decodes under that limit.
        QCOMPARE(TMapControl::DecodeTile(EncodedImage(QSize(256, 256), Qt::darkGreen)).size(),
                 QSize(256, 256));
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestMapControl)
#include "tst_mapcontrol.moc"
