// The map screen through the main form: the map button, the markers it places, the route and the
// distance line it asks the stand-in's map service for, the traffic button, and the hand-off to the
// directions page with the back button in both states.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CannedHttp.h"
#include "Frames.Brindle.h"
#include "Frames.GoogleMaps.h"
#include "Frames.WebBrowser.h"
#include "Global.h"
#include "MapService.h"
#include "RawHttpServer.h"
#include "WebEngineUnderSanitizers.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "net/Directions.h"
#include "net/Geocoding.h"
#include "ui/MapControl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QUrlQuery>

namespace {
// Five decimals, so the query values checked below, such as "43.45021,-80.49117", are exactly this
// number as text. The map screen uses Base as the origin once the user is signed in.
const TMapCoordinate Base{43.45021, -80.49117}; // the demo user's base
const TMapCoordinate Site{43.46852, -80.47233}; // the site of sales order 10452
// Expected stroke colours for route lines: the first route is dark blue and any alternative is
// dark golden rod.
const QColor DarkBlue(0, 0, 0x8B);
const QColor DarkGoldenRod(0xB8, 0x86, 0x0B);

// The stand-in's map service with slow routes and geocoding: distances come at once, a route or a
// place only after lateMs.
class SlowMapService
{
public:
    // place defaults to an unset coordinate and is read only for geocode answers, so route-only
    // tests can leave it out. The lambda copies lateMs and place, so the answer stays valid after
    // the constructor returns.
    explicit SlowMapService(int lateMs, const TMapCoordinate& place = {})
    {
        // Each raw request is sorted by path: geocoding is answered here, and everything else goes
        // to MapService::answer, so distances and routes carry the same data the shared server
        // gives.
        http.answer = [lateMs, place](const RawRequest& r) {
            // The raw target holds only the path and query, so a host is put in front for QUrl to
            // split them. For example, "/maps/api/geocode/json?address=x" becomes a URL whose path
            // ends with /geocode/json.
            const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(r.target));
            if (url.path().endsWith(QLatin1String("/geocode/json"))) {
                // The location is written with fixed five-decimal notation (field width 0, format
                // 'f', precision 5), for example 43.46509 and -80.52342. That is the same
                // precision near() compares at.
                RawAnswer late = RawAnswer::Reply(
                    200, QStringLiteral(
                             R"({"status":"OK","results":[{"geometry":{"location":{"lat":%1,"lng":%2}}}]})")
                             .arg(place.Latitude, 0, 'f', 5)
                             .arg(place.Longitude, 0, 'f', 5)
                             .toLatin1());
                // The geocode reply reaches the client lateMs after the request, which gives the
                // test time to reset or replace the job first.
                late.delayMs = lateMs;
                return late;
            }
            // The recorded form keeps the method, the path and the fully decoded query items,
            // which is what MapService::answer reads.
            RecordedRequest rec;
            rec.method = r.method;
            rec.path = url.path();
            rec.queryItems = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
            const MapService::Answer a = MapService::answer(rec);
            RawAnswer answer = RawAnswer::Reply(a.status, a.body, a.contentType);
            // Distance-matrix replies are not delayed, so the directions label fills at once.
            // Directions replies wait like geocode ones.
            if (url.path().endsWith(QLatin1String("/directions/json"))) answer.delayMs = lateMs;
            return answer;
        };
    }
    // Handed to useMapService as the service root, so the client's directions and geocoding
    // requests come to this server.
    QString root() const { return http.url(QStringLiteral("/maps/api/")); }

    // Held by value, so it lives exactly as long as the SlowMapService, which each test keeps on
    // its stack for its whole body.
    RawHttpServer http;
};

// Where a route begins and ends, to the 5 decimals the map service's line carries.
bool near(const TMapCoordinate& a, const TMapCoordinate& b)
{
    // The tolerance of 1e-5 degrees matches five decimals. 43.45021 against 43.450214 passes (a
    // gap of 0.000004), while 43.45021 against 43.45023 fails (a gap of 0.00002).
    return qAbs(a.Latitude - b.Latitude) < 1e-5 && qAbs(a.Longitude - b.Longitude) < 1e-5;
}
} // namespace

// One form is booted for the whole run and shared by every slot. init() returns the map screen,
// the job and the recorded requests to a known state before each slot. The last slot replaces the
// form, so it has to stay last in declaration order.
class TestMaps : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // The fixture's shared server; its recorded requests are what mapRequests filters.
    BrindleServer& server() const { return Fixture::Server(); }
    // Each accessor goes through form on every call, so it follows the new form once the last slot
    // rebuilds it.
    TGoogleMapsFrame* maps() const { return form->GoogleMapsFrame(); }
    // The map control inside the map frame; markers, polylines and bounds are read from it.
    TMapControl* map() const { return maps()->TMSFNCGoogleMaps1; }
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    QString icon(const char* name) const
    {
        // Builds the icon URL that the config written in boot() points at, for example baseUrl +
        // "/maps/icons/site.png", so marker IconURL values can be compared directly.
        return server().baseUrl() + QStringLiteral("/maps/icons/") + QLatin1String(name);
    }

    // Keeps only the server requests whose path is exactly /maps/api/<service>/json, for example
    // "directions" or "distancematrix". Icon fetches and other services are left out.
    QList<RecordedRequest> mapRequests(const char* service) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests())
            if (r.path == QStringLiteral("/maps/api/%1/json").arg(QLatin1String(service))) out << r;
        return out;
    }
    // What the stand-in itself says about the trip, to compare the line with.
    QString expectedLine(const TMapCoordinate& from, const TMapCoordinate& to) const
    {
        // A separate manager and a local wait keep this query apart from the client's own
        // requests. It still reaches the shared server, which is why the recorded distancematrix
        // count includes it.
        QNetworkAccessManager manager;
        // The same origins and destinations query shape the client's distance request is checked
        // for.
        const QString url = server().baseUrl() +
                            QStringLiteral("/maps/api/distancematrix/json?origins=%1,%2&destinations=%3,%4")
                                .arg(CoordinateText(from.Latitude), CoordinateText(from.Longitude),
                                     CoordinateText(to.Latitude), CoordinateText(to.Longitude));
        // unique_ptr deletes the reply on return. The manager was declared first, so it is
        // destroyed after the reply.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
        // A timeout only logs a warning. The reply is still read, so an empty answer gives
        // "Distance: ; " and the comparison fails instead of hanging.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            qWarning("the stand-in did not answer");
        // Takes rows[0].elements[0]. Missing keys give undefined JSON values, which turn into
        // empty strings, so a malformed reply produces empty text rather than a crash.
        const QJsonObject e =
            QJsonDocument::fromJson(reply->readAll()).object()["rows"][0]["elements"][0].toObject();
        // For example, a distance text of "3.1 km" and a duration of "6 mins" give "Distance: 3.1
        // km; 6 mins", which is the text the label must show.
        return QStringLiteral("Distance: ") + e["distance"]["text"].toString() + QStringLiteral("; ") +
               e["duration"]["text"].toString();
    }
    // Writes the config, stores the password and boots the form, then waits up to ten seconds for
    // the inner frame to be visible. Every later slot depends on this.
    void boot()
    {
        // The settings a deployment has: icons and pages on the (stand-in) company and map servers.
        const QString root = server().baseUrl();
        // The map API root, the directions page and every icon URL point at the shared server's
        // port, so each map request is recorded there. test-key is the key the route and distance
        // queries must carry.
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\nUsername=demo\n"
                           "SiteHazardInfo=1\n\n[Maps]\nApiKey=test-key\nServiceURL=%2/maps/api/\n"
                           "DirectionsURL=%2/maps/dir/?api=1\nCorrowIconURL=%2/maps/icons/corrow.png\n"
                           "PalmoraIconURL=%2/maps/icons/palmora.png\nSiteIconURL=%2/maps/icons/site.png\n"
                           "LocationIconURL=%2/maps/icons/location.png\n")
                .arg(server().port())
                .arg(root));
        // Stored before boot so the form can sign in as demo.
        CredentialStore().WritePassword(QStringLiteral("demo"), QStringLiteral("demo"));
        form = Fixture::BootForm();
        QVERIFY(QTest::qWaitFor([&] { return form->BrindleFrame() && form->BrindleFrame()->IsVisible(); },
                                10000));
    }
    // A job whose site is known at once, unless placed is false.
    void scan(const QString& reference, bool placed = true)
    {
        // The scan button opens the barcode popup, and CaptureText feeds in the reference as if it
        // had been read. A Tag of 1 then marks a loaded reference, which reset() clears.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
        QCOMPARE(frame()->btnScanReset->property("Tag").toInt(), 1);
        // QTRY is used because the site can arrive after the scan returns. Callers pass
        // placed=false for references whose site is geocoded or absent.
        if (placed) QTRY_VERIFY(form->DestinationRec().IsSet());
    }
    // Routes and places are asked of `service` until the guard goes.
    auto useMapService(const QString& service)
    {
        // Both URLs are saved before being pointed at service. The returned guard restores them
        // when it is destroyed. Tests declare the guard after the server, so the URLs are restored
        // before that server goes away.
        const QString directions = maps()->TMSFNCDirections1->ServiceURL(),
                      geocoding = form->GeoCode->ServiceURL();
        maps()->TMSFNCDirections1->SetServiceURL(service);
        form->GeoCode->SetServiceURL(service);
        return qScopeGuard([this, directions, geocoding] {
            maps()->TMSFNCDirections1->SetServiceURL(directions);
            form->GeoCode->SetServiceURL(geocoding);
        });
    }
    void reset()
    {
        // Clicks only when the Tag shows a loaded reference. At Tag 0 the same button opens the
        // scanner instead, as scan() relies on.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
    }
    void openMap()
    {
        // The map frame must be visible as soon as the click returns. Routes can still be on their
        // way, which is why the route checks use QTRY.
        QTest::mouseClick(form->btnMap, Qt::LeftButton);
        QVERIFY(maps()->isVisible());
    }
    // The same button closes the directions page back to the map while its Tag is 1, and closes
    // the map screen while its Tag is 0.
    void back() { QTest::mouseClick(maps()->btnGoogleMapPrev, Qt::LeftButton); }
    // isVisibleTo the map frame ignores whether the frame itself is shown, so it tells whether the
    // widget would be visible once the frame is.
    bool shown(QWidget* w) const { return w->isVisibleTo(maps()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Credentials are kept in memory before the single boot that every slot shares.
        Fixture::UseMemoryCredentialStore();
        boot();
    }
    void init()
    {
        // Steps back out of any directions page until the Tag is 0, then closes the map if it is
        // open, then resets any loaded job. Without this order a test could start halfway into the
        // screen.
        while (maps()->btnGoogleMapPrev->property("Tag").toInt() != 0)
            back();
        if (maps()->isVisible()) back();
        reset();
        form->SetDestinationRec(TMapCoordinate());
        // companyIcon changes the database, so every test starts again from the first company's.
        Global::Database = QStringLiteral("CR_CORROW");
        // Cleared by hand because each open with a destination appends a route without removing
        // the last one.
        map()->ClearPolylines();
        // A marker text: tests that expect no distance request check that the label still reads
        // "as it was".
        maps()->lbDirections->setText(QStringLiteral("as it was"));
        // Faults and recorded requests are cleared so that every count in a test starts from zero.
        server().clearFaults();
        server().clearRequests();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void openingBeforeAnyJob()
    {
        openMap();
        QTest::qWait(100);
        // Three markers: the base at index 0, then two hidden ones. Index 1 carries the site icon
        // and is the one shown for a job.
        QCOMPARE(map()->Markers().size(), 3);
        const TMapMarker base = map()->Markers().at(0);
        QCOMPARE(base.Coordinate(), Base);
        QCOMPARE(base.IconURL, icon("corrow.png"));
        QVERIFY(base.Visible);
        QVERIFY(!map()->Markers().at(1).Visible);
        QVERIFY(!map()->Markers().at(2).Visible);
        QCOMPARE(map()->Markers().at(1).IconURL, icon("site.png"));
        QCOMPARE(form->OriginRec(), Base);
        // With no destination, no route or distance is requested, and the label keeps the text set
        // in init().
        QVERIFY(!shown(maps()->btnNavigate));
        QVERIFY(mapRequests("directions").isEmpty());
        QVERIFY(mapRequests("distancematrix").isEmpty());
        QCOMPARE(maps()->lbDirections->text(), QStringLiteral("as it was"));
        back();
        QVERIFY(!maps()->isVisible());
    }

    void companyIcon_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("icon");
        // The icon follows the database name: the two names tied to the second company give its
        // icon, and every other name, including an empty one, gives the first company's icon.
        QTest::newRow("first company") << "CR_CORROW"
                                       << "corrow.png";
        QTest::newRow("first company's test") << "CORROW_RESTORE"
                                              << "corrow.png";
        QTest::newRow("second company") << "CR_PALMORA"
                                        << "palmora.png";
        QTest::newRow("second company's test") << "PALMORA_TEST"
                                               << "palmora.png";
        QTest::newRow("none") << ""
                              << "corrow.png";
    }
    void companyIcon()
    {
        QFETCH(QString, database);
        QFETCH(QString, icon);
        // Set before openMap, because the base marker's icon is read from the database when the
        // map opens.
        Global::Database = database;
        openMap();
        QCOMPARE(map()->Markers().at(0).IconURL, this->icon(icon.toLatin1().constData()));
    }

    void withAJobTheRouteAndTheDistanceAreAskedFor()
    {
        scan(QStringLiteral("S-10452"));
        QCOMPARE(form->DestinationRec(), Site);
        // Requests made during the scan are dropped, so the counts below come only from opening
        // the map plus expectedLine's own query.
        server().clearRequests();
        openMap();
        // Compared without waiting: the distance line is already set when the map button's click
        // returns.
        QCOMPARE(maps()->lbDirections->text(), expectedLine(Base, Site));
        QVERIFY(shown(maps()->btnNavigate));
        QVERIFY(map()->Markers().at(1).Visible);

        QTRY_COMPARE(map()->Polylines().size(), 1);
        const QList<RecordedRequest> routes = mapRequests("directions");
        QCOMPARE(routes.size(), 1);
        // Coordinates go out with a dot and five decimals, written exactly as the Base and Site
        // constants read, whatever the locale.
        QCOMPARE(routes[0].queryValue("origin"), QStringLiteral("43.45021,-80.49117"));
        QCOMPARE(routes[0].queryValue("destination"), QStringLiteral("43.46852,-80.47233"));
        QCOMPARE(routes[0].queryValue("mode"), QStringLiteral("driving"));
        QCOMPARE(routes[0].queryValue("key"), QStringLiteral("test-key"));
        // The first request asks for a single route. Alternatives come only through the explicit
        // request in alternativeRoutesHaveTheirOwnColour.
        QVERIFY(!routes[0].hasQueryItem("alternatives"));
        const QList<RecordedRequest> distances = mapRequests("distancematrix");
        QCOMPARE(distances.size(), 2); // the client's, and the test's own in expectedLine
        QCOMPARE(distances[0].queryValue("origins"), QStringLiteral("43.45021,-80.49117"));
        QCOMPARE(distances[0].queryValue("destinations"), QStringLiteral("43.46852,-80.47233"));
        QCOMPARE(distances[0].queryValue("key"), QStringLiteral("test-key"));

        const TMapPolyline route = map()->Polylines().at(0);
        QCOMPARE(route.StrokeColor, DarkBlue);
        QCOMPARE(route.StrokeWidth, 4);
        QVERIFY(!route.Closed);
        // A real road route with more than ten points, running from the base to the site. Its
        // DataObject keeps the directions item whose coordinates are the ones drawn.
        QVERIFY(route.Coordinates.size() > 10);
        QVERIFY(near(route.Coordinates.first(), Base));
        QVERIFY(near(route.Coordinates.last(), Site));
        QCOMPARE(route.DataObject.value<TDirectionsItem>().Coordinates, route.Coordinates);
        // Zoomed to every marker, the hidden one included.
        const TMapBounds zoomed = map()->LastBounds();
        // The zoomed area must equal the box around MarkerCoordinates, which includes the hidden
        // third marker.
        const TMapBounds markers = TMapBounds::Of(map()->MarkerCoordinates());
        QCOMPARE(zoomed.NorthEast, markers.NorthEast);
        QCOMPARE(zoomed.SouthWest, markers.SouthWest);

        // Opened again for the same job: the route is drawn a second time over the first.
        back();
        openMap();
        // The second route arrives asynchronously and is appended at index 1, matching the first
        // point for point.
        QTRY_COMPARE(map()->Polylines().size(), 2);
        QCOMPARE(map()->Polylines().at(1).Coordinates, route.Coordinates);
        // Going idle takes the route, the line and the job's marker away.
        back();
        reset();
        // Reset alone clears the route, empties the label and hides the site marker, all without
        // the map being open.
        QVERIFY(map()->Polylines().isEmpty());
        QVERIFY(maps()->lbDirections->text().isEmpty());
        QVERIFY(!map()->Markers().at(1).Visible);
    }

    // A result with more than one route: the first in dark blue, the others in dark golden rod, each
    // from the base to the site.
    void alternativeRoutesHaveTheirOwnColour()
    {
        form->SetDestinationRec(Site);
        openMap();
        QTRY_COMPARE(map()->Polylines().size(), 1);
        // Asked again with the last argument true. The reply adds two lines, so the list grows
        // from 1 to 3 and the new routes sit at indexes 1 and 2.
        maps()->TMSFNCDirections1->GetDirections(form->OriginRec(), form->DestinationRec(), {},
                                                 form->MapWorkID(), nullptr, true);
        QTRY_COMPARE(map()->Polylines().size(), 3);
        const QList<TMapPolyline> lines = map()->Polylines();
        QCOMPARE(lines[1].StrokeColor, DarkBlue);
        QCOMPARE(lines[2].StrokeColor, DarkGoldenRod);
        // The alternative must follow a different path, not repeat the first route.
        QVERIFY(lines[2].Coordinates != lines[1].Coordinates);
        for (const TMapPolyline& line : lines) {
            QCOMPARE(line.StrokeWidth, 4);
            QVERIFY(near(line.Coordinates.first(), Base));
            QVERIFY(near(line.Coordinates.last(), Site));
        }
    }

    // A route answered after its job went away is not drawn: not on the idle map, not on the next
    // job's map, not even when the next job is the same one scanned again.
    void aLateRouteIsDropped_data()
    {
        QTest::addColumn<QString>("next"); // empty: the map stays idle
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::newRow("idle") << "" << 0.0 << 0.0;
        // Each row carries the end the drawn route must have; the idle row's numbers are never
        // read.
        QTest::newRow("another job") << "W-3001" << 43.59744 << -80.55816;
        QTest::newRow("the same job again") << "S-10452" << Site.Latitude << Site.Longitude;
    }
    void aLateRouteIsDropped()
    {
        QFETCH(QString, next);
        QFETCH(double, lat);
        QFETCH(double, lng);
        // Routes are answered one second late, which is long enough for the scan, open, back and
        // reset below to finish first.
        SlowMapService slow(1000);
        const auto restore = useMapService(slow.root());
        scan(QStringLiteral("S-10452"));
        openMap();
        back();
        reset();
        // The reset has already cleared the map, and the late reply has not arrived yet.
        QVERIFY(map()->Polylines().isEmpty());
        if (!next.isEmpty()) {
            scan(next);
            openMap();
        }
        // Waits up to ten seconds for the directions component's PendingCount to reach 0, then
        // pauses briefly so any queued drawing can happen.
        QTRY_COMPARE_WITH_TIMEOUT(maps()->TMSFNCDirections1->PendingCount(), 0, 10000);
        QTest::qWait(50);
        if (next.isEmpty()) {
            QVERIFY(map()->Polylines().isEmpty());
            return;
        }
        // Exactly one line, ending at the next job's site. In the same-job row the late reply
        // would end at the same place, so the count of one is what shows the late route was
        // dropped.
        QCOMPARE(map()->Polylines().size(), 1);
        const QList<TMapCoordinate> route = map()->Polylines().at(0).Coordinates;
        QVERIFY(near(route.first(), Base));
        QVERIFY(near(route.last(), TMapCoordinate{lat, lng}));
    }

    // The same for a job's site that had to be looked up by its address.
    void aLateSiteIsDropped_data()
    {
        QTest::addColumn<QString>("next"); // empty: the map stays idle
        QTest::newRow("idle") << "";
        QTest::newRow("another job") << "W-3001";
    }
    void aLateSiteIsDropped()
    {
        QFETCH(QString, next);
        // The geocoded site is a place distinct from Site, and its reply comes one second late.
        SlowMapService slow(1000, TMapCoordinate{43.46509, -80.52342});
        const auto restore = useMapService(slow.root());
        scan(QStringLiteral("S-10453"), false); // no coordinates: its address is geocoded
        // Right after the scan, the geocode request is the only one pending.
        QCOMPARE(form->GeoCode->PendingCount(), 1);
        reset();
        if (!next.isEmpty()) scan(next);
        // The destination once the next scan is done, or unset when idle. The late geocode reply
        // must not replace it.
        const TMapCoordinate site = form->DestinationRec();
        QTRY_COMPARE_WITH_TIMEOUT(form->GeoCode->PendingCount(), 0, 10000);
        QTest::qWait(50);
        QCOMPARE(form->DestinationRec(), site);
        // The site marker is visible only for the next job, and it sits at that job's site rather
        // than at the late geocoded place.
        QCOMPARE(map()->Markers().at(1).Visible, !next.isEmpty());
        if (!next.isEmpty()) QCOMPARE(map()->Markers().at(1).Coordinate(), site);
    }

    // A job without a site, after one with a site: the map shows neither the old site nor its route
    // and distance, whether the job came after a Reset or over the loaded one.
    void aJobWithoutASiteShowsNone_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("afterReset");
        // Each of these references loads a job that has no site.
        QTest::newRow("employee after Reset") << "E-42" << true;
        QTest::newRow("employee over the job") << "E-42" << false;
        QTest::newRow("purchase order over the job") << "P-9001" << false;
        QTest::newRow("fixed asset over the job") << "F-501" << false;
    }
    void aJobWithoutASiteShowsNone()
    {
        QFETCH(QString, reference);
        QFETCH(bool, afterReset);
        scan(QStringLiteral("S-10452"));
        openMap();
        QTRY_COMPARE(map()->Polylines().size(), 1);
        QVERIFY(maps()->lbDirections->text().startsWith(QStringLiteral("Distance: ")));
        back();
        // Either Reset and scan, or parse the new reference directly over the loaded job.
        if (afterReset) {
            reset();
            scan(reference, false);
        } else {
            frame()->ParseBarCode(reference); // where every way of reading a reference ends
        }
        QVERIFY(frame()->lbMessage->text().contains(QStringLiteral(": ")));
        QVERIFY(!frame()->lbMessage->text().startsWith(QStringLiteral("**")));
        // No address line either, so the drawer offers no photos from the library.
        QVERIFY(!frame()->lbAddress->isVisibleTo(frame()));
        // Opens the config drawer to check the photo entry, then closes it before the map is
        // opened.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(!form->lbiLoadFromPhotos->isVisibleTo(form->MultiView1));
        form->MultiView1->HideMaster();
        // Cleared so that only this open of the map counts.
        server().clearRequests();
        openMap();
        QTest::qWait(100);
        // The earlier site is gone: the destination is unset, the marker is hidden, there are no
        // lines, the label is empty, Navigate is hidden and no route is asked for.
        QVERIFY(!form->DestinationRec().IsSet());
        QVERIFY(!map()->Markers().at(1).Visible);
        QVERIFY(map()->Polylines().isEmpty());
        QCOMPARE(maps()->lbDirections->text(), QString());
        QVERIFY(!shown(maps()->btnNavigate));
        QVERIFY(mapRequests("directions").isEmpty());
    }

    void unsetPlacesAskForNothing_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        // Each row is a value IsSet refuses: a zero on either axis, or a number off the globe.
        QTest::newRow("on the equator") << 0.0 << -80.47233;
        QTest::newRow("on the prime meridian") << 43.46852 << 0.0;
        QTest::newRow("past the pole") << 91.0 << -80.47233;
        QTest::newRow("huge") << 1e308 << 1e308;
    }
    void unsetPlacesAskForNothing()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        // Set directly without a scan, so only the map's own check decides whether anything is
        // requested.
        form->SetDestinationRec(TMapCoordinate{lat, lng});
        openMap();
        QTest::qWait(100);
        QVERIFY(!shown(maps()->btnNavigate));
        QVERIFY(mapRequests("directions").isEmpty());
        QVERIFY(mapRequests("distancematrix").isEmpty());
        QCOMPARE(maps()->lbDirections->text(), QStringLiteral("as it was"));
        QVERIFY(map()->Polylines().isEmpty());
    }

    void distanceLineOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: nobody listening
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("status");
        // When an element's status is not OK, that status is shown in place of a distance.
        QTest::newRow("status not OK")
            << QByteArray(R"({"status":"OK","rows":[{"elements":[{"status":"ZERO_RESULTS"}]}]})")
            << "Distance: ZERO_RESULTS" << QByteArray("200 OK");
        // Empty rows give only the prefix, with no error text.
        QTest::newRow("empty rows") << QByteArray(R"({"status":"OK","rows":[]})")
                                    << "Distance: " << QByteArray("200 OK");
        // A reply without rows is reported as an error that gives the reason.
        QTest::newRow("missing rows")
            << QByteArray(R"({"status":"REQUEST_DENIED"})")
            << "Distance: Error Calculating Distance! - Error: The distance reply has no \"rows\""
            << QByteArray("200 OK");
        // An empty reply makes the test point at a closed port; %1 is filled in with that port
        // below.
        QTest::newRow("unreachable service")
            << QByteArray()
            << "Distance: Error Calculating Distance! - Error: The map service "
               "127.0.0.1:%1 refused the connection"
            << QByteArray("200 OK");
        // A refused request is read like any reply; a server error is told with its own words.
        QTest::newRow("refused request") << QByteArray(R"({"rows":[],"status":"INVALID_REQUEST"})")
                                         << "Distance: " << QByteArray("400 Bad Request");
        // A server error is shown with its HTTP status and its body text.
        QTest::newRow("server error") << QByteArray("Backend unavailable")
                                      << "Distance: Error Calculating Distance! - Error: The map service "
                                         "answered HTTP status 503: Backend unavailable"
                                      << QByteArray("503 Service Unavailable");
    }
    void distanceLineOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QFETCH(QByteArray, status);
        // One canned service answers both questions; its reply is no route.
        CannedHttp canned;
        // Every request gets this same status and body, for distances and routes alike.
        canned.status = status;
        canned.body = reply;
        // A port with nothing listening, used when the row's reply is empty.
        const quint16 closed = Fixture::ClosedPort();
        const QString before = maps()->TMSFNCDirections1->ServiceURL();
        // Only the directions component is redirected, and its URL is restored right after
        // openMap, because the line is already set by then.
        maps()->TMSFNCDirections1->SetServiceURL(
            reply.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/maps/api/").arg(closed)
                            : canned.root() + QStringLiteral("/maps/api/"));
        form->SetDestinationRec(Site);
        openMap();
        maps()->TMSFNCDirections1->SetServiceURL(before);
        QCOMPARE(maps()->lbDirections->text(), line.contains("%1") ? line.arg(closed) : line);
        // No dialog; and a directions reply without routes draws nothing.
        QVERIFY(Fixture::DialogText().isEmpty());
        QTest::qWait(200);
        QVERIFY(map()->Polylines().isEmpty());
        // The canned server receives two requests: one for the distance and one for the route.
        if (!reply.isEmpty()) QCOMPARE(canned.targets.size(), 2);
    }

    void trafficToggleSurvivesClosing()
    {
        openMap();
        QCOMPARE(maps()->btnTraffic->text(), QStringLiteral("Show Traffic"));
        QTest::mouseClick(maps()->btnTraffic, Qt::LeftButton);
        QCOMPARE(maps()->btnTraffic->text(), QStringLiteral("Clear Traffic"));
        QVERIFY(map()->ShowTraffic());
        back();
        openMap();
        QCOMPARE(maps()->btnTraffic->text(), QStringLiteral("Clear Traffic"));
        QVERIFY(map()->ShowTraffic());
        QTest::mouseClick(maps()->btnTraffic, Qt::LeftButton);
        QCOMPARE(maps()->btnTraffic->text(), QStringLiteral("Show Traffic"));
        QVERIFY(!map()->ShowTraffic());
        // The button's Tag is back to 0, and the form's menu action shows the same text as the
        // button, so the two stay in step.
        QCOMPARE(maps()->btnTraffic->property("Tag").toInt(), 0);
        QCOMPARE(form->btnTrafficAction->text(), QStringLiteral("Show Traffic"));
    }

    void navigationAndBackInBothStates()
    {
        form->SetDestinationRec(Site);
        openMap();
        QVERIFY(shown(maps()->btnNavigate));
        QTest::mouseClick(maps()->btnNavigate, Qt::LeftButton);
        auto* web = maps()->WebBrowserFrame();
        QVERIFY(web && web->IsVisible());
        // The page is placed in the map frame's layout, where the map and its traffic and navigate
        // buttons are hidden while it is shown.
        QCOMPARE(web->Frame()->parentWidget(), maps()->Layout1);
        QVERIFY(web->Frame()->wbReports->isVisible());
        QCOMPARE(web->Frame()->wbReports->URL(), maps()->NavigationURL());
        // A Tag of 1 marks the page as shown, so the next back returns to the map rather than
        // closing the screen.
        QCOMPARE(maps()->btnGoogleMapPrev->property("Tag").toInt(), 1);
        QVERIFY(!shown(map()) && !shown(maps()->btnNavigate) && !shown(maps()->btnTraffic));

        // Back from the page: the map again, with the traffic button; then back closes the screen.
        back();
        QVERIFY(maps()->isVisible());
        QVERIFY(!web->IsVisible());
        QVERIFY(!web->Frame()->wbReports->isVisibleTo(web->Frame()));
        QCOMPARE(maps()->btnGoogleMapPrev->property("Tag").toInt(), 0);
        QVERIFY(shown(map()) && shown(maps()->btnTraffic) && shown(maps()->btnNavigate));
        // The traffic button works the same after a navigation.
        QTest::mouseClick(maps()->btnTraffic, Qt::LeftButton);
        QVERIFY(map()->ShowTraffic());
        QTest::mouseClick(maps()->btnTraffic, Qt::LeftButton);
        back();
        QVERIFY(!maps()->isVisible());

        // The job goes away while the page is shown: back hides the navigation button.
        openMap();
        QTest::mouseClick(maps()->btnNavigate, Qt::LeftButton);
        // The destination is cleared while the page is up, so back has to check it again and hide
        // Navigate.
        form->SetDestinationRec(TMapCoordinate());
        back();
        QVERIFY(!shown(maps()->btnNavigate));
        QVERIFY(maps()->isVisible());
    }

    void aSecondNavigationReusesTheWebView()
    {
        form->SetDestinationRec(Site);
        openMap();
        QTest::mouseClick(maps()->btnNavigate, Qt::LeftButton);
        auto* first = maps()->WebBrowserFrame();
        const QString firstUrl = first->Frame()->URL();
        back();
        back();
        const TMapCoordinate elsewhere{43.59744, -80.55816};
        form->SetDestinationRec(elsewhere);
        openMap();
        QTest::mouseClick(maps()->btnNavigate, Qt::LeftButton);
        // The same frame is reused and only one exists in the layout. Its URL now carries the new
        // destination, with the comma written as %2C.
        QCOMPARE(maps()->WebBrowserFrame(), first);
        QCOMPARE(maps()->Layout1->findChildren<TWebBrowserFrame*>().size(), 1);
        QVERIFY(first->Frame()->URL() != firstUrl);
        QVERIFY(first->Frame()->URL().contains(QStringLiteral("destination=43.59744%2C-80.55816")));
        QCOMPARE(first->Frame()->wbReports->URL(), first->Frame()->URL());
    }

    void numbersInUrlsIgnoreTheRegion()
    {
        // A region that writes "43,45021": neither the distance query nor the page may say so.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        form->SetDestinationRec(Site);
        openMap();
        QTest::mouseClick(maps()->btnNavigate, Qt::LeftButton);
        const QString url = maps()->WebBrowserFrame()->Frame()->URL();
        // Restored before any comparison, so a failing check cannot leave the German locale set
        // for the later slots.
        QLocale::setDefault(before);
        // Dots as decimal separators and %2C for the comma, whatever the locale.
        QCOMPARE(url, server().baseUrl() +
                          QStringLiteral("/maps/dir/?api=1&origin=43.45021%2C-80.49117"
                                         "&destination=43.46852%2C-80.47233&dir_action=navigate"));
        QCOMPARE(mapRequests("distancematrix").value(0).queryValue("origins"),
                 QStringLiteral("43.45021,-80.49117"));
        QCOMPARE(mapRequests("distancematrix").value(0).queryValue("destinations"),
                 QStringLiteral("43.46852,-80.47233"));
    }

    // Last: it signs the user out of this form for good.
    void beforeSignInTheBaseIsNowhere()
    {
        // Replaces the shared form with one whose config has no database or user and points the
        // data server at a closed port.
        Fixture::DestroyForm();
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\n\n[Maps]\nServiceURL=%2/maps/api/\n"
                           "DirectionsURL=%2/maps/dir/?api=1\n")
                .arg(Fixture::ClosedPort())
                .arg(server().baseUrl()));
        form = Fixture::BootForm();
        server().clearRequests();
        form->SetDestinationRec(Site);
        // Opened through the form's action rather than the map button.
        form->GoogleMapsAction->trigger();
        QVERIFY(maps()->isVisible());
        // With no sign-in, the base marker sits at an unset coordinate.
        QCOMPARE(map()->Markers().at(0).Coordinate(), TMapCoordinate());
        QTest::qWait(100);
        // An unset origin asks for no route and no distance. Navigate is still offered because the
        // destination is set, and its URL carries origin 0,0.
        QVERIFY(mapRequests("directions").isEmpty() && mapRequests("distancematrix").isEmpty());
        QVERIFY(shown(maps()->btnNavigate));
        QVERIFY(maps()->NavigationURL().contains(
            QStringLiteral("&origin=0%2C0&destination=43.46852%2C-80.47233&")));
    }
};

BRINDLE_TEST_MAIN(TestMaps)
#include "tst_maps.moc"
