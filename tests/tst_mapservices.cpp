// The map web services from both ends: the encoded-line decoder and the reply readers on their own,
// the directions component, the distance query and the tile store against the stand-in's map
// service and against canned servers, and the stand-in's own answers.
#include "BrindleServer.h"
#include "CannedHttp.h"
#include "EncodedImage.h"
#include "MapService.h"
#include "RawHttpServer.h"
#include "ServerFixture.h"
#include "SysUtils.h"
#include "net/Directions.h"
#include "net/DistanceMatrix.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <sys/stat.h>

namespace {
// Each coordinate has five decimals, so it sits exactly on the 1e-5 grid of the encoded line and
// is written back verbatim in query strings, as the recorded requests below expect, e.g.
// "43.45021,-80.49117".
const TMapCoordinate Base{43.45021, -80.49117};   // the demo user's base
const TMapCoordinate Site{43.46852, -80.47233};   // a sample job site
const TMapCoordinate FarAway{51.50735, -0.12776}; // no road from the base

// Every test shares this one fixture server, so faults queued by one test can reach the next
// unless cleared; init() clears them before each test.
BrindleServer& server()
{
    return Fixture::Server();
}

// The trailing slash matters: the components append "directions/json" or "distancematrix/json",
// and the recorded paths below expect "/maps/api/directions/json".
QString mapsRoot()
{
    return server().baseUrl() + QStringLiteral("/maps/api/");
}

// The status stays 0 when the reply carries no HTTP status, as after a refused connection or a
// timeout, because an invalid attribute converts to 0.
struct Got
{
    int status = 0;
    QByteArray body;
};

// Fetches synchronously by spinning the event loop for up to 10 s. On timeout it only warns and
// returns whatever was read, so the caller's own comparisons fail. The reply is declared after the
// manager, so it is deleted first.
Got get(const QString& url)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        qWarning("no reply from %s", qPrintable(url));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// A body that is not JSON, or is JSON but not an object, yields an empty object, so later value
// lookups give undefined values and the comparisons fail without crashing.
QJsonObject getJson(const QString& url)
{
    return QJsonDocument::fromJson(get(url).body).object();
}

// The published algorithm, written out again here so the decoder is checked against more than itself.
QByteArray encode(const QList<TMapCoordinate>& line)
{
    QByteArray out;
    qint64 lastLat = 0, lastLng = 0;
    const auto put = [&out](qint64 v) {
        // Zigzag step: doubling moves the sign out of the way and inverting a negative makes it
        // non-negative with the sign in the low bit, e.g. 3 becomes 6 and -1 becomes ~(-2) = 1.
        v = v < 0 ? ~(v * 2) : v * 2;
        // Emits 5-bit chunks, lowest first, with 32 marking that more follow, all shifted by 63
        // into printable bytes. E.g. v = 40: first byte (32|8)+63 = 103 'g', then v = 1 gives 64
        // '@'.
        while (v >= 32) {
            out += char((32 | (v & 31)) + 63);
            // v is non-negative here after the zigzag step, so dividing is the same as shifting
            // right by five bits.
            v /= 32;
        }
        out += char(v + 63);
    };
    for (const TMapCoordinate& c : line) {
        // Rounds to integer units of 1e-5 degree, e.g. 43.45021 becomes 4345021. Each point is
        // written as a delta from the previous one, and the first from 0.
        const qint64 lat = std::llround(c.Latitude * 1e5), lng = std::llround(c.Longitude * 1e5);
        put(lat - lastLat);
        put(lng - lastLng);
        lastLat = lat;
        lastLng = lng;
    }
    return out;
}

// Held through a shared_ptr so the callback's captured copy stays valid even if the component
// calls back after the helper has returned.
struct Outcome
{
    // Counts callbacks, so tests can check that a request was answered exactly once.
    int calls = 0;
    TDirectionsRequest request;
};

std::shared_ptr<Outcome> directions(TDirections& d, const TMapCoordinate& from, const TMapCoordinate& to,
                                    bool alternatives = false)
{
    // Each call gets its own outcome, and the request is tagged "route-1", which
    // directionsAsksForTheRouteAndReadsIt expects back in the result's ID.
    auto outcome = std::make_shared<Outcome>();
    d.GetDirections(
        from, to,
        [outcome](const TDirectionsRequest& r) {
            ++outcome->calls;
            outcome->request = r;
        },
        QStringLiteral("route-1"), nullptr, alternatives);
    // After a 10 s timeout the outcome is returned with calls still 0 and a default request, so
    // the caller's checks on it fail.
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000)) qWarning("no directions result");
    return outcome;
}

bool near(const TMapCoordinate& a, const TMapCoordinate& b)
{
    // The tolerance is half of one 1e-5 grid step: a point that rounds to the right grid value
    // passes, and one off by a whole unit fails.
    return std::fabs(a.Latitude - b.Latitude) < 5e-6 && std::fabs(a.Longitude - b.Longitude) < 5e-6;
}

QByteArray matrixReply(const char* elements)
{
    // Wraps element text into a reply with top-level status OK and one row holding those elements,
    // e.g. R"({"status":"ZERO_RESULTS"})" becomes
    // {"status":"OK","rows":[{"elements":[{"status":"ZERO_RESULTS"}]}]}.
    return QByteArray(R"({"status":"OK","rows":[{"elements":[)") + elements + "]}]}";
}
} // namespace

class TestMapServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so a delay, failure or drop queued but
    // never used by an earlier failing test does not hit this one.
    void init() { server().clearFaults(); }

    // ---- the encoded line

    void decodesThePublishedExample()
    {
        QList<TMapCoordinate> line;
        QVERIFY(DecodePolyline("_p~iF~ps|U_ulLnnqC_mqNvxq`@", line));
        // The expected points come from the published example, and the comparison goes through
        // near() because decoded values are integers scaled by 1e-5.
        const QList<TMapCoordinate> expected{{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};
        QCOMPARE(line.size(), expected.size());
        for (int i = 0; i < line.size(); ++i)
            QVERIFY2(near(line[i], expected[i]), qPrintable(QString::number(i)));
    }

    void decodesALongRoute()
    {
        // A 5,000-point drive in small steps, with a few long jumps and both hemispheres' signs.
        QRandomGenerator random(20240611);
        // Starting the longitude near 180 puts the big jump at step 2500 on the far side of the
        // date line.
        QList<TMapCoordinate> route;
        TMapCoordinate at{-0.00004, 179.9};
        for (int i = 0; i < 5000; ++i) {
            // bounded(2001) gives 0 to 2000, so each step moves by -0.001 to +0.001 degrees, i.e.
            // -100 to +100 units, mostly one- or two-chunk deltas.
            at.Latitude += (random.bounded(2001) - 1000) / 1e6;
            // The one jump of -359.8 degrees is -35,980,000 units. Zigzagged to 71,959,999, it is
            // above 32^5 = 33,554,432 and needs six chunks, the longest a longitude delta takes.
            at.Longitude += (random.bounded(2001) - 1000) / 1e6 - (i == 2500 ? 359.8 : 0);
            // At i = 0, 997, 1994 and so on, latitude jumps by 40 degrees: up for even i, down for
            // odd. 4,000,000 units zigzag to 8,000,000, a five-chunk value.
            if (i % 997 == 0) at.Latitude += i % 2 ? -40 : 40;
            // Rounding to the 1e-5 grid first means encode's llround reproduces exactly these
            // integers, so every decoded point must land within near()'s tolerance.
            route << TMapCoordinate{std::round(at.Latitude * 1e5) / 1e5,
                                    std::round(at.Longitude * 1e5) / 1e5};
        }
        QList<TMapCoordinate> decoded;
        QVERIFY(DecodePolyline(encode(route), decoded));
        QCOMPARE(decoded.size(), route.size());
        for (int i = 0; i < route.size(); ++i)
            if (!near(decoded[i], route[i])) QFAIL(qPrintable(QStringLiteral("point %1 differs").arg(i)));
    }

    void refusesWhatIsNotALine_data()
    {
        QTest::addColumn<QByteArray>("points");
        QTest::newRow("ends inside a value") << QByteArray("_p~iF~ps|U_");
        QTest::newRow("latitude without longitude") << QByteArray("_p~iF");
        // '!' is byte 33, below 63, the smallest byte any chunk can encode to.
        QTest::newRow("byte below the range") << QByteArray("_p~iF~ps|U!?");
        // 0x7f is one above '~' (126), and 126 = (32|31)+63 is the largest byte a chunk can
        // produce.
        QTest::newRow("byte above the range") << QByteArray("_p~iF\x7f?");
        QTest::newRow("value longer than a coordinate") << QByteArray("~~~~~~~??");
        // The explicit length keeps the embedded NUL; the plain const char* constructor would stop
        // at it and leave only two bytes.
        QTest::newRow("nul byte") << QByteArray("??\0??", 5);
    }
    void refusesWhatIsNotALine()
    {
        QFETCH(QByteArray, points);
        // The output starts non-empty, so the check below proves that a refused line clears it and
        // leaves no partial or old points.
        QList<TMapCoordinate> line{{1, 1}};
        QVERIFY(!DecodePolyline(points, line));
        QVERIFY(line.isEmpty());
    }

    void directionsReplyGivesRoutesOnlyForOK()
    {
        const QByteArray routes = R"("routes":[
            {"summary":"A","overview_polyline":{"points":"_p~iF~ps|U_ulLnnqC"},
             "legs":[{"distance":{"text":"12.4 km","value":12400},"duration":{"text":"17 mins","value":1020}}]},
            {"summary":"broken","overview_polyline":{"points":"_p~iF"}},
            {"summary":"B","overview_polyline":{"points":"_p~iF~ps|U"},"legs":[
              {"distance":{"value":1000},"duration":{"value":60}},{"distance":{"value":500},"duration":{"value":30}}]},
            {"summary":"past the pole","overview_polyline":{"points":"POLE"}}])";
        // Four routes: A with one leg, "broken" whose line is cut after a latitude, B with two
        // legs, and one whose second point has latitude 91.5, beyond the valid range of plus or
        // minus 90.
        TDirectionsReply ok = ReadDirectionsReply(
            "{\"status\":\"OK\"," +
            QByteArray(routes).replace("POLE", encode({{38.5, -120.2}, {91.5, -120.2}})) + "}");
        QCOMPARE(ok.Status, QStringLiteral("OK"));
        QCOMPARE(ok.Items.size(), 2); // the routes whose line cannot be read or drawn are left out
        // Two coordinates, per the published pairs in A's line; the text and numbers come from A's
        // single leg.
        QCOMPARE(ok.Items[0].Coordinates.size(), 2);
        QCOMPARE(ok.Items[0].DistanceText, QStringLiteral("12.4 km"));
        QCOMPARE(ok.Items[0].Duration, 1020.0);
        QCOMPARE(ok.Items[1].Summary, QStringLiteral("B"));
        // B's leg distances are summed: 1000 + 500 = 1500. B also has no text fields, which does
        // not stop it being read.
        QCOMPARE(ok.Items[1].Distance, 1500.0);

        // The same routes under a non-OK status give no items at all; only the status and
        // error_message are taken.
        const TDirectionsReply denied = ReadDirectionsReply(
            "{\"status\":\"REQUEST_DENIED\",\"error_message\":\"bad key\"," + routes + "}");
        QCOMPARE(denied.Status, QStringLiteral("REQUEST_DENIED"));
        QCOMPARE(denied.ErrorMessage, QStringLiteral("bad key"));
        QVERIFY(denied.Items.isEmpty());

        // A JSON array, HTML and an empty body all fail to parse as an object, and each gives an
        // empty status and a non-empty message instead of throwing.
        for (const QByteArray& junk : {QByteArray("[1,2]"), QByteArray("<html>"), QByteArray()}) {
            const TDirectionsReply r = ReadDirectionsReply(junk);
            QVERIFY(r.Items.isEmpty());
            QVERIFY(r.Status.isEmpty());
            QVERIFY(!r.ErrorMessage.isEmpty());
        }
    }

    // ---- the distance reply

    void distanceReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("duration");
        const char* ok =
            R"({"status":"OK","distance":{"text":"12.4 km","value":12400},"duration":{"text":"17 mins","value":1020}})";
        // The text joins the two texts with "; ". The numbers are metres / 1000 and seconds / 60:
        // 12400 m gives 12.4 and 1020 s gives 17.
        QTest::newRow("OK") << matrixReply(ok) << "12.4 km; 17 mins" << 12.4 << 17.0;
        QTest::newRow("status not OK")
            << matrixReply(R"({"status":"ZERO_RESULTS"})") << "ZERO_RESULTS" << -1.0 << -1.0;
        // With nothing to read, the text is empty and both outputs keep their preset -1.
        QTest::newRow("empty rows") << QByteArray(R"({"status":"OK","rows":[]})") << "" << -1.0 << -1.0;
        QTest::newRow("no elements") << QByteArray(R"({"rows":[{"elements":[]}]})") << "" << -1.0 << -1.0;
        QTest::newRow("element without status") << matrixReply(R"({"distance":{}})") << "" << -1.0 << -1.0;
        // The first element is NOT_FOUND and the second is a full OK element; only the first is
        // read, so the numbers stay -1.
        QTest::newRow("only the first element counts")
            << matrixReply((QByteArray(R"({"status":"NOT_FOUND"},)") + ok).constData()) << "NOT_FOUND" << -1.0
            << -1.0;
        // Two rows: the first sets 12.4 and 17 with its text, then the second row's NOT_FOUND
        // replaces the text but leaves the numbers.
        QTest::newRow("a later row overwrites") << (QByteArray(R"({"rows":[{"elements":[)") + ok +
                                                    R"(]},{"elements":[{"status":"NOT_FOUND"}]}]})")
                                                << "NOT_FOUND" << 12.4 << 17.0;
    }
    void distanceReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(double, distance);
        QFETCH(double, duration);
        // Preset to -1 so each row can tell which outputs the reader wrote.
        double km = -1, minutes = -1;
        QCOMPARE(ReadDistanceMatrixReply(body, km, minutes), text);
        QCOMPARE(km, distance);
        QCOMPARE(minutes, duration);
    }

    void distanceReplyThatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("distance"); // what the reader had set before it stopped
        QTest::newRow("not JSON") << QByteArray("<html>Error</html>") << "not a JSON object" << -1.0;
        QTest::newRow("an array") << QByteArray("[]") << "not a JSON object" << -1.0;
        QTest::newRow("no rows") << QByteArray(R"({"status":"REQUEST_DENIED"})") << "no \"rows\"" << -1.0;
        QTest::newRow("row without elements") << QByteArray(R"({"rows":[{}]})") << "rows.elements" << -1.0;
        // The value is a JSON string, not a number, so reading stops at distance.value before
        // anything is stored.
        QTest::newRow("value not a number")
            << matrixReply(R"({"status":"OK","distance":{"text":"1 km","value":"1000"}})") << "distance.value"
            << -1.0;
        // The distance 1000 m is stored as 1.0 before the missing duration stops the reader, which
        // is why this row expects 1.0.
        QTest::newRow("no duration") << matrixReply(
                                            R"({"status":"OK","distance":{"text":"1 km","value":1000}})")
                                     << "duration" << 1.0;
    }
    void distanceReplyThatCannotBeRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(double, distance);
        double km = -1, minutes = -1;
        try {
            ReadDistanceMatrixReply(body, km, minutes);
            QFAIL("no exception");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        QCOMPARE(km, distance);
        // No row reaches the duration, so minutes always keeps its preset.
        QCOMPARE(minutes, -1.0);
    }

    // ---- the directions component

    void directionsAsksForTheRouteAndReadsIt()
    {
        TDirections d;
        d.SetServiceURL(mapsRoot());
        // The key holds '&', '=', ' ', '+' and '%', so it must be percent-encoded; the server must
        // decode exactly this text back, and a raw '&' would split the query.
        d.SetAPIKey(QStringLiteral("k&y=1 +%"));
        server().clearRequests();
        const auto outcome = directions(d, Base, Site);
        QCOMPARE(outcome->calls, 1);
        const RecordedRequest rec = server().lastRequest();
        QCOMPARE(rec.path, QStringLiteral("/maps/api/directions/json"));
        QCOMPARE(rec.queryValue("origin"), QStringLiteral("43.45021,-80.49117"));
        QCOMPARE(rec.queryValue("destination"), QStringLiteral("43.46852,-80.47233"));
        QCOMPARE(rec.queryValue("mode"), QStringLiteral("driving"));
        QCOMPARE(rec.queryValue("key"), QStringLiteral("k&y=1 +%"));
        // With alternatives left false, the parameter is not sent at all.
        QVERIFY(!rec.hasQueryItem("alternatives"));

        const TDirectionsRequest& r = outcome->request;
        QCOMPARE(r.ID, QStringLiteral("route-1"));
        QCOMPARE(r.Status, QStringLiteral("OK"));
        QCOMPARE(r.Items.size(), 1);
        QVERIFY(r.Items[0].Coordinates.size() > 10);
        QVERIFY(near(r.Items[0].Coordinates.first(), Base));
        QVERIFY(near(r.Items[0].Coordinates.last(), Site));
        QVERIFY(r.Items[0].Distance > 2000);
        QVERIFY(!r.Items[0].DurationText.isEmpty());

        // Asking again with alternatives set returns two routes from the fixture server on the
        // same component.
        QCOMPARE(directions(d, Base, Site, true)->request.Items.size(), 2);
    }

    void directionsWithoutACallbackRaisesTheEvent()
    {
        TDirections d;
        d.SetServiceURL(mapsRoot());
        int events = 0;
        QObject* sender = nullptr;
        TDirectionsRequestResult result;
        // With no callback given, the result arrives through OnGetDirections, with the component
        // as sender and the HTTP outcome in the third argument.
        connect(&d, &TDirections::OnGetDirections, this,
                [&](QObject* s, const TDirectionsRequest& r, const TDirectionsRequestResult& rr) {
                    ++events;
                    sender = s;
                    result = rr;
                    QCOMPARE(r.Items.size(), 1);
                });
        d.GetDirections(Base, Site);
        QVERIFY(QTest::qWaitFor([&] { return events > 0; }, 10000));
        QCOMPARE(sender, &d);
        QVERIFY(result.Success);
        QCOMPARE(result.HTTPStatus, 200);
        // The extra 50 ms gives a second emission time to arrive, so the check that follows
        // catches a double signal.
        QTest::qWait(50);
        QCOMPARE(events, 1);
    }

    void directionsFailuresGiveNoItems()
    {
        TDirections d;
        // The key is set so every failure message below can be checked not to contain it.
        d.SetAPIKey(QStringLiteral("secret-key-123"));
        // A status other than OK.
        d.SetServiceURL(mapsRoot());
        // FarAway has no road from Base in the fixture server, so it answers status ZERO_RESULTS.
        auto outcome = directions(d, Base, FarAway);
        QCOMPARE(outcome->request.Status, QStringLiteral("ZERO_RESULTS"));
        QVERIFY(outcome->request.Items.isEmpty());
        // Nobody listening.
        d.SetServiceURL(QStringLiteral("http://127.0.0.1:%1/maps/api/").arg(Fixture::ClosedPort()));
        outcome = directions(d, Base, Site);
        QVERIFY(outcome->request.Items.isEmpty());
        QVERIFY(!outcome->request.ErrorMessage.isEmpty());
        QVERIFY(!outcome->request.ErrorMessage.contains("secret-key-123"));
        // Too slow.
        d.SetServiceURL(mapsRoot());
        // A 200 ms timeout against a 1500 ms delayed answer makes the component give up first.
        d.SetTimeout(200);
        server().delayNext(1500);
        outcome = directions(d, Base, Site);
        QVERIFY(outcome->request.Items.isEmpty());
        QVERIFY2(outcome->request.ErrorMessage.contains("did not answer"),
                 qPrintable(outcome->request.ErrorMessage));
    }

    void redirectsAreNotFollowed()
    {
        // The redirect points at a place that would answer well; neither client may go there.
        CannedHttp redirect;
        // Every request to the canned server gets a 302 whose Location is the fixture server's
        // real directions endpoint, with valid coordinates.
        redirect.status = "302 Found";
        redirect.headers =
            "Location: " + mapsRoot().toLatin1() + "directions/json?origin=1,1&destination=1.1,1.1\r\n";
        server().clearRequests();

        TDirections d;
        d.SetServiceURL(redirect.root() + QStringLiteral("/maps/api/"));
        const auto outcome = directions(d, Base, Site);
        QVERIFY(outcome->request.Items.isEmpty());
        // The redirect is reported only by its status code, and no items are read.
        QCOMPARE(outcome->request.ErrorMessage, QStringLiteral("HTTP status 302"));

        TDistanceMatrix query;
        query.ServiceURL = redirect.root() + QStringLiteral("/maps/api/");
        QVERIFY_THROWS_EXCEPTION(ENetHTTPClientException, query.Get(Base, Site));
        // One request from each client reached the canned server, and neither followed the
        // redirect to the fixture server.
        QCOMPARE(redirect.targets.size(), 2);
        QVERIFY(server().requests().isEmpty());
    }

    // ---- the distance query

    void distanceQueryAsksWithTheRightParameters()
    {
        TDistanceMatrix query;
        query.ServiceURL = mapsRoot();
        // '/', '?' and '#' must be encoded; a raw '#' would cut the URL at a fragment and lose the
        // key.
        query.APIKey = QStringLiteral("key/with?odd#chars");
        server().clearRequests();
        double km = 0, minutes = 0;
        const QString text = ReadDistanceMatrixReply(query.Get(Base, Site), km, minutes);
        const RecordedRequest rec = server().lastRequest();
        QCOMPARE(rec.method, QByteArray("GET"));
        QCOMPARE(rec.path, QStringLiteral("/maps/api/distancematrix/json"));
        QCOMPARE(rec.queryValue("origins"), QStringLiteral("43.45021,-80.49117"));
        QCOMPARE(rec.queryValue("destinations"), QStringLiteral("43.46852,-80.47233"));
        QCOMPARE(rec.queryValue("key"), QStringLiteral("key/with?odd#chars"));
        // The Accept header is compared byte for byte, including its trailing comma.
        QCOMPARE(rec.header("Accept"), QByteArray("application/json, text/plain; q=0.9, text/html;q=0.8,"));
        // The text comes from the fixture server's reply in the form "<distance> km; <duration>
        // mins".
        QVERIFY2(text.contains(" km; ") && text.endsWith(" mins"), qPrintable(text));
        QVERIFY(km > 2 && minutes > 2);
    }

    // Each fault number selects one setup in distanceQueryFailures: 0 a closed port, 1 a delayed
    // answer, 2 a 500 reply, 3 a dropped connection.
    void distanceQueryFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << 0 << "refused the connection";
        // The 0.2 s is the query's Timeout of 200 ms as the message writes it.
        QTest::newRow("too slow") << 1 << "did not answer within 0.2 s";
        QTest::newRow("server error") << 2 << "HTTP status 500";
        QTest::newRow("cut short") << 3 << "closed the connection";
    }

    // The service refuses a request with a 4xx status and its usual rows and statuses: that is read
    // like any reply. Other answers are failures, told with their status and the start of their text.
    void distanceQueryAnswers_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // what the reader gives, or the message raised
        QTest::newRow("refused request")
            << QByteArray("400 Bad Request") << QByteArray(R"({"rows":[],"status":"INVALID_REQUEST"})")
            << "read: ";
        QTest::newRow("refused key") << QByteArray("403 Forbidden")
                                     << QByteArray(R"({"error_message":"The provided API key is invalid.",)"
                                                   R"("rows":[{"elements":[{"status":"REQUEST_DENIED"}]}]})")
                                     << "read: REQUEST_DENIED";
        // This is also read as a reply, so the reader's missing-rows exception is what surfaces.
        QTest::newRow("refusal without rows")
            << QByteArray("400 Bad Request") << QByteArray(R"({"status":"INVALID_REQUEST"})")
            << "The distance reply has no \"rows\"";
        // A non-JSON 404 fails. The expected message shows the status followed by the page's
        // visible text, without its tags.
        QTest::newRow("not found page")
            << QByteArray("404 Not Found") << QByteArray("<html><body><h1>No such service</h1></body></html>")
            << "The map service answered HTTP status 404: No such service";
        // A 5xx reply is never read, even with rows; its body text is quoted whole in the message.
        QTest::newRow("server error with rows")
            << QByteArray("500 Internal Server Error")
            << QByteArray(R"({"rows":[],"status":"UNKNOWN_ERROR"})")
            << R"(The map service answered HTTP status 500: {"rows":[],"status":"UNKNOWN_ERROR"})";
        // 203 is a success status, so the body is read like a 200 reply.
        QTest::newRow("a good answer of another kind")
            << QByteArray("203 Non-Authoritative Information") << matrixReply(R"({"status":"ZERO_RESULTS"})")
            << "read: ZERO_RESULTS";
    }
    void distanceQueryAnswers()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        CannedHttp service;
        service.status = status;
        service.body = body;
        TDistanceMatrix query;
        query.ServiceURL = service.root() + QStringLiteral("/maps/api/");
        double km = -1, minutes = -1;
        QString said;
        try {
            // The "read: " prefix lets one column hold both reader output and exception messages
            // without them being confused.
            said = QStringLiteral("read: ") + ReadDistanceMatrixReply(query.Get(Base, Site), km, minutes);
        } catch (const Exception& e) {
            said = e.Message();
        }
        QCOMPARE(said, outcome);
    }
    void distanceQueryFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        TDistanceMatrix query;
        query.ServiceURL = mapsRoot();
        query.APIKey = QStringLiteral("secret-key-123");
        // Timeout is in milliseconds, as the 0.2 s in the expected message shows.
        query.Timeout = 200;
        if (fault == 0)
            query.ServiceURL = QStringLiteral("http://127.0.0.1:%1/maps/api/").arg(Fixture::ClosedPort());
        if (fault == 1) server().delayNext(1500);
        if (fault == 2) server().failNext(500, "{}");
        if (fault == 3) server().dropNext();
        try {
            query.Get(Base, Site);
            QFAIL("no exception");
        } catch (const ENetHTTPClientException& e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
            QVERIFY(!e.Message().contains("secret-key-123"));
        }
        // Clears again so a fault that was queued but not used, such as when the exception check
        // fails, is gone before the next row.
        server().clearFaults();
    }

    // ---- the stand-in's map service

    void standInDirectionsAndMatrixAgree()
    {
        // The destination is an address, so the route's end shows where the fixture server places
        // it.
        const QString pair = QStringLiteral(
            "origin=43.45021,-80.49117&destination=1250%20Victoria%20St%20N,%20Kitchener%20ON");
        const QJsonObject route = getJson(mapsRoot() + "directions/json?" + pair);
        QCOMPARE(route.value("status").toString(), QStringLiteral("OK"));
        const QJsonObject leg = route.value("routes")[0]["legs"][0].toObject();
        QList<TMapCoordinate> line;
        QVERIFY(DecodePolyline(route.value("routes")[0]["overview_polyline"]["points"].toString().toLatin1(),
                               line));
        QVERIFY(near(line.last(), Site)); // the sample address is where the geocoder puts it

        const QJsonObject matrix = getJson(
            mapsRoot() + "distancematrix/json?origins=43.45021,-80.49117&destinations=43.46852,-80.47233");
        QCOMPARE(matrix.value("status").toString(), QStringLiteral("OK"));
        QCOMPARE(matrix.value("origin_addresses").toArray().size(), 1);
        QCOMPARE(matrix.value("destination_addresses").toArray().size(), 1);
        const QJsonObject element = matrix.value("rows")[0]["elements"][0].toObject();
        QCOMPARE(element.value("status").toString(), QStringLiteral("OK"));
        // Both endpoints must give the same distance and duration objects for the same trip.
        QCOMPARE(element.value("distance").toObject(), leg.value("distance").toObject());
        QCOMPARE(element.value("duration").toObject(), leg.value("duration").toObject());
        // Without departure_time, no traffic duration is given.
        QVERIFY(!element.contains("duration_in_traffic"));

        const QJsonObject traffic =
            getJson(mapsRoot() +
                    "distancematrix/"
                    "json?origins=43.45021,-80.49117&destinations=43.46852,-80.47233&departure_time=now");
        const QJsonObject inTraffic =
            traffic.value("rows")[0]["elements"][0]["duration_in_traffic"].toObject();
        // With departure_time=now, the traffic duration must be longer than the plain duration of
        // the same element.
        QVERIFY(inTraffic.value("value").toDouble() > element.value("duration")["value"].toDouble());
    }

    void standInServiceStatuses_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("elementStatus"); // first element's, for the matrix
        QTest::newRow("directions without destination") << "directions/json?origin=1,1"
                                                        << "INVALID_REQUEST"
                                                        << "";
        QTest::newRow("directions to an unknown address") << "directions/json?origin=1,1&destination=Nowhere"
                                                          << "NOT_FOUND"
                                                          << "";
        QTest::newRow("directions across the ocean")
            << "directions/json?origin=43.45,-80.49&destination=51.5,-0.12"
            << "ZERO_RESULTS"
            << "";
        QTest::newRow("directions by transit")
            << "directions/json?origin=43.45,-80.49&destination=43.46,-80.47&mode=transit"
            << "ZERO_RESULTS"
            << "";
        QTest::newRow("matrix without origins") << "distancematrix/json?destinations=1,1"
                                                << "INVALID_REQUEST"
                                                << "";
        QTest::newRow("matrix to an unknown address")
            << "distancematrix/json?origins=43.45,-80.49&destinations=Nowhere"
            << "OK"
            << "NOT_FOUND";
        QTest::newRow("matrix across the ocean")
            << "distancematrix/json?origins=43.45,-80.49&destinations=51.5,-0.12"
            << "OK"
            << "ZERO_RESULTS";
        // 26 origins against one destination make 26 elements, enough to get MAX_ELEMENTS_EXCEEDED
        // from the fixture server.
        QTest::newRow("matrix of too many places")
            << "distancematrix/json?origins=" + QStringList(26, QStringLiteral("1,1")).join('|') +
                   "&destinations=1,1"
            << "MAX_ELEMENTS_EXCEEDED"
            << "";
    }
    void standInServiceStatuses()
    {
        QFETCH(QString, query);
        QFETCH(QString, status);
        QFETCH(QString, elementStatus);
        const QJsonObject reply = getJson(mapsRoot() + query);
        QCOMPARE(reply.value("status").toString(), status);
        if (!elementStatus.isEmpty())
            QCOMPARE(reply.value("rows")[0]["elements"][0]["status"].toString(), elementStatus);
        // Any non-OK top-level status must come with an empty routes or rows array; queries
        // starting with "dir" are directions.
        if (status != QLatin1String("OK"))
            QVERIFY(reply.value(query.startsWith("dir") ? "routes" : "rows").toArray().isEmpty());
    }

    void standInTilesAndIcons_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QSize>("size");
        // Paths are zoom/x/y.png, and each answered tile must decode as a 256 by 256 PNG.
        QTest::newRow("tile") << "/maps/tiles/14/4526/5941.png" << 200 << QSize(256, 256);
        QTest::newRow("whole world") << "/maps/tiles/0/0/0.png" << 200 << QSize(256, 256);
        QTest::newRow("traffic") << "/maps/traffic/14/4526/5941.png" << 200 << QSize(256, 256);
        QTest::newRow("icon") << "/maps/icons/palmora.png" << 200 << QSize(32, 44);
        // At zoom 3 there are 2^3 = 8 columns, numbered 0 to 7, so x = 8 lies outside.
        QTest::newRow("x past the world") << "/maps/tiles/3/8/0.png" << 404 << QSize();
        QTest::newRow("negative y") << "/maps/tiles/3/0/-1.png" << 404 << QSize();
        QTest::newRow("too close") << "/maps/tiles/20/0/0.png" << 404 << QSize();
        QTest::newRow("not a number") << "/maps/tiles/a/0/0.png" << 404 << QSize();
        // A percent-encoded "../" path must not reach any file outside the icon set and gets 404.
        QTest::newRow("unknown icon") << "/maps/icons/..%2F..%2Fusers.json" << 404 << QSize();
    }
    void standInTilesAndIcons()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QSize, size);
        const Got got = get(server().baseUrl() + path);
        QCOMPARE(got.status, status);
        if (status == 200) QCOMPARE(QImage::fromData(got.body, "PNG").size(), size);
    }

    void standInDirectionsPage()
    {
        const Got page =
            get(server().baseUrl() +
                "/maps/dir/?api=1&origin=43.45021%2C-80.49117&destination=%3Cb%3E&dir_action=navigate");
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("<title>Directions</title>"));
        QVERIFY(page.body.contains("&lt;b&gt;")); // what the client sent is shown, never run
        QVERIFY(page.body.contains("Navigation started"));
    }

    void standInEncodesLikeThePublishedExample()
    {
        // The same published example as in the decoder test, checked the other way, against the
        // fixture server's encoder.
        QCOMPARE(MapService::encodePolyline({{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}),
                 QByteArray("_p~iF~ps|U_ulLnnqC_mqNvxq`@"));
    }

    // ---- the tile and icon store

    void storeKeepsWhatItFetchedOnDisk()
    {
        QTemporaryDir folder;
        // Neither "cache" nor "cache/map" exists yet, so the store must create both levels, with
        // the modes checked below.
        const QString root = QDir(folder.path()).filePath(QStringLiteral("cache/map"));
        const QString url = server().baseUrl() + QStringLiteral("/maps/tiles/12/1131/1485.png");
        server().clearRequests();
        QImage first, second, third;
        QSet<QThread*> decodedOn;
        // Records every thread that decodes, so the test can prove decoding happened once and off
        // the test thread.
        const TWebResourceCache::Decode decode = [&decodedOn](const QByteArray& bytes) {
            decodedOn.insert(QThread::currentThread()); // the test waits meanwhile: nothing else touches it
            return TMapControl::DecodeTile(bytes);
        };
        {
            TWebResourceCache cache(root);
            int calls = 0;
            // Two asks while one fetch is under way share it.
            QVERIFY(cache.Fetch(url, decode, [&](const QImage& i) { first = i, ++calls; }));
            QVERIFY(cache.Fetch(url, decode, [&](const QImage& i) { second = i, ++calls; }));
            QVERIFY(QTest::qWaitFor([&] { return calls == 2; }, 10000));
        }
        QCOMPARE(server().requests().size(), 1);
        QCOMPARE(first.size(), QSize(256, 256));
        QCOMPARE(second, first);
        // Decoded on a worker: the UI thread only gets the picture.
        QCOMPARE(decodedOn.size(), 1);
        QVERIFY(!decodedOn.contains(QThread::currentThread()));
        // The folder and what it holds are the user's alone.
        const auto mode = [](const QString& path) {
            struct stat st
            {
            };
            // Returns only the permission bits, e.g. 0700, or -1 if the path does not exist.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(root), 0700);
        QCOMPARE(mode(QDir(folder.path()).filePath(QStringLiteral("cache"))), 0700);
        const QFileInfoList files = QDir(root).entryInfoList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(mode(files.first().filePath()), 0600);
        // A new store on the same folder (the next start) has it without asking.
        TWebResourceCache again(root);
        bool done = false;
        QVERIFY(again.Fetch(url, decode, [&](const QImage& i) { third = i, done = true; }));
        // Even a disk hit is delivered later from the event loop, so callers never re-enter their
        // own code while Fetch is still running.
        QVERIFY(!done); // never from inside the call
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QCOMPARE(third, first);
        // Still one request: the new store answered from the file the first store wrote.
        QCOMPARE(server().requests().size(), 1);
    }

    void storeFailuresGiveNothingAndAreNotKept()
    {
        QTemporaryDir folder;
        TWebResourceCache cache(folder.path());
        const QString missing = server().baseUrl() + QStringLiteral("/maps/tiles/3/9/9.png");
        for (int round = 0; round < 2; ++round) {
            server().clearRequests();
            bool done = false;
            // Starts as a valid 1x1 image, so the check below proves the callback delivers a null
            // image on failure.
            QImage image(1, 1, QImage::Format_RGB32);
            QVERIFY(cache.Fetch(missing, &TMapControl::DecodeTile,
                                [&](const QImage& i) { image = i, done = true; }));
            QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
            QVERIFY(image.isNull());
            QCOMPARE(server().requests().size(), 1); // asked again: a failure is not kept
        }
        // A 404 puts nothing on disk.
        QCOMPARE(cache.DiskSize(), 0);
    }

    // A write that fails (here into the device that is always full, as a full disk fails it) keeps
    // nothing on disk, not even the file being written; the picture still reaches the map.
    void storeWriteFailureLeavesNoFile()
    {
        QFile full(QStringLiteral("/dev/full"));
        if (!full.exists()) QSKIP("this system has no /dev/full");
        const QByteArray png = EncodedImage(QSize(256, 256), Qt::darkYellow);
        RawHttpServer tiles;
        tiles.answer = [&](const RawRequest&) { return RawAnswer::Reply(200, png, "image/png"); };
        QTemporaryDir folder;
        TWebResourceCache cache(folder.path());
        // Called before any fetch, so the folder is already created and scanned when the .part
        // link is planted below.
        QCOMPARE(cache.DiskSize(), 0); // the folder is made and read now, not at the fetch
        const QString url = tiles.url(QStringLiteral("/t/1.png"));
        // The temporary file name is the SHA-1 hex of the URL's UTF-8 followed by ".bin.part";
        // linking it to /dev/full makes writing it fail with no space.
        const QString part = folder.filePath(
            QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
            QStringLiteral(".bin.part"));
        QVERIFY(QFile::link(full.fileName(), part));
        bool done = false;
        QImage image;
        QVERIFY(cache.Fetch(url, &TMapControl::DecodeTile, [&](const QImage& i) { image = i, done = true; }));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        // The failed write does not keep the decoded picture from reaching the callback.
        QCOMPARE(image.size(), QSize(256, 256));
        QCOMPARE(cache.DiskSize(), 0);
        // Hidden and system files are listed too, so even the planted link must be gone.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
    }

    // Least recently used out first, down below the limit, whatever is fetched.
    void storeIsBounded()
    {
        const QByteArray png = EncodedImage(QSize(256, 256), Qt::darkYellow);
        RawHttpServer tiles;
        tiles.answer = [&](const RawRequest&) { return RawAnswer::Reply(200, png, "image/png"); };
        QTemporaryDir folder;
        TWebResourceCache cache(folder.path());
        const auto fetch = [&](int n) {
            bool done = false;
            QImage image;
            cache.Fetch(tiles.url(QStringLiteral("/t/%1.png").arg(n)), &TMapControl::DecodeTile,
                        [&](const QImage& i) { image = i, done = true; });
            return QTest::qWaitFor([&] { return done; }, 10000) && !image.isNull();
        };
        QVERIFY(fetch(1));
        const qint64 one = cache.DiskSize();
        // The stored size exceeds the PNG's own byte count, so DiskSize counts more than the image
        // bytes alone.
        QVERIFY(one > png.size());
        // A limit of 3.2 files' worth leaves room for three entries but not four.
        cache.SetMaximumDiskSize(one * 3 + one / 5);
        QVERIFY(fetch(2) && fetch(3));
        QCOMPARE(cache.DiskSize(), one * 3);
        // Served from disk with no new request; it makes 1 the newest, so the order from oldest is
        // 2, 3, 1.
        QVERIFY(fetch(1)); // from disk: 1 is now the most recently used
        QCOMPARE(tiles.requests.size(), 3);
        // A fourth entry passes 3.2; the oldest, 2, is evicted at least, and 1 and 4 stay, as the
        // lines after show.
        QVERIFY(fetch(4)); // past the limit: 2 and 3 go
        QVERIFY(cache.DiskSize() <= one * 3);
        tiles.requests.clear();
        QVERIFY(fetch(1) && fetch(4));
        QVERIFY(tiles.requests.isEmpty());
        QVERIFY(fetch(2));
        // Only 2 was fetched again from the network; 1 and 4 came from disk.
        QCOMPARE(tiles.targets(), QList<QByteArray>{"/t/2.png"});
    }

    void storeTakesOnlySoManyAtOnce()
    {
        CannedHttp silent;
        silent.silent = true;
        int calls = 0;
        {
            // Built with an empty path; this test checks only the pending limit and teardown.
            TWebResourceCache cache{QString()};
            // The canned server never answers, so every one of these MaxPending fetches stays
            // pending.
            for (int i = 0; i < TWebResourceCache::MaxPending; ++i)
                QVERIFY(cache.Fetch(silent.root() + QStringLiteral("/t/%1.png").arg(i),
                                    &TMapControl::DecodeTile, [&](const QImage&) { ++calls; }));
            // One past the limit is refused at once with false, and its callback is never called.
            QVERIFY(!cache.Fetch(silent.root() + QStringLiteral("/t/x.png"), &TMapControl::DecodeTile,
                                 [&](const QImage&) { ++calls; }));
            QCOMPARE(cache.PendingCount(), TWebResourceCache::MaxPending);
            // Gives the pending requests time to get under way before the store is destroyed.
            QTest::qWait(100);
        }
        // Going away with fetches under way calls nobody back.
        QTest::qWait(50);
        // No callback ran, neither while the fetches hung nor when the store was destroyed with
        // them still pending.
        QCOMPARE(calls, 0);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestMapServices)
#include "tst_mapservices.moc"
