// The stand-in application server on its own, driven over HTTP with QNetworkAccessManager.
#include "BrindleServer.h"
#include "ServerDataset.h"
#include "SignInThrottle.h"
#include "StagedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace DS = ServerDataset;

namespace {

// The outcome of one client request. `status` stays 0 when no HTTP answer arrived, for example a
// dropped connection or the 10-second wait running out; `error` then holds the network error
// instead.
struct Http
{
    // Read from `HttpStatusCodeAttribute`, whose missing value converts to 0. `faults()` relies on
    // that 0 to recognise a connection closed without an answer.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Raw text of the Retry-After header, empty when the server sent none. Tests turn it into
    // whole seconds with `toInt()`.
    QByteArray retryAfter;
};

// The content type every data reply and every post answer must carry. Tests compare it byte for
// byte, so any parameter appended to it would fail them.
const QByteArray FireDAC("application/vnd.embarcadero.firedac+json");
// The path prefix of every backend resource. It ends in a slash, so a resource name is simply
// appended, e.g. `Base + "users/login"`.
const QString Base = QStringLiteral("/RADServer11/EMSServer.dll/");
// A JPEG's start and end markers around some filler: all the server looks at before saving.
const QByteArray Jpeg = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFDB") +
                        QByteArray(64, '\x11') + QByteArray::fromHex("FFD9");

// Builds one column description. `Size` is added only when positive, so `column("LATITUDE",
// "Double")` has no `Size` while `column("REC_TYPE", "AnsiString", 5)` gets `Size` 5.
QJsonObject column(const QString& name, const QString& type, int size = 0)
{
    QJsonObject c{{"class", "Column"}, {"Name", name}, {"SourceName", name}, {"DataType", type}};
    if (size > 0) c.insert("Size", size);
    return c;
}

// The nine columns of the attachment table, in the order a post lists them. BITMAP is typed Blob
// and carries the hexadecimal text that `photoRow` produces.
QJsonArray attachmentColumns()
{
    return {column("USER_LOGIN_ID", "Int32"),
            column("REC_TYPE", "AnsiString", 5),
            column("LATITUDE", "Double"),
            column("LONGITUDE", "Double"),
            column("DOCUMENT_ID", "Int32"),
            column("BITMAP", "Blob"),
            column("Modified", "Boolean"),
            column("DESCRIPTION", "AnsiString", 100),
            column("TRUSS_INSPECTION_STATUS", "Boolean")};
}

// Wraps rows into a document of exactly one table, with an empty relation list and an empty change
// journal. Every post test builds its body here, and the server looks for its rows through
// `TableList`. `toJson()` writes the indented form.
QByteArray delta(const QString& table, const QJsonArray& columns, const QJsonArray& rows)
{
    const QJsonObject t{{"class", "Table"}, {"Name", table},         {"SourceName", table}, {"SourceID", 1},
                        {"TabID", 0},       {"ColumnList", columns}, {"RowList", rows}};
    const QJsonObject manager{{"UpdatesRegistry", true},
                              {"TableList", QJsonArray{t}},
                              {"RelationList", QJsonArray()},
                              {"UpdatesJournal", QJsonObject{{"Changes", QJsonArray()}}}};
    return QJsonDocument(QJsonObject{{"FDBS", QJsonObject{{"Version", 15}, {"Manager", manager}}}}).toJson();
}

// An added row: values only under Current, no Original. `postRejected` shows that the opposite
// shape, Original without Current, is refused.
QJsonObject inserted(int rowId, const QJsonObject& current)
{
    return {{"RowID", rowId}, {"RowState", "Inserted"}, {"Current", current}};
}

// The values of one photo row. The picture goes as upper-case hexadecimal, two digits per byte, so
// the 88-byte `Jpeg` becomes 176 digits. `documentId` is a `QJsonValue` so tests can also send a
// text or a number out of range.
QJsonObject photoRow(const QString& recType, const QJsonValue& documentId, const QByteArray& bytes)
{
    return {{"USER_LOGIN_ID", 101},      {"REC_TYPE", recType},
            {"LATITUDE", 43.46852},      {"LONGITUDE", -80.47233},
            {"DOCUMENT_ID", documentId}, {"BITMAP", QString::fromLatin1(bytes.toHex().toUpper())},
            {"Modified", false},         {"DESCRIPTION", "10452-IMG1"}};
}

// The one table of a reply document.
QJsonObject replyTable(const QByteArray& body)
{
    // Parses with the same reader the server's data code uses. A body that does not parse gives an
    // empty object rather than a failure here, so the comparisons that follow in the test are what
    // fail.
    DS::Document doc;
    QString error;
    if (!DS::parse(body, doc, error)) return {};
    const QJsonArray list = DS::tables(doc.root);
    // Zero tables and several tables both give an empty object, so a reply with an unexpected
    // table count cannot pass as the one expected.
    return list.size() == 1 ? list.at(0).toObject() : QJsonObject();
}

} // namespace

// Each test slot runs against a fresh server, a fresh temporary data folder and a fresh network
// manager, built in `init()` and destroyed in `cleanup()`. No state carries from one test or data
// row to the next.
class TestServer : public QObject
{
    Q_OBJECT

private:
    // Owned raw pointers. They are valid only between `init()` and `cleanup()`, which create and
    // delete them around every test function and every data row.
    BrindleServer* server = nullptr;
    QTemporaryDir* dataDir = nullptr;
    QNetworkAccessManager* nam = nullptr;

    // Sends any verb and blocks on a local event loop until the reply finishes or 10 s pass,
    // whichever is first. On a time-out the unfinished reply is read as it stands, which usually
    // gives status 0 and an empty body.
    Http call(const QByteArray& verb, const QString& pathAndQuery,
              const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = QByteArray())
    {
        QNetworkRequest request(QUrl(server->baseUrl() + pathAndQuery));
        for (const auto& h : headers)
            request.setRawHeader(h.first, h.second);
        QNetworkReply* reply = nam->sendCustomRequest(request, verb, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Keeps a hung server from blocking the run forever; the test then fails on its status
        // comparison instead.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        Http r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.contentType = reply->rawHeader("Content-Type");
        r.body = reply->readAll();
        r.error = reply->error();
        r.retryAfter = reply->rawHeader("Retry-After");
        // `deleteLater()` frees the reply the next time events are processed, after its fields
        // have been copied into `r`.
        reply->deleteLater();
        return r;
    }

    // Returns the new session token, or an empty string on any failure (401, 429, 500, a body that
    // is not JSON), since a missing value converts to an empty text. Many tests use that emptiness
    // as proof that a sign-in was refused.
    QString signIn(const QString& user = QStringLiteral("demo"),
                   const QString& password = QStringLiteral("demo"))
    {
        const Http r = call("POST", Base + "users/login", {{"Content-Type", "application/json"}},
                            QJsonDocument(QJsonObject{{"username", user}, {"password", password}}).toJson());
        return QJsonDocument::fromJson(r.body).object().value("sessionToken").toString();
    }

    // Every backend call but sign-in carries the session token in this header. The server finds it
    // without regard to case, as `requestsAreRecorded` checks.
    Http get(const QString& resourceAndQuery, const QString& token)
    {
        return call("GET", Base + resourceAndQuery, {{"X-Embarcadero-Session-Token", token.toUtf8()}});
    }

    // Adds the document content type to the token header. The server needs it to read the body as
    // a change document.
    Http post(const QString& resourceAndQuery, const QString& token, const QByteArray& body)
    {
        return call("POST", Base + resourceAndQuery,
                    {{"X-Embarcadero-Session-Token", token.toUtf8()}, {"Content-Type", FireDAC}}, body);
    }

    // What a raw connection gets back for bytes sent as they are: the answer, and whether the server
    // closed the connection within the wait.
    struct Raw
    {
        // Everything read before the close or before the wait ended, possibly several answers back
        // to back.
        QByteArray answer;
        // True only if the server itself closed the connection within the wait. A wait that ran
        // out leaves it false.
        bool closed = false;
        int status() const
        {
            // Takes the words of the first line; for "HTTP/1.1 413 Payload Too Large" the second
            // word gives 413. An empty or non-HTTP answer gives 0.
            const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
            return answer.startsWith("HTTP/1.1 ") && words.size() > 1 ? words.at(1).toInt() : 0;
        }
        QJsonObject json() const
        {
            // The body begins after the first blank line. Anything that is not a JSON object,
            // including a missing blank line, parses to an empty object.
            return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        }
        // The statuses of the whole answers, in the order they came.
        QList<int> statuses() const
        {
            // Walks answers one by one, skipping each body by its Content-Length. An answer
            // without that header counts as having no body. The walk stops at text that does not
            // start a new answer.
            QList<int> out;
            qsizetype at = 0;
            while (at < answer.size()) {
                const qsizetype headEnd = answer.indexOf("\r\n\r\n", at);
                if (!answer.mid(at).startsWith("HTTP/1.1 ") || headEnd < 0) break;
                const QByteArray head = answer.mid(at, headEnd - at);
                qsizetype length = 0;
                // Lines are split on '\n' and keep their '\r', which `trimmed()` removes.
                // "content-length:" is 15 characters, so `mid(15)` leaves just the number;
                // matching on the lower-cased line makes the header name case-blind.
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // An answer whose body has not fully arrived is not counted, so a cut-off refusal
                // shows up as a missing status rather than a wrong one.
                if (headEnd + 4 + length > answer.size()) break;
                // "HTTP/1.1 " is 9 characters, so the three status digits follow at offset 9.
                out << head.mid(9, 3).toInt();
                at = headEnd + 4 + length;
            }
            return out;
        }
    };
    // Sends bytes unchanged over a plain socket, so tests can send what a well-behaved client
    // never would. If the connection cannot be made within 5 s, an empty Raw comes back, with
    // `status()` 0 and `closed` false.
    Raw raw(const QByteArray& bytes, int waitMs = 5000)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        if (!socket.waitForConnected(5000)) return {};
        socket.write(bytes);
        Raw r;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            // No event loop runs during a test slot, so the loop pumps events itself in 10 ms
            // slices; the socket only receives while events are processed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            r.answer += socket.readAll();
            if (socket.state() == QAbstractSocket::UnconnectedState) {
                r.closed = true;
                break;
            }
        }
        // Picks up bytes that arrived together with the close.
        r.answer += socket.readAll();
        return r;
    }

    // Lists every file below the folder, at any depth, hidden ones included, so staging leftovers
    // whose names start with a dot are counted too. A folder that does not exist gives an empty
    // list.
    QStringList filesUnder(const QString& folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories); // temporary files too
        while (it.hasNext())
            files << it.next();
        return files;
    }

private Q_SLOTS:
    void init()
    {
        // A new temporary folder per test, so files written by one test never reach the next.
        dataDir = new QTemporaryDir;
        server = new BrindleServer;
        server->setDataFolder(dataDir->path());
        // Port 0 lets the system choose a free port; `port()` must then report the one actually
        // bound, which `raw()` and `baseUrl()` rely on.
        QVERIFY(server->listen(0));
        QVERIFY(server->port() != 0);
        nam = new QNetworkAccessManager;
    }

    // The data folder is deleted last, after the server that writes into it. Its destructor
    // removes the folder with everything in it.
    void cleanup()
    {
        delete nam;
        delete server;
        delete dataDir;
    }

    // The user name is matched without case and the password with case ("Demo" fails). A body that
    // is not JSON gets 400, not 401.
    void login_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("demo user") << QByteArray(R"({"username":"demo","password":"demo"})") << 200;
        QTest::newRow("user name in other case")
            << QByteArray(R"({"username":"DEMO","password":"demo"})") << 200;
        QTest::newRow("wrong password") << QByteArray(R"({"username":"demo","password":"Demo"})") << 401;
        QTest::newRow("unknown user") << QByteArray(R"({"username":"nobody","password":"demo"})") << 401;
        QTest::newRow("empty credentials") << QByteArray(R"({"username":"","password":""})") << 401;
        QTest::newRow("not JSON") << QByteArray("username=demo&password=demo") << 400;
    }

    // On success exactly one session exists, holding the returned token. On any refusal none
    // exists and the JSON answer carries error and description texts instead of a token.
    void login()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Http r = call("POST", Base + "users/login", {{"Content-Type", "application/json"}}, body);
        QCOMPARE(r.status, status);
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        if (status == 200) {
            const QString token = reply.value("sessionToken").toString();
            // At least 32 characters, the length of the made-up token that `resourcesNeedASession`
            // shows is refused.
            QVERIFY(token.size() >= 32);
            QCOMPARE(reply.value("username").toString(), QStringLiteral("demo"));
            QVERIFY(!reply.value("_id").toString().isEmpty());
            QVERIFY(reply.value("_meta").isObject());
            QCOMPARE(server->sessionTokens(), QStringList{token});
        } else {
            QVERIFY(!reply.contains("sessionToken"));
            QVERIFY(!reply.value("error").toString().isEmpty());
            QVERIFY(!reply.value("description").toString().isEmpty());
            QVERIFY(server->sessionTokens().isEmpty());
        }
    }

    // The count of failed sign-ins, on a clock the test steps. A script: "f<ms>" a failure at that
    // time, "s" a success, "?<ms>=<seconds>" the wait asked of the next attempt at that time.
    void signInThrottle_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("four failures leave it open") << "f0 f1000 f2000 f3000 ?3000=0";
        QTest::newRow("the fifth closes it to the minute's end")
            << "f0 f10000 f20000 f30000 f40000 ?40000=20 ?59001=1 ?59999=1 ?60000=0";
        // After f0 to f4 the wait is 0 at 60000, because the window has ended. f60000 then opens a
        // new window holding one failure.
        QTest::newRow("a failure after the minute starts anew") << "f0 f1 f2 f3 f4 ?60000=0 f60000 ?60001=0";
        QTest::newRow("failures over more than a minute")
            << "f0 f30000 f61000 f62000 f63000 f64000 ?64000=0 f65000 ?65000=56";
        // A success clears the count, so f4 is the only failure left and no wait is asked.
        QTest::newRow("a success ends the count") << "f0 f1 f2 f3 s f4 ?5=0";
    }
    void signInThrottle()
    {
        QFETCH(QString, script);
        SignInThrottle throttle;
        // Steps run in script order; a "?" step checks the wait right after the steps before it,
        // so order in the script matters.
        for (const QString& step : script.split(QLatin1Char(' '))) {
            if (step.startsWith(QLatin1Char('f'))) throttle.failed("demo", step.mid(1).toLongLong());
            if (step == QLatin1String("s")) throttle.succeeded("demo");
            if (step.startsWith(QLatin1Char('?'))) {
                const QStringList parts = step.mid(1).split(QLatin1Char('='));
                QCOMPARE(throttle.retryAfter("demo", parts.at(0).toLongLong()), parts.at(1).toInt());
            }
        }
        // Names are counted apart, and without regard to case.
        for (int i = 0; i < 5; ++i)
            throttle.failed("Yard", 100);
        QVERIFY(throttle.retryAfter("YARD", 100) > 0);
        QCOMPARE(throttle.retryAfter("other", 100), 0);
    }

    // Five wrong passwords for a user: from then on every sign-in of that user is refused with 429
    // and the seconds to wait, the right password too and by either way a password is checked; other
    // users sign in as before.
    void signInsAfterFiveFailuresWait()
    {
        const QByteArray wrong = R"({"username":"demo","password":"guess"})";
        for (int i = 0; i < SignInThrottle::MaxFailures; ++i)
            QCOMPARE(call("POST", Base + "users/login", {{"Content-Type", "application/json"}}, wrong).status,
                     401);
        for (const char* name : {"demo", "DEMO"}) {
            const Http r =
                call("POST", Base + "users/login", {{"Content-Type", "application/json"}},
                     QJsonDocument(QJsonObject{{"username", name}, {"password", "demo"}}).toJson());
            QCOMPARE(r.status, 429);
            const int wait = r.retryAfter.toInt();
            QVERIFY2(wait >= 1 && wait <= 60, r.retryAfter.constData());
            QCOMPARE(QJsonDocument::fromJson(r.body).object().value("error").toString(),
                     QStringLiteral("Too Many Requests"));
        }
        // Not even the right password created a session during the wait.
        QVERIFY(server->sessionTokens().isEmpty());

        // Security/Login is a resource and needs a session, so another user, whose count is zero,
        // signs in first.
        const QString yard = signIn("yard", "yard");
        QVERIFY(!yard.isEmpty());
        // The right demo password through the user table is refused as well, so both sign-in paths
        // share one throttle.
        const Http security = get("Security/Login?Database=CR_CORROW&USERNAME=demo&PASSWORD=demo", yard);
        QCOMPARE(security.status, 429);
        QVERIFY(!security.retryAfter.isEmpty());

        // Guesses through the user table count as well.
        server->addUser("tester", "right");
        // Security/Login answers 200 even for a wrong password (with no row, as `securityLogin`
        // shows), yet each attempt still counts as a failure.
        for (int i = 0; i < SignInThrottle::MaxFailures; ++i)
            QCOMPARE(get("Security/Login?Database=CR_CORROW&USERNAME=tester&PASSWORD=guess", yard).status,
                     200);
        QVERIFY(signIn("tester", "right").isEmpty());
        // `signIn()` hides the status, so the server's record of the last request shows the 429.
        QCOMPARE(server->lastRequest().status, 429);
    }

    void addedUserSignsIn()
    {
        // The password carries '&' and a blank inside JSON and must match exactly; its prefix
        // "p&ss" is refused.
        server->addUser("tester", "p&ss word");
        QVERIFY(!signIn("tester", "p&ss word").isEmpty());
        QVERIFY(signIn("tester", "p&ss").isEmpty());
    }

    void resourcesNeedASession()
    {
        const QString query = QStringLiteral("Capture/SO?Database=CR_CORROW&SO_NO=10452");
        // Both a missing token and a well-formed but unknown token get 401; only a token the
        // server issued is accepted.
        QCOMPARE(call("GET", Base + query).status, 401);
        QCOMPARE(get(query, "0123456789abcdef0123456789abcdef").status, 401);
        const QString token = signIn();
        QCOMPARE(get(query, token).status, 200);

        const Http out =
            call("POST", Base + "users/logout", {{"X-Embarcadero-Session-Token", token.toUtf8()}});
        QCOMPARE(out.status, 200);
        // `logoutCount` counts every sign-out request; further down, one refused for a session
        // already gone still adds to it.
        QCOMPARE(server->logoutCount(), 1);
        QVERIFY(server->sessionTokens().isEmpty());
        const Http after = get(query, token);
        QCOMPARE(after.status, 401);
        QVERIFY(!QJsonDocument::fromJson(after.body).object().value("description").toString().isEmpty());
        // Ending a session that is gone is refused, and still counted.
        QCOMPARE(
            call("POST", Base + "users/logout", {{"X-Embarcadero-Session-Token", token.toUtf8()}}).status,
            401);
        QCOMPARE(server->logoutCount(), 2);
    }

    // One row per sample query: the table the reply must hold, its row count and, when rows > 0,
    // one field of the first row. Rows with 0 rows check only the table name.
    void sampleData_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value"); // of the first row

        QTest::newRow("sales order with coordinates")
            << "Capture/SO?Database=CR_CORROW&SO_NO=10452"
            << "qrySOInfo" << 1 << "LATITUDE" << QJsonValue(43.46852);
        // A second database alias serves the same company's samples as CR_CORROW.
        QTest::newRow("same company, test alias")
            << "Capture/SO?Database=CORROW_RESTORE&SO_NO=10452"
            << "qrySOInfo" << 1 << "SHIP_TO_CITY" << QJsonValue("Kitchener");
        QTest::newRow("other company's order") << "Capture/SO?Database=CR_PALMORA&SO_NO=10452"
                                               << "qrySOInfo" << 0 << "" << QJsonValue();
        // A sales order without coordinates must report 0 rather than leave the field out; the
        // next row shows the same for an order with only one coordinate.
        QTest::newRow("sales order without coordinates") << "Capture/SO?Database=PALMORA_TEST&SO_NO=20012"
                                                         << "qrySOInfo" << 1 << "LONGITUDE" << QJsonValue(0);
        QTest::newRow("sales order with one coordinate") << "Capture/SO?Database=CR_CORROW&SO_NO=10460"
                                                         << "qrySOInfo" << 1 << "LONGITUDE" << QJsonValue(0);
        QTest::newRow("work order without sales order") << "Capture/WO?Database=CR_CORROW&WO_NO=3002"
                                                        << "qryWOInfo" << 1 << "SO_NO" << QJsonValue(0);
        QTest::newRow("work order with sales order") << "Capture/WO?Database=CR_PALMORA&WO_NO=4001"
                                                     << "qryWOInfo" << 1 << "SO_NO" << QJsonValue(20015);
        QTest::newRow("fixed asset") << "Capture/FA?Database=CR_CORROW&FA_HDR_ID=501"
                                     << "qryFAInfo" << 1 << "FA_CLASS_ID" << QJsonValue(3);
        QTest::newRow("asset attachments") << "Capture/FAAttachments?Database=CR_CORROW&FA_HDR_ID=501"
                                           << "qryGetFAAttach" << 2 << "FA_HDR_ID" << QJsonValue(501);
        QTest::newRow("asset inspections")
            << "Capture/FAInspections?Database=CR_CORROW&FA_HDR_ID=501"
            << "qryGetFAInspections" << 2 << "DATE_SAVED" << QJsonValue("20230305T140700");
        QTest::newRow("serialized asset") << "Capture/FASerialized?Database=CR_CORROW&FA_SERIALIZED_ID=7001"
                                          << "qryFASerInfo" << 1 << "FA_HDR_ID" << QJsonValue(502);
        QTest::newRow("employee") << "Capture/Employee?Database=CR_CORROW&EMP_ID=42"
                                  << "qryEmpInfo" << 1 << "EmpName" << QJsonValue("Marta Kowalski");
        QTest::newRow("employee, names in other case")
            << "Capture/Employee?Database=CR_PALMORA&EMP_ID=81"
            << "qryEmpInfo" << 1 << "EmpName" << QJsonValue(QString::fromUtf8("Seán Ó Briain"));
        QTest::newRow("purchase order")
            << "Capture/PO?Database=CR_CORROW&PO_ID=9001"
            << "qryPOInfo" << 1 << "PODesc" << QJsonValue("SPF 2x6 lumber - Nordic Timber");
        QTest::newRow("truss job, text key") << "Capture/TGC?Database=PALMORA_TEST&TGC_NO=0042"
                                             << "qryTGCInfo" << 1 << "ENG_JOBS_HDR_ID" << QJsonValue(4101);
        // The key is matched as text, so "42" does not find the job stored as "0042".
        QTest::newRow("truss job key is not a number") << "Capture/TGC?Database=PALMORA_TEST&TGC_NO=42"
                                                       << "qryTGCInfo" << 0 << "" << QJsonValue();
        QTest::newRow("site-hazard kinds") << "Capture/SOHazards?Database=CR_CORROW&FA_CLASS_ID=0"
                                           << "qrySiteHazards" << 7 << "REC_TYPE" << QJsonValue("L");
        QTest::newRow("truck inspection") << "Capture/SOHazards?Database=CR_CORROW&FA_CLASS_ID=3"
                                          << "qrySiteHazards" << 4 << "REC_TYPE" << QJsonValue("A");
        QTest::newRow("class without checklist") << "Capture/SOHazards?Database=CR_CORROW&FA_CLASS_ID=9"
                                                 << "qrySiteHazards" << 0 << "" << QJsonValue();
        QTest::newRow("door shop, every resource") << "DoorShop/GetDoorShop?Database=CR_CORROW&ResourceID=0"
                                                   << "qryDoorShop" << 27 << "SO_ID" << QJsonValue(5001);
        QTest::newRow("door shop, one resource") << "DoorShop/GetDoorShop?Database=CR_CORROW&ResourceID=12"
                                                 << "qryDoorShop" << 10 << "SO_ID" << QJsonValue(5003);
        QTest::newRow("statuses") << "DoorShop/GetStatuses?Database=CR_CORROW"
                                  << "qryStatuses" << 4 << "STATUS_CNTL_CODE" << QJsonValue("W");
        // The value exceeds the 32-bit integer range, so it is written as a double.
        QTest::newRow("resources") << "DoorShop/GetResources?Database=CR_PALMORA"
                                   << "qryResources" << 2 << "ALPHA_COLOR" << QJsonValue(4278190335.0);
        QTest::newRow("configurator")
            << "DoorShop/GetConfigurator?Database=CR_CORROW"
            << "qryConfigurator" << 25 << "ClassDesc" << QJsonValue("Masonite Lincoln Park");
        // Resource paths are matched without regard to case.
        QTest::newRow("resource name in other case") << "capture/so?Database=CR_CORROW&SO_NO=10453"
                                                     << "qrySOInfo" << 1 << "SO_ID" << QJsonValue(5002);
    }

    void sampleData()
    {
        QFETCH(QString, query);
        QFETCH(QString, table);
        QFETCH(int, rows);
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        // Each data row signs in anew, since `init()` gives it a fresh server with no sessions.
        const Http r = get(query, signIn());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, FireDAC);
        const QJsonObject t = replyTable(r.body);
        QCOMPARE(DS::tableName(t), table);
        const QJsonArray list = DS::rows(t);
        QCOMPARE(list.size(), rows);
        // Rows with 0 rows skip this line, so their empty field name and undefined value are never
        // compared.
        if (rows > 0) QCOMPARE(DS::value(list.at(0).toObject(), field), value);
    }

    void documentVariants()
    {
        const QString token = signIn();
        // A sample written with a byte-order mark is served with it.
        QVERIFY(get("Capture/TGC?Database=CR_CORROW&TGC_NO=21045", token).body.startsWith("\xEF\xBB\xBF{"));
        QVERIFY(!get("Capture/TGC?Database=CR_PALMORA&TGC_NO=0042", token).body.startsWith("\xEF\xBB\xBF"));

        DS::Document doc;
        QString error;
        QVERIFY(
            DS::parse(get("DoorShop/GetDoorShop?Database=CR_CORROW&ResourceID=0", token).body, doc, error));
        // The document version is served as each sample has it (16 here, 15 for the sales order),
        // not made uniform.
        QCOMPARE(DS::member(DS::member(doc.root, "FDBS").toObject(), "Version").toInt(), 16);
        QVERIFY(DS::parse(get("Capture/SO?Database=CR_CORROW&SO_NO=10452", token).body, doc, error));
        QCOMPARE(DS::member(DS::member(doc.root, "FDBS").toObject(), "Version").toInt(), 15);

        // Where no row is picked, the hand-written text goes out as it is, data-only tables included.
        const Http statuses = get("DoorShop/GetStatuses?Database=CR_CORROW", token);
        QFile file(":/serverdata/corrow/qryStatuses.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte with the sample in the resource file, so the server must not
        // re-encode or reformat this reply.
        QCOMPARE(statuses.body, file.readAll());
        QVERIFY(!statuses.body.contains("ColumnList"));
    }

    // A query column used only to pick rows (TGC_NO, FA_CLASS_ID) must be missing both from the
    // column list and from each row's values, while the other columns remain.
    void filterColumnsStayOnTheServer()
    {
        const QString token = signIn();
        const QJsonObject attach =
            replyTable(get("Capture/TGCAttach?Database=CR_CORROW&TGC_NO=21045", token).body);
        const QJsonArray rows = DS::rows(attach);
        QCOMPARE(rows.size(), 3);
        QVERIFY(DS::columnType(attach, "TGC_NO").isEmpty());
        QVERIFY(DS::value(rows.at(0).toObject(), "TGC_NO").isUndefined());
        // The document is named; "Reporting/GetReport" serves it.
        QCOMPARE(DS::value(rows.at(0).toObject(), "COMMAND").toString(),
                 QStringLiteral("TGC21045-truss-layout.pdf"));

        const QJsonObject hazards =
            replyTable(get("Capture/SOHazards?Database=CR_CORROW&FA_CLASS_ID=0", token).body);
        QVERIFY(DS::columnType(hazards, "FA_CLASS_ID").isEmpty());
        QVERIFY(!DS::columnType(hazards, "DEFAULT_STATUS").isEmpty());
        QVERIFY(DS::value(DS::rows(hazards).at(0).toObject(), "FA_CLASS_ID").isUndefined());
    }

    // `userLoginId` 0 means the reply must hold no row; otherwise exactly one row with that id.
    void securityLogin_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("userLoginId"); // 0: no row

        QTest::newRow("demo at Corrow") << "CR_CORROW"
                                        << "demo"
                                        << "demo" << 101;
        QTest::newRow("demo at Palmora") << "PALMORA_TEST"
                                         << "demo"
                                         << "demo" << 201;
        QTest::newRow("user of the other company") << "CR_PALMORA"
                                                   << "yard"
                                                   << "yard" << 0;
        QTest::newRow("wrong password") << "CR_CORROW"
                                        << "demo"
                                        << "wrong" << 0;
    }

    void securityLogin()
    {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, userLoginId);
        const Http r = get(QStringLiteral("Security/Login?Database=%1&USERNAME=%2&PASSWORD=%3")
                               .arg(database, user, password),
                           signIn());
        // Wrong passwords and foreign users still get 200; the refusal is the empty row list.
        QCOMPARE(r.status, 200);
        const QJsonArray rows = DS::rows(replyTable(r.body));
        QCOMPARE(rows.size(), userLoginId ? 1 : 0);
        if (!userLoginId) return;
        const QJsonObject row = rows.at(0).toObject();
        QCOMPARE(DS::value(row, "USER_LOGIN_ID").toInt(), userLoginId);
        // The password column must never reach the client.
        QVERIFY(DS::value(row, "USERPASSWORD").isUndefined());
        // The company web service is this server.
        QCOMPARE(DS::value(row, "CompanyBaseURL").toString(), server->baseUrl());
        QVERIFY(!DS::value(row, "CompanyEMSID").toString().isEmpty());
    }

    // Request errors answer with a JSON error whose description names the missing or unknown part
    // exactly. A missing Database is reported before the missing key.
    void badRequests_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");

        QTest::newRow("no database") << "Capture/SO?SO_NO=10452" << 400 << "Missing parameter Database";
        QTest::newRow("unknown database")
            << "Capture/SO?Database=CR_NOWHERE&SO_NO=1" << 400 << "Unknown database alias CR_NOWHERE";
        QTest::newRow("no key") << "Capture/SO?Database=CR_CORROW" << 400 << "Missing parameter SO_NO";
        QTest::newRow("unknown resource")
            << "Capture/Nothing?Database=CR_CORROW" << 404 << "No resource Capture/Nothing";
    }

    void badRequests()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, description);
        const Http r = get(query, signIn());
        QCOMPARE(r.status, status);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(reply.value("description").toString(), description);
        QVERIFY(!reply.value("error").toString().isEmpty());
    }

    void requestsAreRecorded()
    {
        const QString token = signIn();
        get("Capture/SO?Database=CR_CORROW&SO_NO=10452&NOTE=a%2Bb+c%26d", token);
        const RecordedRequest last = server->lastRequest();
        QCOMPARE(last.method, QByteArray("GET"));
        QCOMPARE(last.path, Base + "Capture/SO");
        // The raw query is recorded exactly as sent, still encoded.
        QCOMPARE(last.rawQuery, QByteArray("Database=CR_CORROW&SO_NO=10452&NOTE=a%2Bb+c%26d"));
        // Decoded the way web servers decode a query: "+" is a blank, "%2B" a plus.
        QCOMPARE(last.queryValue("NOTE"), QStringLiteral("a+b c&d"));
        // Header lookup ignores case: the header was sent in mixed case and is found by its
        // lower-case name.
        QCOMPARE(last.header("x-embarcadero-session-token"), token.toUtf8());
        QCOMPARE(last.status, 200);
        // Two requests: the sign-in and this GET.
        QCOMPARE(server->requests().size(), 2);
    }

    void postAttachmentsSavesPhotos()
    {
        // Two added rows for the same document with different pictures must give two separate
        // photos.
        const QString token = signIn();
        const QByteArray second = Jpeg + "second";
        const QJsonArray rows{inserted(0, photoRow("S-", 10452, Jpeg)),
                              inserted(1, photoRow("S-", 10452, second))};
        const Http r = post("Capture/PostAttachments?Database=CR_CORROW", token,
                            delta("FDMTAttachments", attachmentColumns(), rows));
        QCOMPARE(r.status, 200);
        // An empty 200 body means success for a post. Refused posts also answer 200, with the
        // reason as the body text, as `postRejected` shows.
        QVERIFY(r.body.isEmpty());
        QCOMPARE(server->receivedRows("Capture/PostAttachments").size(), 2);

        QStringList photos = filesUnder(dataDir->filePath("CR_CORROW/photos"));
        photos = photos.filter(".jpg");
        photos.sort();
        QCOMPARE(photos.size(), 2);
        // REC_TYPE "S-" and DOCUMENT_ID 10452 give a name starting "S_-10452-"; the rest of the
        // name differs between the two photos.
        QVERIFY(QFileInfo(photos.at(0)).fileName().startsWith("S_-10452-"));
        QFile a(photos.at(0)), b(photos.at(1));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Compared as a set, because the sorted file names need not follow the order of the rows.
        QCOMPARE(QSet<QByteArray>({a.readAll(), b.readAll()}), QSet<QByteArray>({Jpeg, second}));
        // Beside each photo its row, without the picture.
        QFile info(photos.at(0).chopped(3) + "json");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QJsonObject sidecar = QJsonDocument::fromJson(info.readAll()).object();
        QCOMPARE(sidecar.value("DOCUMENT_ID").toInt(), 10452);
        QVERIFY(!sidecar.contains("BITMAP"));
    }

    // What a photo post stores and records is what was sent: the digits' case, and another spelling
    // of the column, which the row file keeps.
    void photoRowsAreKeptAsSent()
    {
        QJsonObject values = photoRow("S-", 10452, Jpeg);
        values.insert("BITMAP", QString::fromLatin1(Jpeg.toHex()));
        values.insert("Bitmap", "00ff");
        const Http r = post("Capture/PostAttachments?Database=CR_CORROW", signIn(),
                            delta("FDMTAttachments", attachmentColumns(), {inserted(0, values)}));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        const QJsonArray received = server->receivedRows("Capture/PostAttachments");
        QCOMPARE(received.size(), 1);
        // The recorded row must equal the sent values exactly, down to the digits' case and the
        // extra column.
        QCOMPARE(received.at(0).toObject().value("Current").toObject(), values);

        const QStringList photos = filesUnder(dataDir->filePath("CR_CORROW/photos")).filter(".jpg");
        QCOMPARE(photos.size(), 1);
        QFile photo(photos.at(0)), info(photos.at(0).chopped(3) + "json");
        QVERIFY(photo.open(QIODevice::ReadOnly) && info.open(QIODevice::ReadOnly));
        QCOMPARE(photo.readAll(), Jpeg);
        const QJsonObject sidecar = QJsonDocument::fromJson(info.readAll()).object();
        QVERIFY(!sidecar.contains("BITMAP"));
        QCOMPARE(sidecar.value("Bitmap").toString(), QStringLiteral("00ff"));
        // The row file names its photo by file name only, without the folder.
        QCOMPARE(sidecar.value("file").toString(), QFileInfo(photos.at(0)).fileName());
    }

    // Reading a document with its blobs kept apart gives the document the plain reading gives, the
    // same error for one that does not read, and each blob's bytes; only hexadecimal digits, two per
    // byte, are kept apart. Lengths and bad digits fall on both sides of the decoder's 32-digit steps.
    void blobsReadLikeTheirText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("blobs");
        const auto doc = [](const QByteArray& current) {
            return "{\"FDBS\":{\"Version\":15,\"Manager\":{\"TableList\":[{\"Name\":\"FDMTAttachments\","
                   "\"RowList\":[{\"RowState\":\"Inserted\",\"Current\":" +
                   current + "}]}]}}}";
        };
        const auto bitmap = [](const QByteArray& digits) { return "{\"BITMAP\":\"" + digits + "\"}"; };
        QByteArray bytes;
        // Forty bytes from a simple formula; their exact values do not matter, only that both
        // readings agree on them.
        for (int i = 0; i < 40; ++i)
            bytes += char(0xD8 + 37 * i);
        for (const int n : {1, 15, 16, 17, 31, 32, 33, 40})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(n)))
                << doc(bitmap(bytes.left(n).toHex().toUpper())) << 1;
        QTest::newRow("lower case") << doc(bitmap(bytes.toHex())) << 1;
        // 35 bytes give 70 digits, so bad characters at positions 0 to 69 reach both 32-digit
        // boundaries and the last digit.
        const QByteArray digits = bytes.left(35).toHex();
        for (const int at : {0, 1, 30, 31, 32, 33, 63, 64, 68, 69})
            for (const QByteArray& bad : {QByteArray("g"), QByteArray(" "), QByteArray("\xC3\xA9")}) {
                // In place of as many digits, so that only the digit is wrong, not the count.
                if (at + bad.size() > digits.size()) continue;
                QTest::newRow(qPrintable(QStringLiteral("'%1' at %2").arg(QString::fromUtf8(bad)).arg(at)))
                    << doc(bitmap(QByteArray(digits).replace(at, bad.size(), bad))) << 0;
            }
        QTest::newRow("odd count") << doc(bitmap("FFD8F")) << 0;
        QTest::newRow("empty") << doc(bitmap("")) << 0;
        // An escaped digit decodes to a valid digit in the plain reading, yet such a value is not
        // kept apart; the expected count is 0.
        QTest::newRow("escaped digit") << doc(bitmap("FFD8\\u0046F")) << 0;
        QTest::newRow("escaped quote") << doc(bitmap("FFD8\\\"FF")) << 0;
        QTest::newRow("escape past the first digits") << doc(bitmap(digits + "\\u0046F")) << 0;
        // Decoded side by side, then put back in their order; every third one has a bad digit.
        const QList<QByteArray> spellings{"BITMAP", "bitmap", "Bitmap", "bITMAP",
                                          "BItmap", "biTMAP", "BITmap", "bitMAP"};
        QByteArray many;
        // Eight spellings of the name, all counted since the name is matched without case. Those
        // with `i % 3 == 1` (1, 4 and 7) get a 'g' at digit 40, so 8 - 3 = 5 are kept apart.
        for (int i = 0; i < spellings.size(); ++i)
            many += QByteArray(i ? "," : "{") + "\"" + spellings.at(i) + "\":\"" +
                    (i % 3 == 1 ? QByteArray(digits).replace(40, 1, "g") : digits) + "\"";
        QTest::newRow("many, some not hexadecimal") << doc(many + "}") << 5;
        QTest::newRow("not a text") << doc("{\"BITMAP\":12}") << 0;
        QTest::newRow("two spellings") << doc("{\"BITMAP\":\"FFD8\",\"bitmap\":\"00\"}") << 2;
        // The same key twice gives one value, as the plain reading keeps one.
        QTest::newRow("the same key twice") << doc("{\"BITMAP\":\"FFD8\",\"BITMAP\":\"FFD9\"}") << 1;
        QTest::newRow("blanks around the colon") << doc("{\"BITMAP\" :\r\n\t \"FFD8\"}") << 1;
        // The quoted name inside DESCRIPTION must not be taken for a key; only the real BITMAP
        // counts.
        QTest::newRow("a look-alike inside a text")
            << doc("{\"DESCRIPTION\":\"\\\"BITMAP\\\":\\\"FFD8\\\"\",\"BITMAP\":\"FFD9\"}") << 1;
        QTest::newRow("the name as a value") << doc("{\"x\":[\"BITMAP\",\"FFD8\"],\"y\":\"BITMAP\"}") << 0;
        // A U+0000 anywhere in the document, escaped or raw, leaves every value as plain text, so
        // the count is 0 even for the good BITMAP.
        QTest::newRow("an escaped U+0000 elsewhere")
            << doc("{\"BITMAP\":\"FFD8\",\"DESCRIPTION\":\"\\u00000\"}") << 0;
        QTest::newRow("a raw U+0000 elsewhere")
            << doc(QByteArray("{\"BITMAP\":\"FFD8\",\"DESCRIPTION\":\"x") + '\0' + "0\"}") << 0;
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + doc(bitmap("FFD8")) << 1;
        QTest::newRow("not JSON after a blob") << doc("{\"BITMAP\":\"FFD8\",}") << 0;
        QTest::newRow("not JSON before a blob") << doc("{\"x\":tru,\"BITMAP\":\"FFD8\"}") << 0;
        QTest::newRow("unterminated blob") << QByteArray("{\"BITMAP\":\"FFD8") << 0;
        // The same text outside the document's table and row outline is not searched, so nothing
        // is kept apart.
        QTest::newRow("no outline") << QByteArray("{\"BITMAP\":\"FFD8\"}") << 0;
    }

    void blobsReadLikeTheirText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, blobs);
        DS::Document plain, kept;
        DS::Blobs apart;
        QString plainError, keptError;
        const bool plainOk = DS::parse(text, plain, plainError);
        // The blob-keeping reading must agree with the plain one on success, on the error text and
        // on the byte-order mark.
        QCOMPARE(DS::parse(text, "BITMAP", kept, apart, keptError), plainOk);
        QCOMPARE(keptError, plainError);
        QCOMPARE(kept.bom, plain.bom);
        // Putting the kept bytes back as text must rebuild exactly the plain document; this holds
        // for failed parses too, whose roots are both compared.
        QCOMPARE(apart.restored(kept.root), plain.root);

        // Side by side: each value kept apart holds the bytes of the digits the plain reading has.
        int found = 0;
        // Walks both trees in step. A value kept apart in one must hold exactly the bytes its
        // digits spell in the other; `found` counts such values for the expected total.
        std::function<void(const QJsonValue&, const QJsonValue&)> walk = [&](const QJsonValue& k,
                                                                             const QJsonValue& p) {
            if (const QByteArray* bytes = apart.bytes(k)) {
                ++found;
                QCOMPARE(*bytes, QByteArray::fromHex(p.toString().toLatin1()));
            }
            const QJsonObject ko = k.toObject(), po = p.toObject();
            for (auto it = ko.begin(); it != ko.end(); ++it)
                walk(it.value(), po.value(it.key()));
            const QJsonArray ka = k.toArray(), pa = p.toArray();
            for (int i = 0; i < ka.size(); ++i)
                walk(ka.at(i), pa.at(i));
        };
        walk(kept.root, plain.root);
        QCOMPARE(found, blobs);
    }

    void photoNamesCannotLeaveTheDataFolder()
    {
        // REC_TYPE "../.." would climb out of the photo folder if it were used in the name as it
        // is.
        const QJsonArray rows{inserted(0, photoRow("../..", 7, Jpeg))};
        QCOMPARE(post("Capture/PostAttachments?Database=CR_CORROW", signIn(),
                      delta("FDMTAttachments", attachmentColumns(), rows))
                     .status,
                 200);
        const QStringList files = filesUnder(dataDir->path());
        // Two files, the photo and its row, both directly in the photo folder, not above it or in
        // a folder made from the type.
        QCOMPARE(files.size(), 2);
        for (const QString& f : files)
            QVERIFY2(QFileInfo(f).absolutePath() ==
                         QDir(dataDir->filePath("CR_CORROW/photos")).absolutePath(),
                     qPrintable(f));
    }

    // Row errors answer 200 with the reason as the body text; document errors answer 400 with a
    // JSON description. Each case must leave nothing recorded and no file written.
    void postRejected_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        const QString attachments = "Capture/PostAttachments";
        const auto one = [](const QJsonObject& row) {
            return delta("FDMTAttachments", attachmentColumns(), QJsonArray{row});
        };
        QJsonObject badHex = photoRow("S-", 1, Jpeg);
        badHex.insert("BITMAP", "FFD8XYZ1");
        QTest::newRow("blob not hexadecimal")
            << attachments << one(inserted(0, badHex)) << 200 << "BITMAP must be hexadecimal digits";
        QTest::newRow("blob not a JPEG")
            << attachments << one(inserted(0, photoRow("S-", 1, QByteArray("GIF89a")))) << 200
            << "BITMAP is not a JPEG image";
        QTest::newRow("key not a number") << attachments << one(inserted(0, photoRow("S-", "10452x", Jpeg)))
                                          << 200 << "DOCUMENT_ID must be a whole number";
        QTest::newRow("key far out of range") << attachments << one(inserted(0, photoRow("S-", 1e300, Jpeg)))
                                              << 200 << "DOCUMENT_ID must be a whole number";
        // 2147483648 is one past the largest 32-bit signed value, so it is refused like 1e300 and
        // like a text.
        QTest::newRow("key beyond 32 bits")
            << attachments << one(inserted(0, photoRow("S-", 2147483648.0, Jpeg))) << 200
            << "DOCUMENT_ID must be a whole number";
        QTest::newRow("attachment edited") << attachments
                                           << one(QJsonObject{{"RowID", 0},
                                                              {"RowState", "Modified"},
                                                              {"Original", photoRow("S-", 1, Jpeg)},
                                                              {"Current", photoRow("S-", 2, Jpeg)}})
                                           << 200 << "attachments can only be added";
        QTest::newRow("inserted row without values")
            << attachments
            << one(QJsonObject{{"RowID", 0}, {"RowState", "Inserted"}, {"Original", photoRow("S-", 1, Jpeg)}})
            << 200 << "Row 1: RowState Inserted without the values it needs";
        QTest::newRow("table of another post")
            << attachments << delta("qrySiteHazards", {}, QJsonArray{inserted(0, photoRow("S-", 1, Jpeg))})
            << 200 << "Table qrySiteHazards is not accepted here";
        QTest::newRow("not JSON") << attachments << QByteArray("FDBS") << 400 << "The document is not JSON";
        QTest::newRow("no FDBS") << attachments << QByteArray(R"({"Manager":{"TableList":[]}})") << 400
                                 << "The document has no FDBS object";
        QTest::newRow("checklist item deleted")
            << "Capture/PostHazards"
            << delta("qrySiteHazards", {},
                     QJsonArray{QJsonObject{{"RowID", 0},
                                            {"RowState", "Deleted"},
                                            {"Original", QJsonObject{{"SITE_HAZARD_CNTL_ID", 101}}}}})
            << 200 << "checklist items cannot be deleted";
        // The demo user's session reporting the device of user yard (102).
        const QJsonObject yard{{"USER_LOGIN_ID", 102}, {"NAME", "yard"}};
        QJsonObject yardDevice = yard;
        yardDevice.insert("MobileDeviceName", "Not mine");
        QTest::newRow("another user's device")
            << "Security/PostLogin"
            << delta(
                   "qrySecurity", {},
                   QJsonArray{QJsonObject{
                       {"RowID", 0}, {"RowState", "Modified"}, {"Original", yard}, {"Current", yardDevice}}})
            << 200 << "Row 1: a session reports only its own user's device";
    }

    void postRejected()
    {
        QFETCH(QString, resource);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Every case posts to CR_CORROW with a new demo session.
        const Http r = post(resource + "?Database=CR_CORROW", signIn(), body);
        QCOMPARE(r.status, status);
        const QString text = status == 200
                                 ? QString::fromUtf8(r.body)
                                 : QJsonDocument::fromJson(r.body).object().value("description").toString();
        QVERIFY2(text.contains(message), qPrintable(text));
        // Row-level refusals still carry the document content type.
        if (status == 200) QCOMPARE(r.contentType, FireDAC);
        QVERIFY(server->receivedRows(resource).isEmpty());
        // Nothing anywhere under the data folder, so no partial save or staging file survives a
        // refusal.
        QVERIFY(filesUnder(dataDir->path()).isEmpty());
    }

    void checklistBecomesInspection()
    {
        const QString token = signIn();
        // One changed checklist row: Original holds the item's starting state and Current the
        // result with the asset, mileage and user. The description and comment carry markup
        // characters to test escaping.
        const auto item = [](int id, bool passed, int severity) {
            const QJsonObject original{
                {"SITE_HAZARD_CNTL_ID", id}, {"REC_TYPE", "A"}, {"DEFAULT_STATUS", false}};
            QJsonObject current = original;
            current.insert("DEFAULT_STATUS", passed);
            current.insert("SEVERITY", severity);
            current.insert("FA_HDR_ID", 501);
            current.insert("CURRENT_MILEAGE", 150000);
            current.insert("USER_LOGIN_ID", 101);
            current.insert("ProcessRec", true);
            current.insert("DESCRIPTION", id == 401 ? "Brakes <and> air" : "Lights");
            current.insert("COMMENT", "Left <b>rear</b> brake soft");
            return QJsonObject{
                {"RowID", id}, {"RowState", "Modified"}, {"Original", original}, {"Current", current}};
        };
        const Http r = post("Capture/PostHazards?Database=CR_CORROW", token,
                            delta("qrySiteHazards", {}, QJsonArray{item(401, false, 1), item(402, true, 0)}));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        // Both items go into one checklist file.
        QCOMPARE(filesUnder(dataDir->filePath("CR_CORROW/checklists")).size(), 1);

        const QJsonArray history =
            DS::rows(replyTable(get("Capture/FAInspections?Database=CR_CORROW&FA_HDR_ID=501", token).body));
        // The asset has two sample inspections; the new one is appended as the third.
        QCOMPARE(history.size(), 3);
        const QJsonObject added = history.at(2).toObject();
        QCOMPARE(DS::value(added, "ODOMETER_READING").toInt(), 150000);
        QVERIFY(
            QDateTime::fromString(DS::value(added, "DATE_SAVED").toString(), "yyyyMMdd'T'HHmmss").isValid());
        const QJsonArray asset =
            DS::rows(replyTable(get("Capture/FA?Database=CR_CORROW&FA_HDR_ID=501", token).body));
        // The asset's own mileage is updated from CURRENT_MILEAGE.
        QCOMPARE(DS::value(asset.at(0).toObject(), "CURRENT_MILEAGE").toInt(), 150000);

        const int id = DS::value(added, "SO_SITE_HAZARD_HDR_ID").toInt();
        // The report page is requested without a session token.
        const Http page =
            call("GET",
                 QStringLiteral("/reporting/GetInspectionReport?Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=%1")
                     .arg(id));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Failed (High)"));
        // What a field user typed reaches the page as text, never as markup.
        QVERIFY(page.body.contains("Brakes &lt;and&gt; air"));
        QVERIFY(page.body.contains("Left &lt;b&gt;rear&lt;/b&gt; brake soft"));
    }

    void deviceReportIsStored()
    {
        const QString token = signIn();
        const QJsonObject original{{"USER_LOGIN_ID", 101}, {"NAME", "demo"}};
        QJsonObject current = original;
        current.insert("AppVersion", "1.0.0");
        current.insert("MobileDeviceType", 1);
        current.insert("MobileDeviceName", "Yard iPad");
        current.insert("MobileDeviceID", "A1B2-C3");
        const Http r = post(
            "Security/PostLogin?Database=CR_CORROW", token,
            delta(
                "qrySecurity", {},
                QJsonArray{QJsonObject{
                    {"RowID", 0}, {"RowState", "Modified"}, {"Original", original}, {"Current", current}}}));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(filesUnder(dataDir->filePath("CR_CORROW/device-reports")).size(), 1);
        const QJsonArray rows = DS::rows(
            replyTable(get("Security/Login?Database=CR_CORROW&USERNAME=demo&PASSWORD=demo", token).body));
        QCOMPARE(DS::value(rows.at(0).toObject(), "MobileDeviceName").toString(),
                 QStringLiteral("Yard iPad"));
    }

    // Each session is its user's, and reaches only the databases of that user's companies: yard is
    // Corrow's alone, demo is on both, users added by tests are on every one.
    void sessionsReachTheirOwnCompanies_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");

        QTest::newRow("yard at Corrow") << "yard"
                                        << "Capture/SO?Database=CR_CORROW&SO_NO=10452" << 200;
        QTest::newRow("yard at Corrow's test database")
            << "yard"
            << "Capture/SO?Database=CORROW_RESTORE&SO_NO=10452" << 200;
        QTest::newRow("yard at Palmora") << "yard"
                                         << "Capture/SO?Database=CR_PALMORA&SO_NO=20012" << 403;
        // The alias matches regardless of case, so a lower-case alias is still refused with 403,
        // not rejected as unknown.
        QTest::newRow("yard at Palmora, alias in other case")
            << "yard"
            << "Capture/SO?Database=palmora_test&SO_NO=20012" << 403;
        // The access check also covers Security/Login, not only Capture resources.
        QTest::newRow("yard signing in at Palmora")
            << "yard"
            << "Security/Login?Database=PALMORA_TEST&USERNAME=yard&PASSWORD=yard" << 403;
        QTest::newRow("demo at Palmora") << "demo"
                                         << "Capture/SO?Database=CR_PALMORA&SO_NO=20012" << 200;
        QTest::newRow("added user at Palmora") << "tester"
                                               << "Capture/SO?Database=PALMORA_TEST&SO_NO=20012" << 200;
    }

    void sessionsReachTheirOwnCompanies()
    {
        QFETCH(QString, user);
        QFETCH(QString, query);
        QFETCH(int, status);
        server->addUser("tester", "tester");
        const QString token = signIn(user, user);
        QVERIFY(!token.isEmpty());
        const Http r = get(query, token);
        QCOMPARE(r.status, status);
        if (status == 403) {
            const QJsonObject error = QJsonDocument::fromJson(r.body).object();
            QCOMPARE(error.value("error").toString(), QStringLiteral("Forbidden"));
            // The refusal names the user whose session was refused.
            QVERIFY(error.value("description").toString().contains(user));
        }
    }

    void sessionCannotWriteAnotherCompany()
    {
        const QString yard = signIn("yard", "yard");
        const QJsonArray rows{inserted(0, photoRow("S-", 20012, Jpeg))};
        // The write is refused before anything is stored: no recorded rows and no files.
        const Http r = post("Capture/PostAttachments?Database=CR_PALMORA", yard,
                            delta("FDMTAttachments", attachmentColumns(), rows));
        QCOMPARE(r.status, 403);
        QVERIFY(server->receivedRows("Capture/PostAttachments").isEmpty());
        QVERIFY(filesUnder(dataDir->path()).isEmpty());
    }

    // An asset without checklist items sends one row holding only its odometer reading.
    void odometerOnlyChecklist()
    {
        const Http r = post("Capture/PostHazards?Database=CR_CORROW", signIn(),
                            delta("qrySiteHazards", {}, QJsonArray{inserted(0, {{"CURRENT_MILEAGE", 120}})}));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.isEmpty(), r.body.constData());
        QCOMPARE(server->receivedRows("Capture/PostHazards").size(), 1);
        QCOMPARE(filesUnder(dataDir->filePath("CR_CORROW/checklists")).size(), 1);
    }

    // A full disk part-way through a post (here the file size limit, which fails writes the same way)
    // leaves nothing: no photo of the set, no torn file, nothing recorded; the resend then stores it once.
    // A temporary file a killed run left under the name a new file is staged with gives way to it.
    void stagingReplacesLeftovers()
    {
        // The leftover's hidden name with ".part" is the one staging of "a.jpg" uses, so the new
        // file must take its place.
        const QString photo = dataDir->filePath("a.jpg");
        QFile leftover(dataDir->filePath(".a.jpg.part"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("torn");
        leftover.close();
        {
            StagedFiles files;
            // `addAll` is expected to answer -1 here, where both files stage. Nothing counts as
            // stored until `commit()` succeeds.
            QCOMPARE(files.addAll({{photo, Jpeg}, {dataDir->filePath("a.json"), "{}"}}), qsizetype(-1));
            QVERIFY(files.commit());
        }
        // Only the two committed files remain; the leftover was replaced, not kept beside them.
        QCOMPARE(filesUnder(dataDir->path()).size(), 2);
        QFile stored(photo);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), Jpeg);
    }

    void failedPostLeavesNothing()
    {
        const QString token = signIn();
        // The first two photos are 88 bytes each; the third carries 256 KiB more and alone passes
        // the 64 KiB file size limit set below.
        const QJsonArray rows{inserted(0, photoRow("S-", 10452, Jpeg)),
                              inserted(1, photoRow("S-", 10452, Jpeg)),
                              inserted(2, photoRow("S-", 10452, Jpeg + QByteArray(256 * 1024, '\x22')))};
        const QByteArray body = delta("FDMTAttachments", attachmentColumns(), rows);

        // RLIMIT_FSIZE applies to this whole process, so it also limits the in-process server's
        // writes. Passing it normally raises SIGXFSZ, which ends the process unless ignored;
        // ignoring it turns the failure into a write error instead.
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const Http failed = post("Capture/PostAttachments?Database=CR_CORROW", token, body);
        // Limit and signal handling are restored before any check, so a failing check cannot leave
        // the process limited.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(failed.status, 200);
        // Photos are numbered from one: the third row's photo is the one that could not be
        // written.
        QCOMPARE(QString::fromUtf8(failed.body), QStringLiteral("The server could not store photo 3"));
        // The first two photos, already staged, must be gone too, along with any staging file.
        QCOMPARE(filesUnder(dataDir->path()), QStringList());
        QVERIFY(server->receivedRows("Capture/PostAttachments").isEmpty());
        QVERIFY(server->savedFiles().isEmpty());

        const Http resent = post("Capture/PostAttachments?Database=CR_CORROW", token, body);
        QCOMPARE(resent.status, 200);
        QVERIFY(resent.body.isEmpty());
        // Six files: three photos, each with its row beside it.
        QCOMPARE(filesUnder(dataDir->path()).size(), 6); // three photos, each with its row beside it
        QCOMPARE(server->savedFiles().size(), 6);
    }

    // Refusals that come from a request's head alone: the body is never sent here, so an answer proves
    // the server did not wait for it.
    void refusedFromTheHead_data()
    {
        // An empty user means no session header is sent.
        QTest::addColumn<QString>("user"); // empty: no session
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");

        const QByteArray post =
            "POST " + Base.toLatin1() + "Capture/PostAttachments?Database=CR_CORROW HTTP/1.1\r\n";
        // 500000000 bytes are announced but never sent. A 413 can therefore only come from the
        // head, and the server must then close without reading on.
        QTest::newRow("huge body") << "demo" << post + "Content-Length: 500000000\r\n" << 413;
        // Without a session the answer is 401, not 413, so the session check comes before the size
        // check.
        QTest::newRow("huge body without a session") << "" << post + "Content-Length: 500000000\r\n" << 401;
        // Another company's database gets 403, also ahead of the size.
        QTest::newRow("huge body to another company")
            << "yard"
            << "POST " + Base.toLatin1() +
                   "Capture/PostAttachments?Database=CR_PALMORA HTTP/1.1\r\n"
                   "Content-Length: 500000000\r\n"
            << 403;
        // A 1 MB sign-in body is refused as too large even though no session is needed.
        QTest::newRow("large sign-in body")
            << ""
            << "POST " + Base.toLatin1() + "users/login HTTP/1.1\r\nContent-Length: 1000000\r\n"
            << 413;
        QTest::newRow("long target") << "demo"
                                     << "GET " + Base.toLatin1() +
                                            "Capture/SO?Database=CR_CORROW&SO_NO=" + QByteArray(100000, '1') +
                                            " HTTP/1.1\r\n"
                                     << 414;
        // A single 70000-byte header line makes the head too large, hence 431.
        QTest::newRow("many headers")
            << "demo"
            << "GET /x HTTP/1.1\r\n" + QByteArray("X-Filler: ") + QByteArray(70000, 'a') + "\r\n"
            << 431;
        QTest::newRow("not HTTP") << "demo" << QByteArray("HELLO THERE\r\n") << 400;
    }

    void refusedFromTheHead()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        // The head is completed with a Host line, an optional session and the blank line. No body
        // follows.
        QByteArray bytes = head + "Host: 127.0.0.1\r\n";
        if (!user.isEmpty())
            bytes += "X-Embarcadero-Session-Token: " + signIn(user, user).toLatin1() + "\r\n";
        bytes += "\r\n";
        const Raw r = raw(bytes);
        QCOMPARE(r.status(), status);
        // After a refusal from the head the server must close the connection itself.
        QVERIFY(r.closed);
        QCOMPARE(r.json().value("error").toString().isEmpty(), false);
        // The refusal is recorded with the same status that was sent.
        QCOMPARE(server->lastRequest().status, status);
        QVERIFY(filesUnder(dataDir->path()).isEmpty());
        // The server goes on serving.
        QCOMPARE(get("Capture/SO?Database=CR_CORROW&SO_NO=10452", signIn()).status, 200);
    }

    // Requests sent one after the other without waiting: one that is refused does not take those before
    // it along. They are answered first, in order; then the refusal, and the connection closes.
    void refusalWaitsForEarlierRequests_data()
    {
        // All requests are sent in one write. `statuses` lists the answers in order, and the last
        // one decides whether a close is expected.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("delayFirstMs");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray report =
            "GET /reporting/GetInspectionReport?Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=88001 "
            "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray missing = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray login =
            "POST " + Base.toLatin1() +
            "users/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 37\r\n\r\n{\"username\":\"demo\",\"password\":\"nope\"}";
        const QByteArray huge = "POST " + Base.toLatin1() +
                                "users/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n";
        const QByteArray noSession =
            "GET " + Base.toLatin1() +
            "Capture/SO?Database=CR_CORROW&SO_NO=10452 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The report gets its 200 before the 413 for the oversized sign-in; nothing after the
        // refusal is answered.
        QTest::newRow("one before a body too large") << report + huge << 0 << QList<int>{200, 413};
        QTest::newRow("two before a request without session")
            << report + missing + noSession << 0 << QList<int>{200, 404, 401};
        QTest::newRow("one with a body before garbage") << login + "HELLO THERE\r\n\r\n"
                                                        << 0 << QList<int>{401, 400};
        QTest::newRow("an upgrade after one")
            << report +
                   "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
            << 0 << QList<int>{200, 400};
        QTest::newRow("nothing after the refusal") << report + huge + missing << 0 << QList<int>{200, 413};
        // The first answer is held back 300 ms, yet the refusal must still come after it.
        QTest::newRow("a slow answer before the refusal")
            << report + noSession << 300 << QList<int>{200, 401};
        QTest::newRow("no refusal") << report + missing + login + report << 0
                                    << QList<int>{200, 404, 401, 200};
        // The next head lies past a body larger than what the guard reads at a time.
        const QByteArray large(100 * 1024, ' ');
        QTest::newRow("a large body before a request without session")
            << "POST " + Base.toLatin1() +
                   "Capture/PostHazards?Database=CR_CORROW HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "X-Embarcadero-Session-Token: $TOKEN\r\nContent-Length: " +
                   QByteArray::number(large.size()) + "\r\n\r\n" + large + noSession
            << 0 << QList<int>{400, 401};
    }
    void refusalWaitsForEarlierRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, delayFirstMs);
        QFETCH(QList<int>, statuses);
        // The delay applies to the first request on the connection.
        if (delayFirstMs > 0) server->delayNext(delayFirstMs);
        // Only the large-body row holds the placeholder; for the others the replacement changes
        // nothing.
        bytes.replace("$TOKEN", signIn().toLatin1());
        const bool refused = statuses.last() != 200;
        // A refusal must close the connection, so up to 5 s are allowed for the close. Without
        // one, 1.5 s show that the connection stays open.
        const Raw r = raw(bytes, refused ? 5000 : 1500);
        QCOMPARE(r.statuses(), statuses);
        QCOMPARE(r.closed, refused);
    }

    // A request that asks for the connection to end with its answer (HTTP/1.0, "Connection: close")
    // gets the answer and the end at once, not after the idle time-out; what follows it on the
    // connection is not answered. Others keep the connection.
    void closesAfterTheAnswerWhereAsked_data()
    {
        // A client asking for a close must get its answer and the close at once. The long idle
        // time-out set below makes a close from the time-out impossible within the wait.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("closed");
        const QByteArray report =
            "GET /reporting/GetInspectionReport?Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=88001 ";
        QTest::newRow("Connection: close")
            << report + "HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
            << QList<int>{200} << true;
        QTest::newRow("HTTP/1.0") << report + "HTTP/1.0\r\n\r\n" << QList<int>{200} << true;
        // HTTP/1.0 is closed even when it asks to keep the connection.
        QTest::newRow("HTTP/1.0 asking to keep it") << report + "HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                                                    << QList<int>{200} << true;
        // The second request, sent after the close was asked for, is not answered.
        QTest::newRow("a second request after the close")
            << report + "HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" + report +
                   "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            << QList<int>{200} << true;
        QTest::newRow("HTTP/1.1 keeps it")
            << report + "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + report + "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            << QList<int>{200, 200} << false;
    }
    void closesAfterTheAnswerWhereAsked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closed);
        ServerLimits limits;
        limits.idleTimeoutMs = 60000; // what a client would otherwise wait for
        server->setLimits(limits);
        // A close comes within milliseconds; a kept connection is watched for a while.
        const Raw r = raw(bytes, closed ? 20000 : 1500);
        QCOMPARE(r.statuses(), statuses);
        QCOMPARE(r.closed, closed);
        // The first answer's head, lower-cased, must say "connection: close" exactly when the
        // connection closed.
        const QByteArray head = r.answer.left(r.answer.indexOf("\r\n\r\n")).toLower();
        QCOMPARE(head.contains("\r\nconnection: close"), closed);
    }

    // A body in chunks has no length to check up front: it is cut where it passes the limit.
    void chunkedBodyIsCutAtTheLimit()
    {
        ServerLimits limits;
        // 100 KiB is 102400 bytes. Eight chunks of 0x4000 = 16384 bytes add up to 131072; six
        // reach 98304 and the seventh passes the limit at 114688, where the body is cut.
        limits.maxBodyBytes = 100 * 1024;
        server->setLimits(limits);
        QByteArray bytes = "POST " + Base.toLatin1() +
                           "Capture/PostAttachments?Database=CR_CORROW HTTP/1.1\r\n"
                           "Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nX-Embarcadero-Session-Token: " +
                           signIn().toLatin1() + "\r\n\r\n";
        for (int i = 0; i < 8; ++i)
            bytes += "4000\r\n" + QByteArray(0x4000, '{') + "\r\n";
        const Raw r = raw(bytes);
        // 413 without receiving the rest, the connection closed and no rows recorded.
        QCOMPARE(r.status(), 413);
        QVERIFY(r.closed);
        QVERIFY(server->receivedRows("Capture/PostAttachments").isEmpty());
    }

    // Connections that send nothing, or stop part-way, are closed; one whose request arrives whole is
    // answered however long its answer takes.
    void idleAndHalfSentConnectionsTimeOut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Status 0 means the connection closed with nothing answered.
        QTest::addColumn<int>("status"); // 0: closed without an answer

        QTest::newRow("nothing sent") << QByteArray() << 0;
        QTest::newRow("half a head") << QByteArray("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 408;
        // Content-Length announces 40 bytes but only 12 are sent, so the body never completes.
        QTest::newRow("half a body") << QByteArray("POST " + Base.toLatin1() +
                                                   "users/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                   "Content-Length: 40\r\n\r\n{\"username\":")
                                     << 408;
    }

    void idleAndHalfSentConnectionsTimeOut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        ServerLimits limits;
        limits.headerTimeoutMs = 300;
        limits.idleTimeoutMs = 300;
        server->setLimits(limits);
        // Closed by these limits, before the default of 10 s could.
        const Raw r = raw(bytes, 8000);
        QVERIFY(r.closed);
        QCOMPARE(r.status(), status);
        if (status == 0) QVERIFY(r.answer.isEmpty());
    }

    // The head time-out counts from the start of the head, not from the last byte. Lines every 100
    // ms keep bytes coming but must still be cut at about 400 ms, long before the 10 s idle
    // time-out.
    void slowHeadTimesOutAsAWhole()
    {
        ServerLimits limits;
        limits.headerTimeoutMs = 400;
        limits.idleTimeoutMs = 10000;
        server->setLimits(limits);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        // One header line every 100 ms keeps bytes coming but never ends the head.
        QElapsedTimer clock;
        clock.start();
        socket.write("GET /x HTTP/1.1\r\n");
        int line = 0;
        // Until the idle time-out of 10 s, the lines would keep it open.
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 9000) {
            socket.write(QStringLiteral("X-Line-%1: a\r\n").arg(++line).toLatin1());
            // `qWait` processes events while waiting, so the in-process server keeps reading.
            QTest::qWait(100);
        }
        // Not cut by the head time-out, the loop would run to 9000 ms; ending under 8000 proves
        // the limit acted.
        QVERIFY(clock.elapsed() < 8000);
        // The 408 answer stays readable after the close.
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 408 "));
    }

    void answerTakesAsLongAsItTakes()
    {
        ServerLimits limits;
        limits.headerTimeoutMs = 200;
        limits.idleTimeoutMs = 200;
        server->setLimits(limits);
        const QString token = signIn();
        // 700 ms is longer than both 200 ms limits. The request arrived whole, so the slow answer
        // must still be delivered.
        server->delayNext(700);
        QCOMPARE(get("Capture/SO?Database=CR_CORROW&SO_NO=10452", token).status, 200);
    }

    void faults()
    {
        const QString token = signIn();
        const QString query = QStringLiteral("Capture/SO?Database=CR_CORROW&SO_NO=10452");

        // Each `...Next` call bends only the next request; the last check in this test shows later
        // requests served normally.
        server->failNext(503, R"({"error":"Service Unavailable","description":"Database offline"})");
        Http r = get(query, token);
        QCOMPARE(r.status, 503);
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value("description").toString(),
                 QStringLiteral("Database offline"));

        server->nextContentType("application/json");
        r = get(query, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        QVERIFY(!r.body.isEmpty());

        server->nextEmptyBody();
        r = get(query, token);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());

        server->delayNext(300);
        QElapsedTimer clock;
        clock.start();
        r = get(query, token);
        // 280 rather than 300 leaves room for timer granularity.
        QVERIFY(clock.elapsed() >= 280);
        QCOMPARE(r.status, 200);

        server->dropNext();
        r = get(query, token);
        QCOMPARE(r.status, 0);
        // The server closed the connection without an answer, and the request is recorded with
        // status 0.
        QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(server->lastRequest().status, 0);
        // The network stack's own resends of that request were dropped as well; another request is not.
        QCOMPARE(get("Capture/SO?Database=CR_CORROW&SO_NO=10453", token).status, 200);

        // Each fault hit one request only.
        r = get(query, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, FireDAC);
        QCOMPARE(DS::rows(replyTable(r.body)).size(), 1);
    }

    void failedRequestDoesNotSignIn()
    {
        // The failure replaces the answer to the sign-in request itself, so no session may be
        // created even though the password is right.
        server->failNext(500, "broken", "text/plain");
        QVERIFY(signIn().isEmpty());
        QVERIFY(server->sessionTokens().isEmpty());
    }

    void companyWebService_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        // Undefined: the reply must have no PO_ID at all, since a missing value reads as
        // Undefined.
        QTest::addColumn<QJsonValue>("poId"); // undefined: no PO_ID pair

        QTest::newRow("Corrow order") << "/AP/GetPOID/24117?ID=CORROW-EMS-7731" << 200 << QJsonValue(9001);
        QTest::newRow("Palmora order") << "/AP/GetPOID/5521?ID=PALMORA-EMS-2046" << 200 << QJsonValue(12001);
        QTest::newRow("order of the other company")
            << "/AP/GetPOID/24117?ID=PALMORA-EMS-2046" << 404 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown number")
            << "/AP/GetPOID/99999?ID=CORROW-EMS-7731" << 404 << QJsonValue(QJsonValue::Undefined);
        // An encoded slash stays part of the number, "24117/1", which is unknown, rather than
        // splitting the path.
        QTest::newRow("escaped slash stays in the number")
            << "/AP/GetPOID/24117%2F1?ID=CORROW-EMS-7731" << 404 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown company")
            << "/AP/GetPOID/24117?ID=NOBODY" << 403 << QJsonValue(QJsonValue::Undefined);
        // A missing or unknown company is refused with 403, before any order is looked up.
        QTest::newRow("no company") << "/AP/GetPOID/24117" << 403 << QJsonValue(QJsonValue::Undefined);
    }

    void companyWebService()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QJsonValue, poId);
        // No session: the company web service is not part of the backend.
        const Http r = call("GET", query);
        QCOMPARE(r.status, status);
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        // Also compares the Undefined of a missing PO_ID, so 404 and 403 answers must not carry
        // one.
        QCOMPARE(reply.value("PO_ID"), poId);
    }

    // The report page needs no session. Found and not found both answer as HTML, and the page text
    // names the inspection or the reason.
    void inspectionReport_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");

        QTest::newRow("Corrow inspection")
            << "Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=88001" << 200 << "148120";
        QTest::newRow("Palmora inspection")
            << "Database=PALMORA_TEST&SO_SITE_HAZARD_HDR_ID=89001" << 200 << "2019 Kenworth T370 Flatbed";
        QTest::newRow("no inspection chosen")
            << "Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=0" << 404 << "No inspection 0";
        // An inspection of another company's database is not found through this alias.
        QTest::newRow("other company's inspection")
            << "Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=89001" << 404 << "No inspection";
        QTest::newRow("unknown database")
            << "Database=X&SO_SITE_HAZARD_HDR_ID=88001" << 404 << "Unknown database";
    }

    void inspectionReport()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, text);
        const Http r = call("GET", "/reporting/GetInspectionReport?" + query);
        QCOMPARE(r.status, status);
        QVERIFY(r.contentType.startsWith("text/html"));
        QVERIFY2(QString::fromUtf8(r.body).contains(text), r.body.constData());
    }

    void executableAnnouncesItsPort()
    {
        // The server program, looked for relative to the test program's folder. The test is
        // skipped when it is not there.
        const QString program =
            QDir(QCoreApplication::applicationDirPath()).filePath("../server/brindle-server");
        if (!QFileInfo::exists(program)) QSKIP("brindle-server is not built beside the tests");
        QProcess process;
        // Port 0 makes the program pick a free port, which it must announce on its first line of
        // output.
        process.start(program, {"--port", "0", "--data", dataDir->filePath("exe")});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        const QRegularExpression pattern("^listening on http://127\\.0\\.0\\.1:(\\d+)$");
        const QRegularExpressionMatch match = pattern.match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        const quint16 port = quint16(match.captured(1).toUInt());
        QVERIFY(port != 0);

        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2users/login").arg(port).arg(Base)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam->post(request, QByteArray(R"({"username":"demo","password":"demo"})"));
        // `QTRY_VERIFY_WITH_TIMEOUT` processes events while it waits, which the reply needs to
        // finish.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();

        // After a graceful stop, everything the program wrote can be read in full.
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // Its log names what was asked, never the query or body that may carry a password.
        QVERIFY(!process.readAllStandardOutput().contains("demo"));
    }
};

// A core application without a GUI, which sockets and the network manager need to run.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
