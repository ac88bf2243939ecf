// The outside services the client fetches from, played by a hostile server on 127.0.0.1: an answer
// without end, one announced past the cap, one that drips, one that never comes, one that is not
// HTTP, one that is not what was asked, a server error with megabytes of text, one cut short or reset
// after its status line, and one whose header has no end. Each client stops at its own cap and
// time-out, reads no more off the network than its cap allows, and says what happened: a failed
// transfer in the same words in every client.
#include "EncodedImage.h"
#include "RawHttpServer.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "net/Directions.h"
#include "net/DistanceMatrix.h"
#include "net/Geocoding.h"
#include "net/HttpTransfer.h"
#include "net/NetHTTPClient.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {
enum Client { Distance, Geocoder, Directions, Tiles, TextMessages };
enum Hostile {
    Endless,
    AnnouncedPastTheCap,
    Trickle,
    Silent,
    NotHttp,
    NotWhatWasAsked,
    ServerError,
    CutShort,
    Reset,
    HeaderFlood,
    LongHeader,
    HugeTile
};

const char* const ClientNames[] = {"distance", "geocoder", "directions", "tiles", "text messages"};
const char* const HostileNames[] = {"endless",
                                    "announced past the cap",
                                    "trickling",
                                    "silent",
                                    "not HTTP",
                                    "not what was asked",
                                    "server error of megabytes",
                                    "cut short",
                                    "reset in the body",
                                    "header flood",
                                    "header line of megabytes",
                                    "5000 x 5000 tile"};

// Time-outs: short where the time-out is what is tried, else long enough never to be the reason.
constexpr int TimeoutMs = 400;
constexpr int PatientMs = 20000;
// libcurl hands over at most its receive buffer at a time; what may come past a cap.
constexpr qint64 Slack = 64 * 1024;
const QByteArray ErrorText = "Database down: " + QByteArray(5 * 1024 * 1024, '.');
const TMapCoordinate Base{43.45021, -80.49117};
const TMapCoordinate Site{43.46852, -80.47233};

qint64 capOf(Client client)
{
    switch (client) {
    case Distance:
        return TDistanceMatrix::MaxReplySize;
    case Geocoder:
        return TGeocoding::MaxReplySize;
    case Directions:
        return TDirections::MaxReplySize;
    case Tiles:
        return TWebResourceCache::MaxResourceSize;
    case TextMessages:
        return TNetHTTPClient::DefaultMaxReplySize;
    }
    return 0;
}

RawAnswer answerFor(Hostile hostile)
{
    switch (hostile) {
    case Endless:
        return RawAnswer::EndlessBody();
    case AnnouncedPastTheCap:
        return RawAnswer::EndlessBody("Content-Length: 10000000000\r\n");
    case Trickle:
        return RawAnswer::TrickleBody();
    case Silent:
        return RawAnswer::Never();
    case NotHttp: {
        RawAnswer a;
        a.head = "Hello, this is not a web server\r\n\r\n";
        a.then = RawAnswer::Close;
        return a;
    }
    case NotWhatWasAsked:
        return RawAnswer::Reply(200, "<html><body><h1>Not what was asked</h1></body></html>", "text/html");
    case ServerError:
        return RawAnswer::Reply(500, ErrorText, "text/plain");
    case CutShort:
    case Reset: {
        RawAnswer a = RawAnswer::Reply(200, "{\"rows\":");
        a.head.replace("Content-Length: 8", "Content-Length: 1000");
        a.then = hostile == Reset ? RawAnswer::Reset : RawAnswer::Close;
        a.delayMs = 300; // the status line and headers are read by then
        return a;
    }
    case HeaderFlood:
    case LongHeader: {
        RawAnswer a;
        a.head = "HTTP/1.1 200 OK\r\n";
        if (hostile == HeaderFlood)
            for (int i = 0; i < 20000; ++i)
                a.head += "X-Flood-" + QByteArray::number(i) + ": aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
        else
            a.head += "X-Long: " + QByteArray(2 * 1024 * 1024, 'a') + "\r\n";
        a.head += "\r\n";
        a.then = RawAnswer::Close;
        return a;
    }
    case HugeTile: {
        static const QByteArray huge = EncodedImage(QSize(5000, 5000), Qt::darkGreen);
        return RawAnswer::Reply(200, huge, "image/png");
    }
    }
    return RawAnswer::Never();
}

template <typename Request> Request waitFor(const std::shared_ptr<std::optional<Request>>& outcome)
{
    if (!QTest::qWaitFor([&] { return outcome->has_value(); }, 20000)) return Request();
    return **outcome;
}

// What the client made of it: the text it raised or reported, or what it answered.
QString ask(Client client, const QString& root, int timeout, TWebResourceCache& cache)
{
    switch (client) {
    case Distance: {
        TDistanceMatrix query;
        query.ServiceURL = root + QStringLiteral("/maps/api/");
        query.APIKey = QStringLiteral("key-1");
        query.Timeout = timeout;
        double km = 0, minutes = 0;
        try {
            return QStringLiteral("read: ") + ReadDistanceMatrixReply(query.Get(Base, Site), km, minutes);
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    case Geocoder: {
        TGeocoding geocoder;
        geocoder.SetServiceURL(root + QStringLiteral("/maps/api/"));
        geocoder.SetTimeout(timeout);
        auto outcome = std::make_shared<std::optional<TGeocodingRequest>>();
        geocoder.GetGeocoding(QStringLiteral("1250 Victoria St N"),
                              [outcome](const TGeocodingRequest& r) { *outcome = r; });
        return waitFor(outcome).ErrorMessage;
    }
    case Directions: {
        TDirections directions;
        directions.SetServiceURL(root + QStringLiteral("/maps/api/"));
        directions.SetTimeout(timeout);
        auto outcome = std::make_shared<std::optional<TDirectionsRequest>>();
        directions.GetDirections(Base, Site, [outcome](const TDirectionsRequest& r) { *outcome = r; });
        return waitFor(outcome).ErrorMessage;
    }
    case Tiles: {
        auto outcome = std::make_shared<std::optional<QImage>>();
        cache.SetTimeout(timeout);
        cache.Fetch(root + QStringLiteral("/maps/tiles/3/2/1.png"), &TMapControl::DecodeTile,
                    [outcome](const QImage& image) { *outcome = image; });
        return waitFor(outcome).isNull() ? QStringLiteral("no picture") : QStringLiteral("a picture");
    }
    case TextMessages: {
        TNetHTTPClient client;
        client.SetTimeout(timeout);
        try {
            const IHTTPResponse r =
                client.Post(root + QStringLiteral("/2010-04-01/Accounts/AC1/Messages.json"),
                            {QStringLiteral("To=1"), QStringLiteral("Body=hi")});
            return QStringLiteral("HTTP %1: %2")
                .arg(r->StatusCode())
                .arg(ServerReplyText(r->Content(), r->HeaderValue("Content-Type"), 40));
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    }
    return QString();
}

// The message each client gives; %1 is the server's port. A failed transfer reads the same in every
// client, naming the service as the user knows it.
QString expected(Client client, Hostile hostile)
{
    // By client: not what was asked, server error.
    static const QStringList answers[] = {
        {"The distance reply is not a JSON object",
         "The map service answered HTTP status 500: Database down: ...."},
        {"The geocoding reply is not a JSON object", "HTTP status 500: Database down: ...."},
        {"The directions reply is not a JSON object", "HTTP status 500: Database down: ...."},
        {"no picture", "no picture"},
        {"HTTP 200: Not what was asked", "HTTP 500: Database down: ...."},
    };
    if (client == Tiles) return QStringLiteral("no picture");
    const QString server =
        (client == TextMessages ? QStringLiteral("server") : QStringLiteral("map service")) +
        QStringLiteral(" 127.0.0.1:%1");
    const QString cap = QStringLiteral("%1 MB").arg(capOf(client) / (1024 * 1024));
    switch (hostile) {
    case Endless:
        return QStringLiteral("The answer of the %1 is larger than %2; it was stopped").arg(server, cap);
    case AnnouncedPastTheCap:
        return QStringLiteral("The answer of the %1 is 9536.7 MB, larger than %2, the limit; it was stopped")
            .arg(server, cap);
    case Trickle:
        return QStringLiteral("The %1 did not finish its answer within 0.4 s").arg(server);
    case Silent:
        return QStringLiteral("The %1 did not answer within 0.4 s").arg(server);
    case NotHttp:
        return QStringLiteral("The %1 did not answer in HTTP").arg(server);
    case CutShort:
        return QStringLiteral("The %1 closed the connection before its answer was complete").arg(server);
    case Reset: // before or after the client read what came: either way no answer
        return QStringLiteral("The %1 closed the connection before").arg(server);
    case HeaderFlood:
    case LongHeader:
        return QStringLiteral(
                   "The answer of the %1 has a header larger than the client takes; it was stopped")
            .arg(server);
    case NotWhatWasAsked:
    case HugeTile:
        return answers[client][0];
    case ServerError:
        return answers[client][1];
    }
    return QString();
}
} // namespace

class TestHostileServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyClientHolds_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("hostile");
        for (int c = Distance; c <= TextMessages; ++c)
            for (int h = Endless; h <= HugeTile; ++h) {
                if (h == HugeTile && c != Tiles) continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(ClientNames[c], HostileNames[h])))
                    << c << h;
            }
    }
    void everyClientHolds()
    {
        QFETCH(int, client);
        QFETCH(int, hostile);
        RawHttpServer server;
        // Made before the clock starts: encoding the huge picture is the test's work, not the client's.
        const RawAnswer answer = answerFor(Hostile(hostile));
        server.answer = [answer](const RawRequest&) { return answer; };
        QTemporaryDir folder;
        TWebResourceCache cache(folder.path());

        const qint64 before = THttpTransfer::ReceivedBodyBytes();
        QElapsedTimer clock;
        clock.start();
        const bool slow = hostile == Trickle || hostile == Silent;
        const QString said = ask(Client(client), server.url(), slow ? TimeoutMs : PatientMs, cache);
        const qint64 elapsed = clock.elapsed();
        const qint64 read = THttpTransfer::ReceivedBodyBytes() - before;

        QString message = expected(Client(client), Hostile(hostile));
        if (message.contains(QLatin1String("%1"))) message = message.arg(server.port());
        QVERIFY2(said.startsWith(message), qPrintable(said.left(300)));
        QCOMPARE(server.requests.size(), 1);

        // Read off the network: never more than the cap and one buffer; nothing of a body announced
        // past it.
        const qint64 cap = capOf(Client(client));
        QVERIFY2(read <= (hostile == AnnouncedPastTheCap ? Slack : cap + Slack),
                 qPrintable(QString::number(read)));
        if (hostile == ServerError && cap >= ErrorText.size()) QCOMPARE(read, qint64(ErrorText.size()));
        // Seen from the server, whatever the client is made of: it stopped taking bytes about there
        // (the system's socket buffers on both ends may take megabytes more).
        QVERIFY2(server.bytesSent <= cap + 32 * 1024 * 1024, qPrintable(QString::number(server.bytesSent)));
        if (slow) QVERIFY2(elapsed >= TimeoutMs - 20, qPrintable(QString::number(elapsed)));
        // Stopped at its own time-out, or for its own reason well before the patient one could.
        QVERIFY2(elapsed < (slow ? TimeoutMs + 8000 : PatientMs - 5000),
                 qPrintable(QString::number(elapsed)));
        // The transfer is over at the client's end too: it hung up rather than read on.
        if (hostile != NotWhatWasAsked && hostile != HugeTile && hostile != NotHttp &&
            (hostile != ServerError || cap < ErrorText.size()))
            QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, Fixture::WaitMs);
        // A tile that did not decode is never kept.
        QCOMPARE(cache.DiskSize(), 0);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestHostileServices)
#include "tst_hostileservices.moc"
