// The client's HTTP stack against servers that misbehave on purpose: what it sends, and that a reply
// too large, too slow or redirected elsewhere is cut off where it stands.
#include "RawHttpServer.h"
#include "net/HttpTransfer.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

namespace {
THttpRequest get(const QString& url, int timeout = THttpRequest::DefaultTimeout,
                 qint64 cap = THttpRequest::DefaultMaxReplySize)
{
    THttpRequest r;
    r.URL = QUrl(url);
    r.Timeout = timeout;
    r.MaxReplySize = cap;
    return r;
}

enum Hostile { Endless, AnnouncedTooLarge, Silent, Trickle };
} // namespace

Q_DECLARE_METATYPE(THttpReply::TFailure)

class TestHttpTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The network library and those it brings are mapped at the first request, not at start-up.
    void libraryLoadsWithTheFirstRequest()
    {
        const auto mapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
        };
        QVERIFY(!mapped());
        RawHttpServer server;
        QCOMPARE(THttpTransfer::Run(get(server.url("/"))).Status, 200);
        QVERIFY(mapped());
    }

    void whatIsSent()
    {
        RawHttpServer server;
        // A body above a megabyte, where libcurl would otherwise ask "Expect: 100-continue" and wait.
        const QByteArray body(1500 * 1000, 'b');
        THttpRequest post = get(server.url("/up?a=1&b=%26"));
        post.Verb = "POST";
        post.Body = body;
        post.Headers = {{"Content-Type", "application/vnd.embarcadero.firedac+json"}, {"X-Token", "t1"}};
        const THttpReply reply = THttpTransfer::Run(post);
        QCOMPARE(reply.Failure, THttpReply::TFailure::None);
        QCOMPARE(reply.Status, 200);
        QCOMPARE(server.requests.size(), 1);
        const RawRequest in = server.requests.first();
        QCOMPARE(in.method, QByteArray("POST"));
        QCOMPARE(in.target, QByteArray("/up?a=1&b=%26"));
        QVERIFY(!in.hasHeader("Expect"));
        QCOMPARE(in.header("Content-Type"), QByteArray("application/vnd.embarcadero.firedac+json"));
        QCOMPARE(in.header("X-Token"), QByteArray("t1"));
        QCOMPARE(in.body, body);

        // An empty post (the logout) carries no made-up form type.
        post.Body.clear();
        post.Headers = {{"Accept", "application/json"}};
        QCOMPARE(THttpTransfer::Run(post).Status, 200);
        QVERIFY(!server.requests.last().hasHeader("Content-Type"));
        QCOMPARE(server.requests.last().header("Content-Length"), QByteArray("0"));

        // A header value with a line break (a token from a hostile reply) never goes out.
        post.Headers = {{"X-Token", "t\r\nX-Admin: 1"}};
        const THttpReply refused = THttpTransfer::Run(post);
        QCOMPARE(refused.Failure, THttpReply::TFailure::Other);
        QCOMPARE(server.requests.size(), 2);
    }

    // A body read out as it goes: whole, with its length announced, however the reads fall.
    void bodyFromASource()
    {
        struct Source : THttpBodySource
        {
            QByteArray data;
            qint64 claimed = 0;
            qint64 Size() const override { return claimed; }
            qsizetype Read(qint64 at, char* to, qsizetype max) const override
            {
                const qsizetype n =
                    qsizetype(std::clamp<qint64>(data.size() - at, 0, std::min<qsizetype>(max, 999)));
                std::memcpy(to, data.constData() + at, size_t(n));
                return n;
            }
        };
        RawHttpServer server;
        auto source = std::make_shared<Source>();
        for (int i = 0; i < 1500 * 1000; ++i)
            source->data += char('a' + i % 26);
        source->claimed = source->data.size();
        THttpRequest post = get(server.url("/up"));
        post.Verb = "POST";
        post.Body = "not this";
        post.BodySource = source;
        QCOMPARE(THttpTransfer::Run(post).Status, 200);
        const RawRequest in = server.requests.first();
        QVERIFY(!in.hasHeader("Expect"));
        QVERIFY(!in.hasHeader("Transfer-Encoding"));
        QCOMPARE(in.header("Content-Length"), QByteArray::number(source->data.size()));
        QCOMPARE(in.body, source->data);

        // A source that runs dry before its announced size is a failed send, not a short one.
        auto dry = std::make_shared<Source>();
        dry->data = "{\"half\":";
        dry->claimed = 100;
        post.BodySource = dry;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(THttpTransfer::Run(post).Failure, THttpReply::TFailure::Other);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server.requests.size(), 1);
    }

    void replyHeadersAndStatus()
    {
        RawHttpServer server;
        server.answer = [](const RawRequest&) {
            RawAnswer a = RawAnswer::Reply(404, "{}", "application/json; charset=utf-8");
            a.head.replace("404 Status", "404 Not Found");
            return a;
        };
        const THttpReply reply = THttpTransfer::Run(get(server.url("/x")));
        QCOMPARE(reply.Failure, THttpReply::TFailure::None);
        QCOMPARE(reply.Status, 404);
        QCOMPARE(reply.ReasonPhrase, QByteArray("Not Found"));
        QCOMPARE(reply.Header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(reply.Body, QByteArray("{}"));
    }

    void redirectIsNotFollowed()
    {
        RawHttpServer elsewhere;
        RawHttpServer server;
        server.answer = [&](const RawRequest&) {
            return RawAnswer::Reply(302, QByteArray(), "text/plain",
                                    "Location: " + elsewhere.url("/steal").toUtf8() + "\r\n");
        };
        const THttpReply reply = THttpTransfer::Run(get(server.url("/x")));
        QCOMPARE(reply.Failure, THttpReply::TFailure::None);
        QCOMPARE(reply.Status, 302);
        QTest::qWait(50);
        QVERIFY(elsewhere.requests.isEmpty());
    }

    void hostileRepliesAreCutOff_data()
    {
        QTest::addColumn<int>("hostile");
        QTest::addColumn<THttpReply::TFailure>("failure");
        QTest::addColumn<bool>("answerStarted");
        QTest::newRow("endless body") << int(Endless) << THttpReply::TFailure::TooLarge << true;
        QTest::newRow("announced length past the cap")
            << int(AnnouncedTooLarge) << THttpReply::TFailure::TooLarge << true;
        QTest::newRow("no answer") << int(Silent) << THttpReply::TFailure::TimedOut << false;
        QTest::newRow("trickling body") << int(Trickle) << THttpReply::TFailure::TimedOut << true;
    }

    void hostileRepliesAreCutOff()
    {
        QFETCH(int, hostile);
        QFETCH(THttpReply::TFailure, failure);
        QFETCH(bool, answerStarted);
        RawHttpServer server;
        server.answer = [hostile](const RawRequest&) {
            switch (Hostile(hostile)) {
            case Endless:
                return RawAnswer::EndlessBody();
            case AnnouncedTooLarge:
                return RawAnswer::EndlessBody("Content-Length: 10000000000\r\n");
            case Silent:
                return RawAnswer::Never();
            default:
                return RawAnswer::TrickleBody();
            }
        };
        QElapsedTimer clock;
        clock.start();
        const THttpReply reply = THttpTransfer::Run(get(server.url("/x"), 400, 1024 * 1024));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(reply.Failure, failure);
        QCOMPARE(reply.AnswerStarted, answerStarted);
        QVERIFY(reply.Body.isEmpty());
        // Cut off at the 0.4 s time-out or the cap, not by the default time-out of 30 s.
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        if (failure == THttpReply::TFailure::TimedOut)
            QVERIFY2(elapsed >= 380, qPrintable(QString::number(elapsed)));
        // The transfer is over at our end too: the connection is gone, nothing more is read.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 10000);
        QCOMPARE(server.connectionsClosedByClient, 1);
    }

    // An answer that is not 2xx is the server's, whatever its size: its start is kept up to the cap,
    // for its message. A 2xx answer past the cap is no answer at all.
    void answersPastTheCap_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announced"); // a Content-Length, else the body runs to the close
        QTest::addColumn<int>("size");
        QTest::addColumn<THttpReply::TFailure>("failure");
        QTest::addColumn<int>("kept");
        const int cap = 1000 * 1000; // not a power of two: the body must not grow past it either
        QTest::newRow("server error of megabytes")
            << 500 << true << 5 * 1024 * 1024 << THttpReply::TFailure::None << cap;
        QTest::newRow("not found without length")
            << 404 << false << 3 * cap << THttpReply::TFailure::None << cap;
        QTest::newRow("redirect page past the cap")
            << 302 << true << 2 * cap << THttpReply::TFailure::None << cap;
        QTest::newRow("server error within the cap")
            << 503 << true << cap << THttpReply::TFailure::None << cap;
        QTest::newRow("good answer past the cap")
            << 200 << true << cap + 1 << THttpReply::TFailure::TooLarge << 0;
        QTest::newRow("good answer past the cap, no length")
            << 200 << false << 2 * cap << THttpReply::TFailure::TooLarge << 0;
    }
    void answersPastTheCap()
    {
        QFETCH(int, status);
        QFETCH(bool, announced);
        QFETCH(int, size);
        QFETCH(THttpReply::TFailure, failure);
        QFETCH(int, kept);
        const qint64 cap = 1000 * 1000;
        QByteArray body = "Disk full on db2\n";
        body += QByteArray(size - body.size(), '.');
        RawHttpServer server;
        server.answer = [&](const RawRequest&) {
            RawAnswer a = RawAnswer::Reply(status, body, "text/plain");
            if (!announced) {
                a.head =
                    "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: text/plain\r\n\r\n";
                a.then = RawAnswer::Close;
            }
            return a;
        };
        const qint64 before = THttpTransfer::ReceivedBodyBytes();
        const THttpReply reply = THttpTransfer::Run(get(server.url("/x"), 10000, cap));
        QCOMPARE(reply.Failure, failure);
        QCOMPARE(reply.Status, status);
        QCOMPARE(reply.Body.size(), kept);
        QCOMPARE(reply.Body, body.left(kept));
        QCOMPARE(reply.Truncated, failure == THttpReply::TFailure::None && size > cap);
        QVERIFY2(reply.Body.capacity() <= cap, qPrintable(QString::number(reply.Body.capacity())));
        // Read off the network: the cap and libcurl's one buffer at most; nothing of a good answer
        // announced past it.
        const qint64 read = THttpTransfer::ReceivedBodyBytes() - before;
        QVERIFY2(read <= std::min<qint64>(size, cap + 64 * 1024), qPrintable(QString::number(read)));
        if (status == 200 && announced) QCOMPARE(read, 0);
    }

    // A good answer that announces its length is read into one buffer of that length: grown by
    // doubling, a large reply touched about twice its size in fresh memory. Without a length it grows
    // as it comes, never past the cap.
    void goodAnswerTakesItsAnnouncedLength_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("size");
        const int cap = 4000 * 1000;
        QTest::newRow("announced") << true << 3000 * 1000;
        QTest::newRow("announced, the cap itself") << true << cap;
        QTest::newRow("announced, empty") << true << 0;
        QTest::newRow("no length") << false << 3000 * 1000;
    }
    void goodAnswerTakesItsAnnouncedLength()
    {
        QFETCH(bool, announced);
        QFETCH(int, size);
        const qint64 cap = 4000 * 1000;
        QByteArray body(size, '\0');
        for (int i = 0; i < size; ++i)
            body[i] = char('a' + i % 26);
        RawHttpServer server;
        server.answer = [&](const RawRequest&) {
            RawAnswer a = RawAnswer::Reply(200, body, "application/octet-stream");
            if (!announced) {
                a.head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
                a.then = RawAnswer::Close;
            }
            return a;
        };
        const THttpReply reply = THttpTransfer::Run(get(server.url("/x"), 10000, cap));
        QCOMPARE(reply.Failure, THttpReply::TFailure::None);
        QCOMPARE(reply.Body, body);
        if (announced)
            QCOMPARE(reply.Body.capacity(), qsizetype(size));
        else
            QVERIFY2(reply.Body.capacity() <= cap, qPrintable(QString::number(reply.Body.capacity())));
    }

    // libcurl would take a proxy from the environment; only the application's own setting counts.
    void proxyOnlyWhereTheApplicationSetsOne()
    {
        RawHttpServer proxy;
        RawHttpServer direct;
        struct Restore
        {
            ~Restore()
            {
                qunsetenv("http_proxy");
                QNetworkProxyFactory::setUseSystemConfiguration(true);
            }
        } restore;
        qputenv("http_proxy", proxy.url().toUtf8());
        QCOMPARE(THttpTransfer::Run(get(direct.url("/straight"))).Status, 200);
        QCOMPARE(direct.targets(), QList<QByteArray>{"/straight"});
        QVERIFY(proxy.requests.isEmpty());

        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        const THttpReply reply = THttpTransfer::Run(get(QStringLiteral("http://sms.invalid/via")));
        QCOMPARE(reply.Status, 200);
        QCOMPARE(proxy.targets(), QList<QByteArray>{"http://sms.invalid/via"});
        QCOMPARE(direct.requests.size(), 1);
    }

    void abortEndsTheTransfer()
    {
        RawHttpServer server;
        server.answer = [](const RawRequest&) { return RawAnswer::Never(); };
        THttpTransfer transfer(get(server.url("/x")));
        QSignalSpy finished(&transfer, &THttpTransfer::Finished);
        QTRY_COMPARE(server.requests.size(), 1);
        transfer.Abort();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(transfer.Reply().Failure, THttpReply::TFailure::Cancelled);
        QTRY_COMPARE(server.openConnections(), 0);

        // A transfer that goes before its reply is aborted as well, and never reports.
        bool reported = false;
        {
            THttpTransfer gone(get(server.url("/y")));
            connect(&gone, &THttpTransfer::Finished, this, [&] { reported = true; });
            QTRY_COMPARE(server.requests.size(), 2);
        }
        QTRY_COMPARE(server.openConnections(), 0);
        QTest::qWait(50);
        QVERIFY(!reported);
    }

    void serverReplyText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");

        QTest::newRow("plain text") << QByteArray("Disk full\r\nRow 2") << QByteArray("text/plain")
                                    << "Disk full\r\nRow 2";
        QTest::newRow("error page")
            << QByteArray("<!DOCTYPE html><html><head><title>502 Bad Gateway</title>"
                          "<style>body { color: red }</style><script>var a = 1;</script></head>"
                          "<body><h1>Bad &amp; gateway</h1>\n\n<p>nginx</p></body></html>")
            << QByteArray("text/html; charset=utf-8") << "Bad & gateway nginx";
        QTest::newRow("markup sent as JSON")
            << QByteArray("<p>Bad gateway</p>") << QByteArray("application/json") << "Bad gateway";
        QTest::newRow("long text") << QByteArray(500, 'a') << QByteArray() << QString(40, 'a') + "...";
        QTest::newRow("megabytes of markup") << "<html><body>" + QByteArray("<b>x</b>").repeated(1024 * 1024)
                                             << QByteArray("text/html") << QString(40, 'x') + "...";
        // Only the start is read: the rest of megabytes is never reduced, not even the text at its end.
        QTest::newRow("text past what is read")
            << "<html><body><p>Bad gateway</p>" + QByteArray(4 * 1024 * 1024, ' ') +
                   "<p>at the end</p></body></html>"
            << QByteArray("text/html") << "Bad gateway";
        QTest::newRow("cut before a surrogate pair")
            << QString(39, 'a').toUtf8() + QString::fromUtf8("😀 tail").toUtf8() << QByteArray()
            << QString(39, 'a') + "...";
    }

    void serverReplyText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(ServerReplyText(body, contentType, 40), text);
        // The sign-in meets server texts on a worker thread.
        QCOMPARE(QtConcurrent::run([&] { return ServerReplyText(body, contentType, 40); }).result(), text);
    }

    void withoutSecret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as written") << "key k-1 refused"
                                    << "k-1"
                                    << "key *** refused";
        QTest::newRow("as the query escaped it") << "GET /json?key=a%2Bb%2F%3D refused; a+b/= unknown"
                                                 << "a+b/="
                                                 << "GET /json?key=*** refused; *** unknown";
        QTest::newRow("no secret") << "nothing to hide"
                                   << ""
                                   << "nothing to hide";
    }

    void withoutSecret()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        QFETCH(QString, shown);
        QCOMPARE(WithoutSecret(text, secret), shown);
    }

    // A failed transfer names the service, its host and port (the scheme's own where the address
    // names none) and what went wrong; never the path or query, where a key may travel.
    void failureText_data()
    {
        using F = THttpReply::TFailure;
        QTest::addColumn<QString>("url");
        QTest::addColumn<THttpReply::TFailure>("failure");
        QTest::addColumn<bool>("answerStarted");
        QTest::addColumn<QString>("text");
        QTest::newRow("https without a port")
            << "https://maps.example.com/maps/api/x?key=s3cret" << F::Refused << false
            << "The map service maps.example.com:443 refused the connection";
        QTest::newRow("http without a port")
            << "http://maps.example.com/x?key=s3cret" << F::TimedOut << false
            << "The map service maps.example.com:80 did not answer within 2.5 s";
        QTest::newRow("answer begun")
            << "http://10.0.0.5:8080/x" << F::TimedOut << true
            << "The map service 10.0.0.5:8080 did not finish its answer within 2.5 s";
        QTest::newRow("IPv6 address")
            << "http://[fe80::1]:8080/x" << F::CutShort << true
            << "The map service [fe80::1]:8080 closed the connection before its answer "
               "was complete";
        QTest::newRow("not found: the host alone")
            << "https://maps.example.com/x?key=s3cret" << F::HostNotFound << false
            << "The map service maps.example.com was not found";
    }
    void failureText()
    {
        QFETCH(QString, url);
        QFETCH(THttpReply::TFailure, failure);
        QFETCH(bool, answerStarted);
        QFETCH(QString, text);
        THttpRequest request = get(url, 2500);
        THttpReply reply;
        reply.Failure = failure;
        reply.AnswerStarted = answerStarted;
        QCOMPARE(TransferFailureText(request, reply, QStringLiteral("map service")), text);
    }

    // Where no secure connection or no proxy could be had, that is what the text says.
    void secureAndProxyFailuresAreNamed()
    {
        // Answers in plain text before the client says anything: no TLS handshake comes of it.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket* s = plain.nextPendingConnection())
                s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        });
        THttpRequest secure = get(QStringLiteral("https://127.0.0.1:%1/x").arg(plain.serverPort()), 10000);
        THttpReply reply = THttpTransfer::Run(secure);
        QCOMPARE(reply.Failure, THttpReply::TFailure::Secure);
        QString text = TransferFailureText(secure, reply, QStringLiteral("server"));
        const QString start = QStringLiteral("The secure connection to the server 127.0.0.1:%1 could not be "
                                             "established: ")
                                  .arg(plain.serverPort());
        QVERIFY2(text.startsWith(start) && text.size() > start.size(), qPrintable(text));

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 nobody = closed.serverPort();
        closed.close();
        struct Restore
        {
            ~Restore() { QNetworkProxyFactory::setUseSystemConfiguration(true); }
        } restore;
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), nobody));
        const THttpRequest viaProxy = get(QStringLiteral("http://sms.invalid/x"), 10000);
        reply = THttpTransfer::Run(viaProxy);
        QCOMPARE(reply.Failure, THttpReply::TFailure::Proxy);
        QCOMPARE(TransferFailureText(viaProxy, reply, QStringLiteral("server")),
                 QStringLiteral("The proxy for the server sms.invalid:80 could not be used"));
    }

    // Last: the program's end closes the HTTP stack for good, so nothing may follow it here.
    void quittingEndsEveryRequest()
    {
        RawHttpServer server;
        server.answer = [](const RawRequest&) { return RawAnswer::Never(); };
        // One request waits on a worker (as the sign-in does), one on the main thread when the
        // application is told to quit.
        QFuture<THttpReply> worker =
            QtConcurrent::run([url = server.url("/worker")] { return THttpTransfer::Run(get(url)); });
        THttpReply onMain;
        QElapsedTimer clock;
        QTimer::singleShot(0, this, [&] {
            QTRY_COMPARE(server.requests.size(), 1);
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            clock.start();
            onMain = THttpTransfer::Run(get(server.url("/main")));
        });
        QCoreApplication::exec();
        // Ended by the quit, long before the requests' own time-out of 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 10000);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(onMain.Failure, THttpReply::TFailure::Cancelled);
        QCOMPARE(worker.result().Failure, THttpReply::TFailure::Cancelled);
        QTRY_COMPARE(server.openConnections(), 0);

        // From now on nothing goes out.
        const int asked = int(server.requests.size());
        QCOMPARE(THttpTransfer::Run(get(server.url("/after"))).Failure, THttpReply::TFailure::Cancelled);
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), asked);
    }
};

QTEST_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
