// The REST client of plain web services: the address it builds, what it does with every status, and
// its transport failures, against a scripted listener on 127.0.0.1.
#include "ScriptedHttp.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "net/RESTClient.h"

using Params = QList<QPair<QString, QString>>;

class TestRESTClient : public QObject
{
    Q_OBJECT

    // GET base + resource with URL segments and query parameters.
    static void get(TRESTClient& client, TRESTResponse& response, const QString& resource,
                    const Params& segments = {}, const Params& query = {})
    {
        // Segment parameters fill the {name} placeholders in the resource. The other parameters
        // are added without a kind, and the address rows show them ending up in the query.
        TRESTRequest request;
        request.SetClient(&client);
        request.SetResponse(&response);
        request.SetResource(resource);
        for (const auto& s : segments)
            request.AddParameter(s.first, s.second, TRESTRequestParameterKind::URLSegment);
        for (const auto& q : query)
            request.AddParameter(q.first, q.second);
        request.Execute();
    }

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<Params>("segments");
        QTest::addColumn<Params>("query");
        QTest::addColumn<QByteArray>("expected");
        // {PO} is the placeholder that the PO segment parameter replaces.
        const QString po = QStringLiteral("AP/GetPOID/{PO}");
        const QString b = QStringLiteral("http://127.0.0.1:8080");
        const Params id{{"ID", "CORROW-EMS-7731"}};
        QTest::newRow("plain") << b << po << Params{{"PO", "24117"}} << id
                               << QByteArray("http://127.0.0.1:8080/AP/GetPOID/24117?ID=CORROW-EMS-7731");
        // The base's trailing slash and the resource's leading slash meet as a single slash.
        QTest::newRow("base with a folder, slashes at the seam")
            << "https://erp.example/web/"
            << "/" + po << Params{{"PO", "1"}} << Params{}
            << QByteArray("https://erp.example/web/AP/GetPOID/1");
        // /, ?, = and # are escaped, so the value stays inside its one segment.
        QTest::newRow("a segment cannot add a segment, query or fragment")
            << b << po << Params{{"PO", "24/117?ID=X#y"}} << id
            << QByteArray("http://127.0.0.1:8080/AP/GetPOID/24%2F117%3FID%3DX%23y?ID=CORROW-EMS-7731");
        // "%" is itself escaped to %25, so text that is already escaped is sent as text and never
        // decoded. A space becomes %20.
        QTest::newRow("escapes stay text")
            << b << po << Params{{"PO", "24%2F117 a"}} << id
            << QByteArray("http://127.0.0.1:8080/AP/GetPOID/24%252F117%20a?ID=CORROW-EMS-7731");
        // Only a segment that is exactly "." or ".." is refused (see unusableAddressesRaise). Dots
        // inside a value pass through as they are.
        QTest::newRow("dots inside a segment are text")
            << b << po << Params{{"PO", "1.5..2"}} << id
            << QByteArray("http://127.0.0.1:8080/AP/GetPOID/1.5..2?ID=CORROW-EMS-7731");
        // &, = and + are escaped so they cannot split the value, and É is sent as its UTF-8 bytes,
        // %C3%89.
        QTest::newRow("query values are escaped")
            << b << po << Params{{"PO", "1"}} << Params{{"ID", "A&B=C+D É"}}
            << QByteArray("http://127.0.0.1:8080/AP/GetPOID/1?ID=A%26B%3DC%2BD%20%C3%89");
        // The resource path follows the base path /x. The base's own query comes before the
        // request's query, and the fragment is left out.
        QTest::newRow("base query kept, fragment dropped")
            << "http://h:1/x?k=v#frag" << po << Params{{"PO", "7"}} << id
            << QByteArray("http://h:1/x/AP/GetPOID/7?k=v&ID=CORROW-EMS-7731");
    }
    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, resource);
        QFETCH(Params, segments);
        QFETCH(Params, query);
        QFETCH(QByteArray, expected);
        TRESTClient client(base);
        TRESTRequest request;
        request.SetClient(&client);
        request.SetResource(resource);
        for (const auto& s : segments)
            request.AddParameter(s.first, s.second, TRESTRequestParameterKind::URLSegment);
        for (const auto& q : query)
            request.AddParameter(q.first, q.second);
        QCOMPARE(request.FullRequestURL().toEncoded(), expected);
    }

    void unusableAddressesRaise_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("segment"); // the value of {PO}
        const QString local = QStringLiteral("http://127.0.0.1:1");
        // Rows cover a missing or non-HTTP base, a base with no host, broken placeholders and dot
        // segments. Each one must raise before anything is sent.
        QTest::newRow("empty base") << ""
                                    << "AP/x"
                                    << "";
        QTest::newRow("file") << "file:///etc"
                              << "passwd"
                              << "";
        QTest::newRow("ftp") << "ftp://127.0.0.1/"
                             << "AP/x"
                             << "";
        QTest::newRow("no host") << "http:///AP"
                                 << "x"
                                 << "";
        // {ID} has no parameter: only PO is given.
        QTest::newRow("placeholder without its parameter") << local << "AP/{ID}"
                                                           << "1";
        QTest::newRow("open placeholder") << local << "AP/{PO"
                                          << "1";
        // ".." as a whole segment would climb one level, and "." would vanish. Both are refused.
        QTest::newRow("segment that would climb") << local << "AP/GetPOID/{PO}"
                                                  << "..";
        QTest::newRow("segment that would stay") << local << "AP/GetPOID/{PO}"
                                                 << ".";
    }
    void unusableAddressesRaise()
    {
        QFETCH(QString, base);
        QFETCH(QString, resource);
        QFETCH(QString, segment);
        TRESTClient client(base);
        TRESTResponse response;
        QVERIFY_THROWS_EXCEPTION(Exception, get(client, response, resource, {{"PO", segment}}));
    }

    void everyStatusIsAResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("redirect, not followed") << 302;
    }
    void everyStatusIsAResult()
    {
        QFETCH(int, status);
        ScriptedHttp web;
        // The Location header makes the 302 row a real redirect, which the client must not follow.
        web.answer(status, R"({"PO_ID":1})", "application/json",
                   {{"Location", (web.baseUrl() + "/elsewhere").toLatin1()}});
        TRESTClient client(web.baseUrl());
        TRESTResponse response;
        get(client, response, "AP/GetPOID/{PO}", {{"PO", "5"}}, {{"ID", "X"}});
        QCOMPARE(response.StatusCode(), status);
        QCOMPARE(response.RawBytes(), QByteArray(R"({"PO_ID":1})"));
        // A single request shows the redirect was not followed and no request was repeated.
        QCOMPARE(web.requests().size(), 1);
        const ScriptedHttp::Request r = web.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/AP/GetPOID/5?ID=X"));
        // A plain web request: none of the backend's headers.
        QVERIFY(!r.hasHeader("X-Embarcadero-Api-Version"));
        QVERIFY(!r.hasHeader("X-Embarcadero-Session-Token"));
    }

    // An error answer stays a result however large: its start up to the cap, the rest never read.
    void errorAnswerPastTheCapIsAResult()
    {
        ScriptedHttp web;
        // 5 MiB is far past the 1000-byte cap set below.
        const QByteArray text = "Disk full on db2: " + QByteArray(5 * 1024 * 1024, '.');
        web.answer(500, text, "text/plain");
        TRESTClient client(web.baseUrl());
        client.SetMaxReplySize(1000);
        TRESTResponse response;
        get(client, response, "AP/GetPOID/{PO}", {{"PO", "5"}});
        QCOMPARE(response.StatusCode(), 500);
        // Exactly the first 1000 bytes are kept, and the status is still returned rather than
        // raised.
        QCOMPARE(response.RawBytes(), text.left(1000));
    }

    void transportFailuresRaise()
    {
        TRESTResponse response;
        // Nothing listens on the closed port, so the connection is refused.
        TRESTClient refused(QStringLiteral("http://127.0.0.1:%1").arg(Fixture::ClosedPort()));
        try {
            get(refused, response, "AP");
            QFAIL("no error");
        } catch (const ENetHTTPClientException& e) {
            QVERIFY2(e.Message().contains("refused"), qPrintable(e.Message()));
        }

        ScriptedHttp quiet;
        quiet.stayQuiet();
        TRESTClient slow(quiet.baseUrl());
        // 300 ms appears in the message as "0.3 s".
        slow.SetTimeout(300);
        try {
            get(slow, response, "AP");
            QFAIL("no error");
        } catch (const ENetHTTPClientException& e) {
            QVERIFY2(e.Message().contains("did not answer within 0.3 s"), qPrintable(e.Message()));
        }

        ScriptedHttp big;
        // A 200 reply past the cap raises, unlike the error reply in
        // errorAnswerPastTheCapIsAResult.
        big.answer(200, QByteArray(5000, 'x'));
        TRESTClient limited(big.baseUrl());
        limited.SetMaxReplySize(1000);
        try {
            get(limited, response, "AP");
            QFAIL("no error");
        } catch (const ENetHTTPClientException& e) {
            QVERIFY2(e.Message().contains("larger than 1000 bytes"), qPrintable(e.Message()));
        }
        // The same response object went through all three failures, and none of them set a status.
        QCOMPARE(response.StatusCode(), 0); // never filled by a failure
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestRESTClient)
#include "tst_restclient.moc"
