// Documents by file name: the stand-in server's "Reporting/GetReport" and the backend endpoint that
// asks it.
#include "BrindleServer.h"
#include "ServerDataset.h"
#include "ServerFixture.h"
#include "SysUtils.h"
#include "net/BackendEndpoint.h"
#include "net/EMSClient.h"

#include <QDir>

namespace DS = ServerDataset;

// Logs in once in initTestCase and shares that provider and session with every test. Each test
// builds fresh endpoints through endpoint().
class TestReports : public QObject
{
    Q_OBJECT
    TEMSProvider* provider = nullptr;
    TBackendAuth* auth = nullptr;

    BrindleServer& server() const { return Fixture::Server(); }
    // Each endpoint is parented to the test object. It therefore lives until the test object is
    // destroyed, not just until the test ends.
    TBackendEndpoint* endpoint(const QString& resource = QStringLiteral("Reporting/GetReport"))
    {
        auto* e = new TBackendEndpoint(this);
        e->SetProvider(provider);
        e->SetAuth(auth);
        e->SetResource(resource);
        return e;
    }
    // What an endpoint raises, or empty when it succeeds.
    static QString failure(TBackendEndpoint* e, int* code = nullptr)
    {
        try {
            e->Execute();
        } catch (const EEMSHTTPError& error) {
            if (code) *code = error.Code();
            return error.Message();
        } catch (const Exception& error) {
            if (code) *code = 0;
            return error.Message();
        }
        return QString();
    }
    // Reads the expected bytes from the Qt resources. A document missing there gives an empty
    // array, so the comparison fails instead of passing.
    static QByteArray document(const QString& name)
    {
        QFile f(QStringLiteral(":/serverdata/documents/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        provider = new TEMSProvider(this);
        provider->SetURLHost(QStringLiteral("127.0.0.1"));
        provider->SetURLPort(server().port());
        provider->SetURLBasePath(QStringLiteral("RADServer11/EMSServer.dll"));
        auth = new TBackendAuth(this);
        auth->SetProvider(provider);
        auth->SetUserName(QStringLiteral("demo"));
        auth->SetPassword(QStringLiteral("demo"));
        // One login covers the run: every endpoint made later uses this session.
        auth->Login();
        QVERIFY(auth->LoggedIn());
    }
    // A fault queued with failNext in one test must not reach the first request of the next test.
    void init() { server().clearFaults(); }

    // Every document the truss jobs name is served, as Base64 lines of the file's bytes.
    void attachmentsNameServedDocuments_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("documents");
        // Each row names a database, a truss job and how many attachment rows that job has.
        QTest::newRow("Corrow 21045") << "CR_CORROW"
                                      << "21045" << 3;
        QTest::newRow("Corrow 21052") << "CR_CORROW"
                                      << "21052" << 1;
        QTest::newRow("Palmora 0042") << "CR_PALMORA"
                                      << "0042" << 1;
    }
    void attachmentsNameServedDocuments()
    {
        QFETCH(QString, database);
        QFETCH(QString, job);
        QFETCH(int, documents);
        // The schema adapter joins the client to the memory table. GetData fills the table through
        // the adapter, which maps the qryTGCAttach result onto it.
        TFDSchemaAdapter schema;
        TFDTableAdapter adapter;
        TFDMemTable table;
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("qryTGCAttach"));
        table.SetAdapter(&adapter);
        TEMSFireDACClient client;
        client.SetProvider(provider);
        client.SetAuth(auth);
        client.SetSchemaAdapter(&schema);
        client.SetResource(QStringLiteral("Capture/TGCAttach"));
        client.AddParameter(QStringLiteral("Database"), database);
        client.AddParameter(QStringLiteral("TGC_NO"), job);
        client.GetData();
        QCOMPARE(table.RecordCount(), documents);
        for (table.First(); !table.Eof(); table.Next()) {
            const QString name = table.FieldByName(QStringLiteral("COMMAND")).AsString();
            // Every attachment must be a plain .pdf name, with no folder part that could reach
            // outside the documents.
            QVERIFY2(name.endsWith(QLatin1String(".pdf")) && !name.contains(QLatin1Char('/')),
                     qPrintable(name));
            TBackendEndpoint* e = endpoint();
            e->AddParameter(QStringLiteral("FileName"), name);
            QCOMPARE(failure(e), QString());
            QVERIFY(e->ResponseContentType().startsWith("text/plain"));
            const QList<QByteArray> lines = e->ResponseBytes().split('\n');
            for (const QByteArray& line : lines)
                QVERIFY(line.size() <= 77);
            const QByteArray text = QByteArray(e->ResponseBytes()).replace("\r\n", "");
            const auto decoded =
                QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(decoded);
            QCOMPARE(decoded.decoded, document(name));
            QVERIFY(decoded.decoded.startsWith("%PDF-1.4"));
        }
    }

    // Only a plain name of the server's own documents is served.
    void refusals_data()
    {
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Every row that passes a path gets this same message, whatever form the path takes.
        const QString path = QStringLiteral("FileName must name a document, not a path");
        QTest::newRow("no FileName") << false << "" << 400 << "Missing parameter FileName";
        QTest::newRow("empty FileName") << true << "" << 400 << "Missing parameter FileName";
        QTest::newRow("climbing out") << true << "../corrow/qrySecurity.json" << 400 << path;
        QTest::newRow("absolute") << true << "/etc/passwd" << 400 << path;
        QTest::newRow("backslash") << true << "..\\users.json" << 400 << path;
        // ".." contains no separator, so it passes the path check and is refused only because no
        // document has that name.
        QTest::newRow("parent folder") << true << ".." << 404 << "No document ..";
        QTest::newRow("a sample dataset's name") << true << "users.json" << 404 << "No document users.json";
        // Names are matched with case intact: the served document's name starts in upper case.
        QTest::newRow("case differs")
            << true << "tgc21045-truss-layout.pdf" << 404 << "No document tgc21045-truss-layout.pdf";
        // &, =, +, space and # must reach the server as part of the one value, which the name
        // quoted back in the 404 message shows.
        QTest::newRow("reserved characters arrive whole")
            << true << "a&b=c+d #e.pdf" << 404 << "No document a&b=c+d #e.pdf";
    }
    void refusals()
    {
        QFETCH(bool, withName);
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QString, message);
        TBackendEndpoint* e = endpoint();
        if (withName) e->AddParameter(QStringLiteral("FileName"), name);
        int code = 0;
        QCOMPARE(failure(e, &code), message);
        QCOMPARE(code, status);
        // A refused request leaves no response bytes behind.
        QVERIFY(e->ResponseBytes().isEmpty());
    }

    void sessionAndMethodAreChecked()
    {
        // This auth object never logs in, so the request carries no session token.
        TBackendAuth stranger;
        stranger.SetProvider(provider);
        TBackendEndpoint* e = endpoint();
        e->SetAuth(&stranger);
        e->AddParameter(QStringLiteral("FileName"), QStringLiteral("TGC0042-truss-layout.pdf"));
        int code = 0;
        QCOMPARE(failure(e, &code), QStringLiteral("A valid session token is required"));
        QCOMPARE(code, 401);
        // The API version header is still sent; only the token is absent.
        QCOMPARE(server().lastRequest().header("X-Embarcadero-Api-Version"), QByteArray("1"));
        QVERIFY(!server().lastRequest().hasHeader("X-Embarcadero-Session-Token"));
    }

    // The endpoint: a reply over its limit and a refused connection are failures, never a document.
    void endpointFailures()
    {
        // A 200-byte reply limit is far smaller than the document, so reading the reply must fail.
        TEMSProvider capped;
        capped.SetURLHost(QStringLiteral("127.0.0.1"));
        capped.SetURLPort(server().port());
        capped.SetURLBasePath(provider->URLBasePath());
        capped.SetMaxReplySize(200);
        TBackendEndpoint* big = endpoint();
        big->SetProvider(&capped);
        big->AddParameter(QStringLiteral("FileName"), QStringLiteral("TGC21045-truss-layout.pdf"));
        QVERIFY(failure(big).contains(QLatin1String("larger than 200 bytes")));
        QVERIFY(big->ResponseBytes().isEmpty());

        TEMSProvider nowhere;
        nowhere.SetURLHost(QStringLiteral("127.0.0.1"));
        nowhere.SetURLPort(Fixture::ClosedPort());
        TBackendEndpoint* refused = endpoint();
        refused->SetProvider(&nowhere);
        QVERIFY(failure(refused).contains(QLatin1String("refused")));

        // The injected 500 reply's "description" becomes the message and its status becomes the
        // code.
        server().failNext(500, QByteArray(R"({"error":"Internal Server Error","description":"Disk gone"})"));
        TBackendEndpoint* broken = endpoint();
        int code = 0;
        QCOMPARE(failure(broken, &code), QStringLiteral("Disk gone"));
        QCOMPARE(code, 500);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestReports)
#include "tst_reports.moc"
