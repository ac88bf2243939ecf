// The application-server client against the stand-in server running in-process.
#include "BoundTable.h"
#include "BrindleServer.h"
#include "Raised.h"
#include "RawHttpServer.h"
#include "SysUtils.h"
#include "data/FDMemTable.h"
#include "net/EMSClient.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>
#include <memory>

namespace {

// Base path the provider is given in init; prefixed with "/", it starts every request path the
// tests expect, for example "/RADServer11/EMSServer.dll/users/login" for the sign-in.
const QString BasePath = QStringLiteral("RADServer11/EMSServer.dll");
// Media type checked in the Accept header of dataset gets and the Content-Type of posted updates;
// failedPostKeepsChanges also has the server answer with it.
const QByteArray FireDAC("application/vnd.embarcadero.firedac+json");
// Photo bytes the server accepts, unlike the "GIF89a" bytes it rejects in
// serverRejectionKeepsChanges: a fixed head, 48 bytes of 0x22 and a fixed tail. The server reports
// BITMAP back as the upper-case hex of these bytes.
const QByteArray Jpeg = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFDB") +
                        QByteArray(48, '\x22') + QByteArray::fromHex("FFD9");

// The failure getFailures arranges for its second request. The data rows carry it as an int
// column, and the test turns it back into Fault before switching on it.
enum Fault { ContentType, EmptyBody, HttpError, Drop };

} // namespace

// Qt Test calls init before each test function and cleanup after it, so every test starts with its
// own server, data folder, provider, sign-in and client, and no session or parameter carries over
// between tests.
class TestEMSClient : public QObject
{
    Q_OBJECT

private:
    // Folder the server uses as its data folder; photosReachTheServerIntact looks in it for the
    // photo files the server writes.
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<BrindleServer> server;
    // The auth and the client are both given this provider's raw pointer in init, and the client
    // is also given the auth's; a change of host, port or time-out here therefore reaches both.
    std::unique_ptr<TEMSProvider> provider;
    std::unique_ptr<TBackendAuth> auth;
    std::unique_ptr<TEMSFireDACClient> client;

    // Only host and port change; base path, API version and time-out stay as init or the test left
    // them. A session token from one server is not known to another, so newHostAndPortTakeEffect
    // signs in again after moving.
    void pointAt(quint16 port)
    {
        provider->SetURLHost(QStringLiteral("127.0.0.1"));
        provider->SetURLPort(port);
    }

    // Authentication is switched to Session only after Login, and it has to be set again on each
    // sign-in, because Logout puts it back to Default (loginAndLogout). Without Session the
    // dataset requests carry no token header and the server answers 401 (sessionHeader).
    void signIn()
    {
        auth->SetUserName("demo");
        auth->SetPassword("demo");
        auth->Login();
        QVERIFY(auth->LoggedIn());
        auth->SetAuthentication(TBackendAuthentication::Session);
    }

    // Client on `bound` asking for one sales order.
    void lookUpSalesOrder(BoundTable& bound, int soNo)
    {
        // Parameters pile up on the client across calls. Adding a name that is already there
        // replaces its value in place: after a look-up of 10452, getFailures adds SO_NO=10453 and
        // only the new value is sent.
        client->SetSchemaAdapter(&bound.schema);
        client->SetResource("Capture/SO");
        client->AddParameter("Database", "CR_CORROW");
        client->AddParameter("SO_NO", QString::number(soNo));
        // Sends the GET for resource and parameters and fills the tables bound to the schema
        // adapter from the reply.
        client->GetData();
    }

    // An attachment table declared by field definitions, as the capture module declares it.
    static void declareAttachments(TFDMemTable& t)
    {
        // Field definitions have to be complete before Open, because Open builds the dataset from
        // them. REC_TYPE holds up to 5 characters and DESCRIPTION up to 100.
        t.FieldDefs().Add("USER_LOGIN_ID", ftInteger);
        t.FieldDefs().Add("REC_TYPE", ftString, 5);
        t.FieldDefs().Add("LATITUDE", ftFloat);
        t.FieldDefs().Add("LONGITUDE", ftFloat);
        t.FieldDefs().Add("DOCUMENT_ID", ftInteger);
        t.FieldDefs().Add("BITMAP", ftBlob);
        t.FieldDefs().Add("Modified", ftBoolean);
        t.FieldDefs().Add("DESCRIPTION", ftString, 100);
        t.FieldDefs().Add("TRUSS_INSPECTION_STATUS", ftBoolean);
        // The table must be open before addPhoto can Append to it.
        t.Open();
    }

    // Each call posts one new row, and so one pending change. ChangeCount is 1 after one photo and
    // falls to 0 only once the server has taken the rows.
    static void addPhoto(TFDMemTable& t, const QByteArray& bytes)
    {
        t.Append();
        t.FieldByName("REC_TYPE").SetAsString("S-");
        t.FieldByName("DOCUMENT_ID").SetAsInteger(10452);
        t.FieldByName("LATITUDE").SetAsFloat(43.46852);
        t.FieldByName("LONGITUDE").SetAsFloat(-80.47233);
        t.FieldByName("USER_LOGIN_ID").SetAsInteger(101);
        t.FieldByName("Modified").SetAsBoolean(true);
        // Non-ASCII text with an ampersand, read back from the server's record to check that text
        // survives the posted document.
        t.FieldByName("DESCRIPTION").SetAsString(QString::fromUtf8("Façade & porch"));
        t.FieldByName("BITMAP").SetAsBytes(bytes);
        t.Post();
    }

private Q_SLOTS:
    void init()
    {
        // A new temporary folder for each test keeps photo files from one test out of another's
        // count.
        dataDir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<BrindleServer>();
        server->setDataFolder(dataDir->path());
        // Port 0 lets the system choose a free port; server->port() then reads the chosen one for
        // pointAt.
        QVERIFY(server->listen(0));
        // The provider is created before the auth and the client, since both are handed its
        // pointer.
        provider = std::make_unique<TEMSProvider>();
        provider->SetURLBasePath(BasePath);
        provider->SetApiVersion("1");
        pointAt(server->port());
        auth = std::make_unique<TBackendAuth>();
        auth->SetProvider(provider.get());
        client = std::make_unique<TEMSFireDACClient>();
        client->SetProvider(provider.get());
        client->SetAuth(auth.get());
    }

    // The order matters. Client and auth hold the provider's pointer, and the client holds the
    // auth's, so they go first and no object outlives one it points at. The server goes before its
    // data folder is removed.
    void cleanup()
    {
        client.reset();
        auth.reset();
        provider.reset();
        server.reset();
        dataDir.reset();
    }

    // Checks the login request itself: a POST with a JSON body, the API version header and no
    // session header. The server's session list must then hold exactly the client's token.
    void loginAndLogout()
    {
        signIn();
        QCOMPARE(server->sessionTokens(), QStringList{auth->LoggedInToken()});
        const RecordedRequest in = server->lastRequest();
        QCOMPARE(in.method, QByteArray("POST"));
        QCOMPARE(in.path, "/" + BasePath + "/users/login");
        QCOMPARE(in.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(in.header("X-Embarcadero-Api-Version"), QByteArray("1"));
        QVERIFY(!in.hasHeader("X-Embarcadero-Session-Token"));
        const QJsonObject body = QJsonDocument::fromJson(in.body).object();
        QCOMPARE(body.value("username").toString(), QStringLiteral("demo"));
        QCOMPARE(body.value("password").toString(), QStringLiteral("demo"));

        // Kept here because after Logout LoggedInToken is empty, yet the logout request must still
        // have carried this token.
        const QString token = auth->LoggedInToken();
        auth->Logout();
        QVERIFY(!auth->LoggedIn());
        QVERIFY(auth->LoggedInToken().isEmpty());
        QCOMPARE(auth->Authentication(), TBackendAuthentication::Default);
        // One logout call reached the server, and its session list is empty again.
        QCOMPARE(server->logoutCount(), 1);
        QVERIFY(server->sessionTokens().isEmpty());
        const RecordedRequest out = server->lastRequest();
        QCOMPARE(out.path, "/" + BasePath + "/users/logout");
        QCOMPARE(out.header("X-Embarcadero-Session-Token"), token.toUtf8());
        QCOMPARE(out.header("X-Embarcadero-Api-Version"), QByteArray("1"));
    }

    // An empty message means Login must return without throwing, and still leave the auth signed
    // out.
    void refusedLogin_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status"); // 0: the server is not asked to fail
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message"); // empty: no exception

        // Status 0: the server refuses the wrong password by itself, with no fault arranged.
        QTest::newRow("wrong password") << "nope" << 0 << QByteArray() << "Invalid username or password";
        // Without a "description" the message is taken from "error"; a body that is not JSON
        // becomes the message as it stands.
        QTest::newRow("server error with error only")
            << "demo" << 500 << QByteArray(R"({"error":"Internal Server Error"})") << "Internal Server Error";
        QTest::newRow("server error without JSON")
            << "demo" << 503 << QByteArray("Down for maintenance") << "Down for maintenance";
        // An answer with status 200 but no token raises nothing, and it must not leave a session
        // behind.
        QTest::newRow("accepted without a token")
            << "demo" << 200 << QByteArray(R"({"username":"demo"})") << "";
    }

    void refusedLogin()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        // The earlier session is opened first, so the checks at the end show that a refused or
        // token-less sign-in also clears it.
        signIn(); // an earlier session must not survive a failed sign-in
        // failNext shapes only the next reply, here the Login below.
        if (status) server->failNext(status, reply);
        auth->SetPassword(password);
        if (message.isEmpty())
            auth->Login();
        else
            QCOMPARE(raised<EEMSHTTPError>([&] { auth->Login(); }), message);
        QVERIFY(!auth->LoggedIn());
        QVERIFY(auth->LoggedInToken().isEmpty());
    }

    // A 200 answer whose body is not a JSON object raises a plain Exception, not an HTTP error,
    // since the status itself was fine.
    void loginAnswerThatIsNoJsonObject()
    {
        signIn();
        server->failNext(200, "<html>Welcome</html>", "text/html");
        QCOMPARE(raised<Exception>([&] { auth->Login(); }),
                 QStringLiteral("The server's sign-in answer is not a JSON object"));
        QVERIFY(!auth->LoggedIn());
    }

    // The rejection for a wrong password carries status 401 in Code(), which callers can use to
    // tell a refusal from other failures.
    void refusedLoginCarriesStatus()
    {
        auth->SetUserName("demo");
        auth->SetPassword("wrong");
        try {
            auth->Login();
            QFAIL("no exception");
        } catch (const EEMSHTTPError& e) {
            QCOMPARE(e.Code(), 401);
        }
    }

    void failedLogoutStillDropsSession_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("HTTP error") << false;
        QTest::newRow("connection dropped") << true;
    }

    // Whether the logout fails with an HTTP error or with a dropped connection, the local session
    // is dropped and authentication returns to Default. The error still reaches the caller.
    void failedLogoutStillDropsSession()
    {
        QFETCH(bool, drop);
        signIn();
        if (drop) {
            server->dropNext();
            QVERIFY(
                raised<ENetHTTPClientException>([&] { auth->Logout(); }).contains("closed the connection"));
        } else {
            // With a "description" present, it becomes the message rather than "error".
            server->failNext(500,
                             R"({"error":"Internal Server Error","description":"Session store offline"})");
            QCOMPARE(raised<EEMSHTTPError>([&] { auth->Logout(); }), QStringLiteral("Session store offline"));
        }
        QVERIFY(!auth->LoggedIn());
        QCOMPARE(auth->Authentication(), TBackendAuthentication::Default);
        // Removes any fault still pending so that the look-up below gets a normal answer.
        server->clearFaults();

        // Later requests go without the dropped token.
        BoundTable bound("qrySOInfo");
        // Without a token the server refuses the dataset request, and its message names the
        // session.
        QVERIFY(raised<EEMSHTTPError>([&] { lookUpSalesOrder(bound, 10452); }).contains("session"));
        QVERIFY(!server->lastRequest().hasHeader("X-Embarcadero-Session-Token"));
    }

    // The token header is expected only when all three hold: signed in, Session authentication,
    // and a client that has the auth. Each other row breaks exactly one of them.
    void sessionHeader_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<int>("authentication");
        QTest::addColumn<bool>("withAuth");
        QTest::addColumn<bool>("sent");

        QTest::newRow("session with token") << true << int(TBackendAuthentication::Session) << true << true;
        QTest::newRow("default authentication")
            << true << int(TBackendAuthentication::Default) << true << false;
        QTest::newRow("session without token")
            << false << int(TBackendAuthentication::Session) << true << false;
        QTest::newRow("client without authentication")
            << true << int(TBackendAuthentication::Session) << false << false;
    }

    void sessionHeader()
    {
        QFETCH(bool, login);
        QFETCH(int, authentication);
        QFETCH(bool, withAuth);
        QFETCH(bool, sent);
        if (login) signIn();
        // Set after signIn so that it overrides the Session that signIn chose.
        auth->SetAuthentication(TBackendAuthentication(authentication));
        // With no auth the client has no token to send, even though the auth is signed in.
        if (!withAuth) client->SetAuth(nullptr);
        BoundTable bound("qrySOInfo");
        // When no token goes out, the server answers 401 and the handler checks that code. When a
        // token goes out, there is no exception and the table gets its one row.
        try {
            lookUpSalesOrder(bound, 10452);
        } catch (const EEMSHTTPError& e) {
            QCOMPARE(e.Code(), 401); // the server wants the session
        }
        const RecordedRequest get = server->lastRequest();
        QCOMPARE(get.header("X-Embarcadero-Api-Version"), QByteArray("1"));
        QCOMPARE(get.header("Accept"), FireDAC);
        QCOMPARE(get.hasHeader("X-Embarcadero-Session-Token"), sent);
        if (sent) {
            QCOMPARE(get.header("X-Embarcadero-Session-Token"), auth->LoggedInToken().toUtf8());
            QCOMPARE(bound.table.RecordCount(), 1);
        }
    }

    // Traces how parameters carry over. After the sales-order look-up the client holds
    // Database=CR_CORROW and SO_NO=10452. Adding Database=CORROW_RESTORE replaces that value where
    // it stands, and WO_NO is appended, giving "Database=CORROW_RESTORE&SO_NO=10452&WO_NO=3002".
    void parametersKeptByName()
    {
        signIn();
        BoundTable so("qrySOInfo");
        lookUpSalesOrder(so, 10452);
        QCOMPARE(so.table.FieldByName("SHIP_TO_CITY").AsString(), QStringLiteral("Kitchener"));

        // A work-order look-up through the same client: the sales-order key travels along.
        BoundTable wo("qryWOInfo");
        client->SetSchemaAdapter(&wo.schema);
        client->SetResource("Capture/WO");
        client->AddParameter("Database", "CORROW_RESTORE");
        client->AddParameter("WO_NO", "3002");
        client->GetData();
        QCOMPARE(server->lastRequest().rawQuery,
                 QByteArray("Database=CORROW_RESTORE&SO_NO=10452&WO_NO=3002"));
        // This reply leaves 0 in SO_NO, while work order 3001 below gives 10471; the two values
        // tell the two replies apart.
        QCOMPARE(wo.table.FieldByName("SO_NO").AsInteger(), 0);
        const QList<QPair<QString, QString>> expected{
            {"Database", "CORROW_RESTORE"}, {"SO_NO", "10452"}, {"WO_NO", "3002"}};
        QCOMPARE(client->Parameters(), expected);

        client->ClearParameters();
        QVERIFY(client->Parameters().isEmpty());
        // With parameters cleared, the query written into the resource is sent as it stands, and
        // the path carries only "Capture/WO".
        client->SetResource("Capture/WO?Database=CR_CORROW&WO_NO=3001");
        client->GetData();
        QCOMPARE(server->lastRequest().path, "/" + BasePath + "/Capture/WO");
        QCOMPARE(server->lastRequest().rawQuery, QByteArray("Database=CR_CORROW&WO_NO=3001"));
        QCOMPARE(wo.table.FieldByName("SO_NO").AsInteger(), 10471);
    }

    // The units' gets: one client fills two tables of one schema in turn, as the job look-ups do, and
    // each request carries its own parameters and nothing an earlier one left on the client.
    void getIntoSendsOnlyItsOwnParameters()
    {
        signIn();
        // Passed as owner of both tables, with the adapters the helper creates for them.
        QObject owner;
        TFDSchemaAdapter schema;
        // Filled by NewAdaptedTable through its reference arguments and used for every later call.
        TFDTableAdapter *soAdapter = nullptr, *woAdapter = nullptr;
        TFDMemTable* so = NewAdaptedTable(&owner, "so", &schema, soAdapter, "soAdapter", "FDMTSoHdr");
        TFDMemTable* wo = NewAdaptedTable(&owner, "wo", &schema, woAdapter, "woAdapter", "FDMTWOHdr");
        client->SetSchemaAdapter(&schema);
        // A leftover parameter that no GetInto request may carry; the exact raw queries below show
        // that it was dropped.
        client->AddParameter("NOTE", "left by another request");

        // GetInto sets resource and parameters, sends, and fills only the given table.
        GetInto(so, soAdapter, "qrySOInfo", client.get(), "Capture/SO",
                {{"Database", "CR_CORROW"}, {"SO_NO", "10452"}});
        QCOMPARE(server->lastRequest().path, "/" + BasePath + "/Capture/SO");
        QCOMPARE(server->lastRequest().rawQuery, QByteArray("Database=CR_CORROW&SO_NO=10452"));
        QCOMPARE(so->FieldByName("SHIP_TO_CITY").AsString(), QStringLiteral("Kitchener"));

        GetInto(wo, woAdapter, "qryWOInfo", client.get(), "Capture/WO",
                {{"Database", "CR_CORROW"}, {"WO_NO", "3001"}});
        QCOMPARE(server->lastRequest().path, "/" + BasePath + "/Capture/WO");
        QCOMPARE(server->lastRequest().rawQuery, QByteArray("Database=CR_CORROW&WO_NO=3001"));
        QCOMPARE(wo->FieldByName("SO_NO").AsInteger(), 10471);
        // The other table keeps its rows: the reply names only the work order's dataset.
        QCOMPARE(so->FieldByName("SO_NO").AsInteger(), 10452);

        // Readied but not sent: the caller fetches the reply itself.
        const int sent = server->requests().size();
        // PrepareGet leaves the client ready, with the resource and exactly these parameters, but
        // sends nothing: the server's request count stays the same.
        PrepareGet(soAdapter, "qrySOInfo", client.get(), "Capture/SO",
                   {{"Database", "CR_CORROW"}, {"SO_NO", "10453"}});
        QCOMPARE(server->requests().size(), sent);
        const QList<QPair<QString, QString>> expected{{"Database", "CR_CORROW"}, {"SO_NO", "10453"}};
        QCOMPARE(client->Parameters(), expected);
        QCOMPARE(client->Resource(), QStringLiteral("Capture/SO"));
    }

    // Values with characters that mean something in a query string, or that have to be
    // percent-encoded, such as '&', '=', '+', '#', '%', '?' and non-ASCII.
    void valuesArriveIntact_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ampersand and equals") << "a&b=c";
        QTest::newRow("plus") << "x+y";
        QTest::newRow("blank, hash and percent") << "50% #1 ?";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Ünïcødé ✓ 東京");
        QTest::newRow("slash and semicolon") << "a/b;c";
    }

    void valuesArriveIntact()
    {
        QFETCH(QString, value);
        signIn();
        BoundTable bound("qrySOInfo");
        // Added before lookUpSalesOrder; the parameters that lookUpSalesOrder adds leave it in
        // place.
        client->AddParameter("NOTE", value);
        lookUpSalesOrder(bound, 10452);
        QCOMPARE(server->lastRequest().queryValue("NOTE"), value);
        QCOMPARE(server->lastRequest().queryValue("SO_NO"), QStringLiteral("10452"));

        // The same through the query string of a resource.
        client->ClearParameters();
        // Here the test encodes the value itself. Getting the same value back checks that the
        // client sends the encoded resource as given and does not encode it a second time.
        client->SetResource("Capture/SO?Database=CR_CORROW&SO_NO=10452&NOTE=" +
                            QUrl::toPercentEncoding(value));
        client->GetData();
        QCOMPARE(server->lastRequest().queryValue("NOTE"), value);
    }

    // A second server checks that host and port are read for each request, not fixed once at the
    // start.
    void newHostAndPortTakeEffect()
    {
        BrindleServer other;
        QVERIFY(other.listen(0));
        signIn();
        BoundTable bound("qrySOInfo");
        lookUpSalesOrder(bound, 10452);
        const int before = server->requests().size();

        pointAt(other.port());
        signIn();
        lookUpSalesOrder(bound, 10453);
        // After the move, the first server sees nothing more, and the other sees exactly two
        // requests: the sign-in and the look-up.
        QCOMPARE(server->requests().size(), before);
        QCOMPARE(other.requests().size(), 2);
        QCOMPARE(other.lastRequest().queryValue("SO_NO"), QStringLiteral("10453"));
        QCOMPARE(bound.table.FieldByName("SO_ID").AsInteger(), 5002);
    }

    // The payload is a content type for ContentType rows and a reply body for HttpError rows.
    // Status is 0 where no HTTP error is expected.
    void getFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("payload"); // content type or reply body
        QTest::addColumn<QString>("message");

        QTest::newRow("JSON instead of a dataset") << int(ContentType) << 0 << QByteArray("application/json")
                                                   << "Unexpected content type: application/json";
        QTest::newRow("HTML page") << int(ContentType) << 0 << QByteArray("text/html; charset=utf-8")
                                   << "Unexpected content type: text/html; charset=utf-8";
        QTest::newRow("empty body") << int(EmptyBody) << 0 << QByteArray() << "Response has no content";
        QTest::newRow("error with description")
            << int(HttpError) << 404 << QByteArray(R"({"error":"Not Found","description":"No order 10452"})")
            << "No order 10452";
        QTest::newRow("error without description")
            << int(HttpError) << 500 << QByteArray(R"({"error":"Internal Server Error"})")
            << "Internal Server Error";
        // Markup is reduced to its text, and a long text is cut: the user reads a few lines.
        QTest::newRow("error page") << int(HttpError) << 502 << QByteArray("<html>Bad gateway</html>")
                                    << "Bad gateway";
        // A 5 MiB description is cut to its first 300 characters followed by "...".
        QTest::newRow("error of megabytes")
            << int(HttpError) << 500 << "{\"description\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}"
            << QString(300, 'x') + "...";
        // With an empty body the message comes from the status itself: 302 gives "Found".
        QTest::newRow("redirect") << int(HttpError) << 302 << QByteArray() << "Found";
        // %1 is filled in with the server's port inside getFailures.
        QTest::newRow("dropped connection")
            << int(Drop) << 0 << QByteArray()
            << "The server 127.0.0.1:%1 closed the connection before it answered";
    }

    void getFailures()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, payload);
        QFETCH(QString, message);
        signIn();
        BoundTable bound("qrySOInfo");
        // A first, successful look-up fills the table with order 10452, so the test can check that
        // the failed second request leaves it as it was.
        lookUpSalesOrder(bound, 10452);

        switch (Fault(fault)) {
        case ContentType:
            server->nextContentType(payload);
            break;
        case EmptyBody:
            server->nextEmptyBody();
            break;
        case HttpError:
            server->failNext(status, payload);
            break;
        case Drop:
            server->dropNext();
            message = message.arg(server->port());
            break;
        }
        // Replaces SO_NO; the second request asks for 10453.
        client->AddParameter("SO_NO", "10453");
        QString text;
        try {
            client->GetData();
            // Reached only when nothing was thrown; this text cannot match any expected message,
            // so the check below fails.
            text = "<nothing raised>";
        } catch (const EEMSHTTPError& e) {
            // Only HttpError rows carry a non-zero status, so an HTTP error raised for any other
            // fault fails here.
            QCOMPARE(e.Code(), status);
            text = e.Message();
        } catch (const ENetHTTPClientException& e) {
            QCOMPARE(Fault(fault), Drop);
            text = e.Message();
        } catch (const Exception& e) {
            QVERIFY(Fault(fault) == ContentType || Fault(fault) == EmptyBody);
            text = e.Message();
        }
        QCOMPARE(text, message);
        // The table keeps what it held.
        QCOMPARE(bound.table.RecordCount(), 1);
        QCOMPARE(bound.table.FieldByName("SO_NO").AsInteger(), 10452);
    }

    void contentTypeWithCharsetIsAccepted()
    {
        signIn();
        BoundTable bound("qrySOInfo");
        // The media type is matched without regard to case, spaces or a charset parameter after
        // ';'.
        server->nextContentType("Application/VND.Embarcadero.FireDAC+JSON ; charset=utf-8");
        lookUpSalesOrder(bound, 10453);
        QCOMPARE(bound.table.FieldByName("SO_ID").AsInteger(), 5002);
    }

    // A port is bound and closed at once, so nothing listens on it and the connection is refused
    // right away rather than timing out.
    void refusedConnection()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        pointAt(port);
        auth->SetUserName("demo");
        auth->SetPassword("demo");
        QCOMPARE(raised<ENetHTTPClientException>([&] { auth->Login(); }),
                 QStringLiteral("The server 127.0.0.1:%1 refused the connection").arg(port));
    }

    // The server lives on its own thread so that its delay does not block the event loop the
    // client waits in.
    void slowServerTimesOut()
    {
        // A server of its own thread, so that it is really slow while the client waits.
        QThread thread;
        // Made on the heap so that it can be deleted only after its thread has stopped.
        auto* slow = new BrindleServer;
        slow->delayNext(60000); // far past the client's time-out; quitting the thread ends it
        slow->moveToThread(&thread);
        thread.start();
        bool listening = false;
        // BlockingQueuedConnection runs listen on the server's thread and waits for its result,
        // which is needed before the port can be read.
        QMetaObject::invokeMethod(slow, "listen", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, listening),
                                  Q_ARG(quint16, 0));
        QVERIFY(listening);
        pointAt(slow->port());
        // 200 ms shows up in the message as "0.2 s".
        provider->SetTimeout(200);
        auth->SetUserName("demo");
        auth->SetPassword("demo");

        QElapsedTimer clock;
        clock.start();
        const QString text = raised<ENetHTTPClientException>([&] { auth->Login(); });
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(text,
                 QStringLiteral("The server 127.0.0.1:%1 did not answer within 0.2 s").arg(slow->port()));
        // The time-out fired, and not the server's answer: long before the server would have answered.
        QVERIFY2(elapsed >= 180 && elapsed < 20000, qPrintable(QString::number(elapsed)));
        QVERIFY(!auth->LoggedIn());

        // Quitting the thread also ends the server's wait; the server goes once its thread has stopped.
        thread.quit();
        QVERIFY(thread.wait(10000));
        // The object belongs to the stopped thread, so it is deleted only after wait has returned.
        delete slow;
    }

    // Each row stops the reply a different way: a body with no end and no length stops at the 1 MB
    // cap; an announced length of 628031488 bytes is 598.9375 MiB, shown as "598.9 MB", and is
    // refused up front; a trickle runs into the 0.3 s limit for the whole answer.
    void hostileReplyIsStopped_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::addColumn<QByteArray>("announced"); // the reply's Content-Length, if any
        QTest::addColumn<QString>("message");
        QTest::newRow("endless")
            << true << QByteArray()
            << "The answer of the server 127.0.0.1:%1 is larger than 1 MB; it was stopped";
        QTest::newRow("announced too large") << true << QByteArray("628031488")
                                             << "The answer of the server 127.0.0.1:%1 is 598.9 MB, larger "
                                                "than 1 MB, the limit; it was stopped";
        QTest::newRow("trickling") << false << QByteArray()
                                   << "The server 127.0.0.1:%1 did not finish its answer within 0.3 s";
    }

    void hostileReplyIsStopped()
    {
        QFETCH(bool, endless);
        QFETCH(QByteArray, announced);
        QFETCH(QString, message);
        signIn();
        BoundTable bound("qrySOInfo");
        lookUpSalesOrder(bound, 10452);

        RawHttpServer hostile;
        hostile.answer = [endless, announced](const RawRequest&) {
            // When a length is announced, the endless flag plays no part.
            if (!announced.isEmpty()) return RawAnswer::EndlessBody("Content-Length: " + announced + "\r\n");
            return endless ? RawAnswer::EndlessBody() : RawAnswer::TrickleBody();
        };
        pointAt(hostile.port());
        provider->SetTimeout(300);
        provider->SetMaxReplySize(1024 * 1024);
        // The message states the port of the server that misbehaved.
        QCOMPARE(raised<ENetHTTPClientException>([&] { client->GetData(); }), message.arg(hostile.port()));
        // Waits up to 10 s for the server to see the client close its connections, so a stopped
        // reply leaves no connection open.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.openConnections(), 0, 10000);
        QCOMPARE(bound.table.FieldByName("SO_NO").AsInteger(), 10452);
    }

    // An error answer is the server's, however far past the cap its text runs: the start is read, the
    // rest never is.
    void errorAnswerPastTheCapIsTheServers()
    {
        signIn();
        BoundTable bound("qrySOInfo");
        lookUpSalesOrder(bound, 10452);
        RawHttpServer hostile;
        const QByteArray text = "Disk full on db2: " + QByteArray(5 * 1024 * 1024, '.');
        hostile.answer = [&](const RawRequest&) { return RawAnswer::Reply(500, text, "text/plain"); };
        pointAt(hostile.port());
        provider->SetMaxReplySize(1024 * 1024);
        try {
            client->GetData();
            QFAIL("nothing raised");
        } catch (const EEMSHTTPError& e) {
            QCOMPARE(e.Code(), 500);
            QCOMPARE(e.Message(), "Disk full on db2: " + QString(300 - 18, '.') + "...");
        }
        QCOMPARE(bound.table.FieldByName("SO_NO").AsInteger(), 10452);
    }

    // Defaults are a 30 000 ms time-out and a 256 MiB reply cap, and a provider that was never
    // configured reports API version "1".
    void timeoutDefault()
    {
        QCOMPARE(provider->Timeout(), 30000);
        QCOMPARE(provider->MaxReplySize(), qint64(256) * 1024 * 1024);
        QCOMPARE(TEMSProvider().ApiVersion(), QStringLiteral("1"));
        // Given with a whole set too, none is the default.
        TEMSProviderSettings none = provider->Settings();
        // A time-out of 0 and a cap of -1, given through SetSettings, fall back to the defaults
        // above.
        none.Timeout = 0;
        none.MaxReplySize = -1;
        provider->SetSettings(none);
        QCOMPARE(provider->Timeout(), 30000);
        QCOMPARE(provider->MaxReplySize(), qint64(256) * 1024 * 1024);
    }

    // Fetches the sign-in row, edits it and posts the change. A reply with no errors commits the
    // change, so ChangeCount goes from 1 to 0.
    void postCommitsOnEmptyReply()
    {
        signIn();
        BoundTable security("qrySecurity");
        client->SetSchemaAdapter(&security.schema);
        client->SetResource("Security/Login");
        client->AddParameter("Database", "CR_CORROW");
        client->AddParameter("USERNAME", "demo");
        client->AddParameter("PASSWORD", "demo");
        client->GetData();
        QCOMPARE(security.table.FieldByName("USER_LOGIN_ID").AsInteger(), 101);

        security.table.Edit();
        security.table.FieldByName("AppVersion").SetAsString("1.0.0");
        security.table.FieldByName("MobileDeviceType").SetAsInteger(1);
        security.table.FieldByName("MobileDeviceName").SetAsString(QString::fromUtf8("Zoë's iPad"));
        security.table.FieldByName("MobileDeviceID").SetAsString("0F1E-2D3C");
        security.table.Post();
        QCOMPARE(security.table.ChangeCount(), 1);

        client->SetResource("Security/PostLogin?Database=CR_CORROW");
        // Without this, USERNAME and PASSWORD from the fetch above would travel with the post as
        // well.
        client->ClearParameters();
        client->PostUpdates();
        QCOMPARE(security.table.ChangeCount(), 0);

        const RecordedRequest post = server->lastRequest();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.rawQuery, QByteArray("Database=CR_CORROW")); // the sign-in's keys were cleared
        QCOMPARE(post.header("Content-Type"), FireDAC);
        QCOMPARE(post.header("X-Embarcadero-Session-Token"), auth->LoggedInToken().toUtf8());
        // The server records each row it accepted: RowState, the original values and the current
        // values.
        const QJsonArray rows = server->receivedRows("Security/PostLogin");
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.at(0).toObject();
        QCOMPARE(row.value("RowState").toString(), QStringLiteral("Modified"));
        QCOMPARE(row.value("Original").toObject().value("USER_LOGIN_ID").toInt(), 101);
        QCOMPARE(row.value("Current").toObject().value("MobileDeviceName").toString(),
                 QString::fromUtf8("Zoë's iPad"));
    }

    // Two photos go out in one post. The server records both and saves one .jpg file each under
    // the database folder named in the resource query.
    void photosReachTheServerIntact()
    {
        signIn();
        BoundTable pictures("FDMTAttachments");
        declareAttachments(pictures.table);
        addPhoto(pictures.table, Jpeg);
        addPhoto(pictures.table, Jpeg + QByteArray(1000, '\x7F'));
        client->SetSchemaAdapter(&pictures.schema);
        client->SetResource("Capture/PostAttachments?Database=CR_PALMORA");
        client->PostUpdates();
        QCOMPARE(pictures.table.ChangeCount(), 0);

        const QJsonArray rows = server->receivedRows("Capture/PostAttachments");
        QCOMPARE(rows.size(), 2);
        const QJsonObject first = rows.at(0).toObject().value("Current").toObject();
        QCOMPARE(first.value("DESCRIPTION").toString(), QString::fromUtf8("Façade & porch"));
        QCOMPARE(first.value("DOCUMENT_ID").toInt(), 10452);
        QCOMPARE(first.value("Modified").toBool(), true);
        // The blob arrives as the upper-case hex of its bytes.
        QCOMPARE(first.value("BITMAP").toString(), QString::fromLatin1(Jpeg.toHex().toUpper()));
        QStringList photos;
        QDirIterator it(dataDir->filePath("CR_PALMORA/photos"), {"*.jpg"}, QDir::Files);
        while (it.hasNext())
            photos << it.next();
        QCOMPARE(photos.size(), 2);
    }

    // A 200 reply of the dataset type whose body is not empty counts as a list of errors. The body
    // is appended after "Unexpected errors applying updates:\r\n", and a body of white space alone
    // is not treated as empty.
    void failedPostKeepsChanges_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");

        QTest::newRow("server reports errors")
            << 200 << FireDAC << QByteArray("Row 1: DOCUMENT_ID unknown")
            << "Unexpected errors applying updates:\r\nRow 1: DOCUMENT_ID unknown";
        QTest::newRow("reply of another type") << 200 << QByteArray("text/html") << QByteArray("<p>oops</p>")
                                               << "Unexpected content type: text/html";
        QTest::newRow("white space only")
            << 200 << FireDAC << QByteArray(" \r\n") << "Unexpected errors applying updates:\r\n \r\n";
        QTest::newRow("HTTP error") << 500 << QByteArray("application/json")
                                    << QByteArray(
                                           R"({"error":"Internal Server Error","description":"Disk full"})")
                                    << "Disk full";
    }

    void failedPostKeepsChanges()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        signIn();
        BoundTable pictures("FDMTAttachments");
        declareAttachments(pictures.table);
        addPhoto(pictures.table, Jpeg);
        client->SetSchemaAdapter(&pictures.schema);
        client->SetResource("Capture/PostAttachments?Database=CR_CORROW");
        // The third argument sets the reply's content type.
        server->failNext(status, reply, contentType);
        QString text;
        try {
            client->PostUpdates();
        } catch (const Exception& e) {
            text = e.Message();
        }
        QCOMPARE(text, message);
        QCOMPARE(pictures.table.ChangeCount(), 1);

        // Sent again, the same changes are accepted and committed.
        client->PostUpdates();
        QCOMPARE(pictures.table.ChangeCount(), 0);
        QCOMPARE(server->receivedRows("Capture/PostAttachments").size(), 1);
    }

    // The server refuses the row because its BITMAP does not hold a JPEG image. The message names
    // the row, nothing is recorded, and the change stays pending.
    void serverRejectionKeepsChanges()
    {
        signIn();
        BoundTable pictures("FDMTAttachments");
        declareAttachments(pictures.table);
        addPhoto(pictures.table, QByteArray("GIF89a not a photo"));
        client->SetSchemaAdapter(&pictures.schema);
        client->SetResource("Capture/PostAttachments?Database=CR_CORROW");
        QCOMPARE(raised<Exception>([&] { client->PostUpdates(); }),
                 QStringLiteral("Unexpected errors applying updates:\r\nRow 1: BITMAP is not a JPEG image"));
        QCOMPARE(pictures.table.ChangeCount(), 1);
        QVERIFY(server->receivedRows("Capture/PostAttachments").isEmpty());
    }

    void loginOnWorkerThread_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("accepted") << "demo"
                                  << "";
        QTest::newRow("refused") << "wrong"
                                 << "Invalid username or password";
    }

    // Login runs on a pool thread while the main thread waits. Tag serves as the busy flag: it is
    // set to 1 before the task and to 0 at its end.
    void loginOnWorkerThread()
    {
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        auth->SetUserName("demo");
        auth->SetPassword(password);
        auth->SetTag(1);
        // As the sign-in task does it: log in, set the authentication, clear the busy flag.
        QFuture<QString> task = QtConcurrent::run([a = auth.get()] {
            QString error;
            try {
                a->Login();
            } catch (const Exception& e) {
                error = e.Message();
            }
            // After a refused login, the authentication goes back to Default here, as the task
            // sets it.
            a->SetAuthentication(a->LoggedIn() ? TBackendAuthentication::Session
                                               : TBackendAuthentication::Default);
            a->SetTag(0);
            return error;
        });
        // Processes events while polling, for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 10000);
        QCOMPARE(task.result(), outcome);
        QCOMPARE(auth->Tag(), 0);
        QCOMPARE(auth->LoggedIn(), outcome.isEmpty());
        if (!outcome.isEmpty()) return;
        QCOMPARE(server->sessionTokens(), QStringList{auth->LoggedInToken()});
        // Back on the main thread the session serves the dataset requests.
        BoundTable bound("qrySOInfo");
        lookUpSalesOrder(bound, 10452);
        QCOMPARE(bound.table.RecordCount(), 1);
    }

    // A worker takes the settings as one set: while the main thread moves the provider between two
    // servers, no read pairs the host of one with the port or the time-out of the other.
    void settingsAreReadAsOneSet()
    {
        TEMSProviderSettings a = provider->Settings();
        TEMSProviderSettings b = a;
        a.URLHost = QStringLiteral("a.invalid");
        a.URLPort = 1;
        a.Timeout = 1000;
        b.URLHost = QStringLiteral("b.invalid");
        b.URLPort = 2;
        b.Timeout = 2000;
        provider->SetSettings(a);
        // Counts reads that match neither set completely; every such read mixes fields of the two.
        QFuture<int> mixed = QtConcurrent::run([&] {
            int seen = 0;
            for (int read = 0; read < 20000; ++read) {
                const TEMSProviderSettings s = provider->Settings();
                const auto is = [&s](const TEMSProviderSettings& one) {
                    return s.URLHost == one.URLHost && s.URLPort == one.URLPort && s.Timeout == one.Timeout;
                };
                if (!is(a) && !is(b)) ++seen;
            }
            return seen;
        });
        // Alternates between the two sets, a on odd turns and b on even ones, until the worker has
        // done its 20 000 reads.
        for (int i = 0; !mixed.isFinished(); ++i)
            provider->SetSettings(i % 2 ? a : b);
        QCOMPARE(mixed.result(), 0);
    }

    // The reader against the server's hand-written documents: byte-order mark, Version 16, data-only
    // tables, names in other case, text keys.
    void sampleDocumentsLoad_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text"); // of the first row

        QTest::newRow("byte-order mark") << "Capture/TGC?Database=CR_CORROW&TGC_NO=21045"
                                         << "qryTGCInfo" << 1 << "ADDRESS_1"
                                         << "410 Erb St W";
        QTest::newRow("version 16") << "DoorShop/GetDoorShop?Database=CR_CORROW&ResourceID=11"
                                    << "qryDoorShop" << 11 << "SUBJECT"
                                    << "Hartwell Homes - Lot 14";
        QTest::newRow("data only") << "DoorShop/GetStatuses?Database=CR_CORROW"
                                   << "qryStatuses" << 4 << "DESCRIPTION"
                                   << "Waiting for material";
        QTest::newRow("names in other case")
            << "Capture/Employee?Database=CR_PALMORA&EMP_ID=81"
            << "qryEmpInfo" << 1 << "EmpName" << QString::fromUtf8("Seán Ó Briain");
        QTest::newRow("time stamps") << "Capture/FAInspections?Database=CR_CORROW&FA_HDR_ID=502"
                                     << "qryGetFAInspections" << 1 << "ODOMETER_READING"
                                     << "5120";
        QTest::newRow("memo and booleans") << "DoorShop/GetConfigurator?Database=CR_CORROW"
                                           << "qryConfigurator" << 25 << "HdrComment"
                                           << "Lot 14 - main floor";
        QTest::newRow("no rows") << "Capture/SO?Database=CR_PALMORA&SO_NO=1"
                                 << "qrySOInfo" << 0 << ""
                                 << "";
    }

    void sampleDocumentsLoad()
    {
        QFETCH(QString, resource);
        QFETCH(QString, table);
        QFETCH(int, rows);
        QFETCH(QString, field);
        QFETCH(QString, text);
        signIn();
        BoundTable bound(table);
        client->SetSchemaAdapter(&bound.schema);
        client->SetResource(resource);
        client->GetData();
        QCOMPARE(bound.table.RecordCount(), rows);
        if (rows) {
            // Moves to the first row before reading, so the check does not depend on where loading
            // left the cursor.
            bound.table.First();
            QCOMPARE(bound.table.FieldByName(field).AsString(), text);
        }
    }
};

// Builds a main that runs the tests with a QCoreApplication, without a GUI. The moc include below
// is needed because this Q_OBJECT class is defined in the .cpp file.
QTEST_GUILESS_MAIN(TestEMSClient)
#include "tst_emsclient.moc"
