// The map control's data: markers by index, polylines, zoom bounds, and a placeholder that puts the
// markers where the bounds say.
#include "AppFixture.h"
#include "ui/MapControl.h"
#include "SysUtils.h"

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
        map.ZoomToBounds({{41.4, -75.6}, {-33.9, 151.2}, {0, 0}});
        const TMapBounds b = map.LastBounds();
        QVERIFY(b.Valid);
        QCOMPARE(b.NorthEast, (TMapCoordinate{41.4, 151.2}));
        QCOMPARE(b.SouthWest, (TMapCoordinate{-33.9, -75.6}));
        map.ZoomToBounds(QList<TMapCoordinate>());
        QCOMPARE(map.LastBounds().NorthEast, b.NorthEast); // nothing to show: the map stays
    }

    void placeholderDrawsMarkersWhereTheBoundsSay()
    {
        TMapControl map;
        map.resize(400, 300);
        map.AddMarker(40.0, -76.0);
        map.AddMarker(42.0, -74.0);
        const int hidden = map.AddMarker(41.0, -75.0);
        map.Marker(hidden).Visible = false;
        map.ZoomToBounds(map.MarkerCoordinates());
        const QPointF sw = map.ToScreen({40.0, -76.0});
        const QPointF ne = map.ToScreen({42.0, -74.0});
        const QPointF mid = map.ToScreen({41.0, -75.0});
        QVERIFY(sw.x() < ne.x() && sw.y() > ne.y()); // north up, east right
        QVERIFY(qAbs(mid.x() - (sw.x() + ne.x()) / 2) < 1 && qAbs(mid.y() - (sw.y() + ne.y()) / 2) < 1);
        const QImage shot = map.grab().toImage();
        const QColor marker(0xD3, 0x2F, 0x2F);
        QCOMPARE(shot.pixelColor(sw.toPoint()), marker);
        QCOMPARE(shot.pixelColor(ne.toPoint()), marker);
        QVERIFY(shot.pixelColor(mid.toPoint()) != marker);
    }
};

BRINDLE_TEST_MAIN(TestMapControl)
#include "tst_mapcontrol.moc"
