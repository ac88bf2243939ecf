// The geocoder against a canned map service on loopback: what it asks, what it makes of the answer,
// and that every failure comes back as a request without items.
#include "CannedHttp.h"
#include "RawHttpServer.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "net/Geocoding.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <memory>

namespace {

// Checked in the request and searched for in every error message, so a failure that repeated the
// key would be caught.
const QString kKey = QStringLiteral("AIzaTest-Key_0123456789");

// Where the geocoder finds the canned map service.
QString mapsRoot(const CannedHttp& service)
{
    // CannedHttp records each request target, so tests read back the path and query the geocoder
    // built from this root.
    return service.root() + QStringLiteral("/maps/api/");
}

// Filled by the result procedure; calls counts invocations, so tests can tell no call from a
// second one.
struct Outcome
{
    int calls = 0;
    TGeocodingRequest request;
};

// Runs one look-up and waits for its result procedure.
std::shared_ptr<Outcome> geocode(TGeocoding& geocoder, const QString& address,
                                 const QString& locale = QString())
{
    // Held by shared_ptr and captured by value, so a result arriving after the wait has given up
    // still writes to a live Outcome.
    auto outcome = std::make_shared<Outcome>();
    // The third argument is the request ID, which comes back unchanged in the request passed to
    // the procedure.
    geocoder.GetGeocoding(
        address,
        [outcome](const TGeocodingRequest& r) {
            ++outcome->calls;
            outcome->request = r;
        },
        QStringLiteral("req-7"), locale);
    // Waits up to 10 s; on time-out it only warns, and the callers' checks on calls then fail.
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000)) qWarning("no geocoding result");
    return outcome;
}

QByteArray okReply()
{
    // Two results in order, the first with a negative longitude and the second with a negative
    // latitude, so both signs are read for each coordinate.
    return R"({"results":[
        {"formatted_address":"12 Quarry Rd, Dunmore, PA","geometry":{"location":{"lat":41.4198,"lng":-75.6324}}},
        {"formatted_address":"12 Quarry Road","geometry":{"location":{"lat":-33.5,"lng":151.25}}}],
      "status":"OK"})";
}

} // namespace

// Each test starts its own server and geocoder, so no state carries between them; geocode() drives
// the asynchronous look-up to its result.
class TestGeocoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestEncodesTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("locale");
        QTest::newRow("plain") << QStringLiteral("12 Quarry Rd, Dunmore PA") << QString();
        // Characters with meaning in a query (&, #, +, %, =) and non-ASCII text must survive
        // percent-encoding and decode back to the same address.
        QTest::newRow("ampersand, hash, plus") << QStringLiteral("Smith & Sons #4, Units 3+4") << QString();
        QTest::newRow("percent and equals") << QStringLiteral("100% Way, a=b") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("Rue de l'Église 5, Zürich, 東京") << QString();
        QTest::newRow("empty address parts") << QStringLiteral(", ") << QString();
        QTest::newRow("with locale") << QStringLiteral("1 Main St") << QStringLiteral("fr");
    }
    void requestEncodesTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, locale);
        CannedHttp service;
        service.body = okReply();
        TGeocoding geocoder;
        geocoder.SetServiceURL(mapsRoot(service));
        geocoder.SetAPIKey(kKey);
        QCOMPARE(geocode(geocoder, address, locale)->calls, 1);

        QCOMPARE(service.targets.size(), 1);
        const QByteArray target = service.targets.first();
        // The target is split at its first '?': the path before it, the raw query after it, still
        // percent-encoded.
        const QByteArray path = target.left(target.indexOf('?'));
        const QByteArray rawQuery = target.mid(target.indexOf('?') + 1);
        QCOMPARE(path, QByteArray("/maps/api/geocode/json"));
        // Nothing a server could read as a separator, a fragment or a form-encoded space.
        for (char c : {' ', '#', '+'})
            QVERIFY2(!rawQuery.contains(c), rawQuery.constData());
        // Decoding with QUrlQuery must give back the exact address, key and locale; language is
        // sent only with a locale, so 2 items without one and 3 with.
        const QUrlQuery query(QString::fromLatin1(rawQuery));
        QCOMPARE(query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded), address);
        QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), kKey);
        QCOMPARE(query.queryItemValue(QStringLiteral("language"), QUrl::FullyDecoded), locale);
        QCOMPARE(query.queryItems().size(), locale.isEmpty() ? 2 : 3);
    }

    void serviceRootWithoutSlash()
    {
        CannedHttp service;
        service.body = okReply();
        TGeocoding geocoder;
        // chopped(1) drops the trailing slash; the geocoder must still put one before
        // geocode/json.
        geocoder.SetServiceURL(mapsRoot(service).chopped(1));
        geocode(geocoder, QStringLiteral("x"));
        // value(0) yields an empty array when no request came, so the check fails instead of
        // indexing past the end.
        QVERIFY(service.targets.value(0).startsWith("/maps/api/geocode/json?"));
    }

    void readsEveryResult()
    {
        CannedHttp service;
        service.body = okReply();
        TGeocoding geocoder;
        geocoder.SetServiceURL(mapsRoot(service));
        auto outcome = geocode(geocoder, QStringLiteral("12 Quarry Rd"));
        const TGeocodingRequest& r = outcome->request;
        QCOMPARE(r.ID, QStringLiteral("req-7"));
        QCOMPARE(r.Address, QStringLiteral("12 Quarry Rd"));
        QCOMPARE(r.Status, QStringLiteral("OK"));
        // Items follow the order of the results array, with both coordinates and the formatted
        // address taken from each.
        QCOMPARE(r.Items.size(), 2);
        QCOMPARE(r.Items[0].Coordinate.Latitude, 41.4198);
        QCOMPARE(r.Items[0].Coordinate.Longitude, -75.6324);
        QCOMPARE(r.Items[0].Address, QStringLiteral("12 Quarry Rd, Dunmore, PA"));
        QCOMPARE(r.Items[1].Coordinate.Latitude, -33.5);
        QCOMPARE(r.Items[1].Coordinate.Longitude, 151.25);
        QVERIFY(r.ErrorMessage.isEmpty());
    }

    void failuresGiveNoItems_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("serviceStatus");
        // The service's own status is kept whenever the body parses as a reply, even with zero
        // results or a denial.
        QTest::newRow("zero results")
            << QByteArray("200 OK") << QByteArray(R"({"results":[],"status":"ZERO_RESULTS"})")
            << QStringLiteral("ZERO_RESULTS");
        QTest::newRow("denied") << QByteArray("200 OK")
                                << QByteArray(
                                       R"({"error_message":"The provided API key is invalid.","results":[],)"
                                       R"("status":"REQUEST_DENIED"})")
                                << QStringLiteral("REQUEST_DENIED");
        // Results with no location, a text latitude or a null longitude are dropped, leaving none
        // though the status is OK.
        QTest::newRow("results without a location")
            << QByteArray("200 OK")
            << QByteArray(R"({"results":[{"geometry":{}},{"geometry":{"location":)"
                          R"({"lat":"41","lng":null}}}],"status":"OK"})")
            << QStringLiteral("OK");
        // Coordinates off the globe, a latitude of 91.5 past 90 or a longitude of 1e308, are
        // dropped too.
        QTest::newRow("results off the globe")
            << QByteArray("200 OK")
            << QByteArray(R"({"results":[{"geometry":{"location":{"lat":91.5,"lng":-75.6}}},)"
                          R"({"geometry":{"location":{"lat":41.4,"lng":1e308}}}],"status":"OK"})")
            << QStringLiteral("OK");
        // HTTP errors, non-JSON, a JSON array and an empty body leave Status empty.
        QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray("{}") << QString();
        QTest::newRow("server error") << QByteArray("500 Internal Server Error") << QByteArray() << QString();
        QTest::newRow("garbage") << QByteArray("200 OK") << QByteArray("<html>oops") << QString();
        QTest::newRow("array") << QByteArray("200 OK") << QByteArray("[1,2]") << QString();
        QTest::newRow("empty body") << QByteArray("200 OK") << QByteArray() << QString();
    }
    void failuresGiveNoItems()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, serviceStatus);
        CannedHttp service;
        service.status = status;
        service.body = body;
        TGeocoding geocoder;
        geocoder.SetServiceURL(mapsRoot(service));
        geocoder.SetAPIKey(kKey);
        // Failures are reported through the request alone; MessageShown must not fire for them.
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        auto outcome = geocode(geocoder, QStringLiteral("nowhere"));
        QTest::qWait(50); // a second call would come now
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->request.Items.isEmpty());
        QCOMPARE(outcome->request.Status, serviceStatus);
        // The key travels in the query string, so this checks that no error text carries it.
        QVERIFY(!outcome->request.ErrorMessage.contains(kKey));
        QCOMPARE(shown.count(), 0);
        QCOMPARE(geocoder.PendingCount(), 0);
    }

    void unreachableServiceGivesNoItems()
    {
        TGeocoding geocoder;
        // Points at the fixture's closed port on loopback; the error message must be non-empty and
        // free of the key.
        geocoder.SetServiceURL(QStringLiteral("http://127.0.0.1:%1/maps/api/").arg(Fixture::ClosedPort()));
        geocoder.SetAPIKey(kKey);
        auto outcome = geocode(geocoder, QStringLiteral("nowhere"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->request.Items.isEmpty());
        QVERIFY(!outcome->request.ErrorMessage.isEmpty());
        QVERIFY(!outcome->request.ErrorMessage.contains(kKey));
    }

    void slowServiceTimesOut()
    {
        CannedHttp service;
        service.silent = true;
        TGeocoding geocoder;
        geocoder.SetServiceURL(mapsRoot(service));
        // 300 ms against a server that never answers; the time-out must end the look-up well
        // inside geocode's 10 s wait.
        geocoder.SetTimeout(300);
        auto outcome = geocode(geocoder, QStringLiteral("nowhere"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->request.Items.isEmpty());
    }

    // The time-out is for the whole exchange: a reply that never ends is cut off like a silent one.
    void tricklingServiceTimesOut()
    {
        RawHttpServer service;
        service.answer = [](const RawRequest&) { return RawAnswer::TrickleBody(); };
        TGeocoding geocoder;
        geocoder.SetServiceURL(service.url("/maps/api/"));
        geocoder.SetTimeout(300);
        QElapsedTimer clock;
        clock.start();
        auto outcome = geocode(geocoder, QStringLiteral("nowhere"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->request.Items.isEmpty());
        // The bound is far above the 300 ms time-out yet below the 10 s wait, so a reply that
        // keeps trickling cannot hold the look-up open past it.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(service.openConnections(), 0, Fixture::WaitMs);
    }

    void redirectIsNotFollowed()
    {
        RawHttpServer elsewhere;
        elsewhere.answer = [](const RawRequest&) { return RawAnswer::Reply(200, okReply()); };
        RawHttpServer service;
        // Answers 302 with a Location on the other server carrying the same target, query and key
        // included.
        service.answer = [&](const RawRequest& r) {
            return RawAnswer::Reply(302, QByteArray(), "text/plain",
                                    "Location: " + elsewhere.url().toUtf8() + r.target + "\r\n");
        };
        TGeocoding geocoder;
        geocoder.SetServiceURL(service.url("/maps/api/"));
        geocoder.SetAPIKey(kKey);
        auto outcome = geocode(geocoder, QStringLiteral("12 Quarry Rd"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->request.Items.isEmpty());
        // The redirect status itself is the failure reported, and after a further 50 ms the other
        // server has still seen nothing.
        QCOMPARE(outcome->request.ErrorMessage, QStringLiteral("HTTP status 302"));
        QTest::qWait(50);
        QVERIFY(elsewhere.requests.isEmpty());
    }

    void errorInResultProcedureIsShown()
    {
        CannedHttp service;
        service.body = okReply();
        TGeocoding geocoder;
        geocoder.SetServiceURL(mapsRoot(service));
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        bool called = false;
        // The procedure throws after setting called; the geocoder must catch it and show its
        // message exactly once through MessageShown.
        geocoder.GetGeocoding(QStringLiteral("x"), [&](const TGeocodingRequest&) {
            called = true;
            throw EConvertError(QStringLiteral("'abc' is not a valid floating point value"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(),
                 QStringLiteral("'abc' is not a valid floating point value"));
        Fixture::TakeMessageBoxText();
    }

    void resultProcedureMayFreeTheGeocoder()
    {
        CannedHttp service;
        service.body = okReply();
        auto* geocoder = new TGeocoding;
        geocoder->SetServiceURL(mapsRoot(service));
        qsizetype items = -1;
        // The procedure deletes the geocoder and then reads r, so the request passed in must stay
        // valid once its geocoder is gone.
        geocoder->GetGeocoding(QStringLiteral("x"), [&](const TGeocodingRequest& r) {
            delete geocoder; // a frame closing from its own callback
            items = r.Items.size();
        });
        QTRY_COMPARE_WITH_TIMEOUT(items, qsizetype(2), 10000);
        // Gives any work still queued after the callback a chance to run against the freed
        // geocoder.
        QTest::qWait(20);
    }

    void destroyedGeocoderNeverCallsBack()
    {
        CannedHttp service;
        service.silent = true;
        bool called = false;
        {
            TGeocoding geocoder;
            geocoder.SetServiceURL(mapsRoot(service));
            geocoder.GetGeocoding(QStringLiteral("x"), [&](const TGeocodingRequest&) { called = true; });
            // Waits until the request has reached the silent server, so the look-up is in flight
            // when the geocoder is destroyed at the closing brace.
            QTRY_COMPARE_WITH_TIMEOUT(service.targets.size(), 1, 10000);
        }
        QTest::qWait(100);
        QVERIFY(!called);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestGeocoding)
#include "tst_geocoding.moc"
