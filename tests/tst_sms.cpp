// The text-message clients: address building, replies, credentials (server only, never a proxy), the
// form they post, SendSMS and the main form's test action, against the stand-in and canned replies.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "Raised.h"
#include "RawHttpServer.h"
#include "SysUtils.h"
#include "TwilioClient.h"

#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

const QString Sid = QStringLiteral("AC0123456789abcdef0123456789abcdef");
const QString Token = QStringLiteral("00112233445566778899aabbccddeeff");

// Answers every request with one fixed reply and closes the connection; keeps each request as it
// arrived. Serves as a web server with odd replies and as a proxy that challenges.
class CannedServer : public QTcpServer
{
public:
    // Listens on a loopback port chosen at once, so url() and serverPort() are usable as soon as
    // the object exists; if listening fails, the whole run stops instead of a test waiting on
    // nothing.
    explicit CannedServer(QByteArray reply) : reply(std::move(reply))
    {
        if (!listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen");
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection each time the signal fires, since several may have
            // queued before the handler runs.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Each connection gets its own shared buffer, captured by value, so the partial
                // reads of one request add up across readyRead calls after this loop iteration has
                // ended.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Nothing is answered until the blank line that ends the headers has arrived.
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    int length = 0;
                    // Header lines are matched case-insensitively; mid(15) skips the 15 characters
                    // of "content-length:", and toInt gives 0 for an unreadable value, so such a
                    // request counts as having no body.
                    for (const QByteArray& line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toInt();
                    // Waits for the whole body: with the separator found at 96 and Content-Length
                    // 25, 96 + 4 + 25 = 125 bytes must be in the buffer.
                    if (buffer->size() < end + 4 + length) return;
                    // The full request, headers and body, is stored before the buffer is cleared,
                    // so tests can search it for credential headers and secrets.
                    requests << *buffer;
                    buffer->clear();
                    // The same reply goes to every request; disconnectFromHost closes after the
                    // write has been sent, and the disconnected connection then deletes the
                    // socket.
                    socket->write(this->reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The path is never read by the server; any request to this port gets the canned reply.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/reply").arg(serverPort()); }

    // Public so a test can swap the reply or read the stored requests after the client returns.
    QByteArray reply;
    QList<QByteArray> requests;
};

// statusLine is the code and reason, and headers must be complete lines, each ending in CRLF; the
// length comes from the body, and Connection: close matches the server hanging up after one reply.
QByteArray httpReply(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body)
{
    // For example httpReply("204 No Content", "", "") gives "HTTP/1.1 204 No
    // Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
    return "HTTP/1.1 " + statusLine + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QString messagesUrl(const QString& account)
{
    return Fixture::Server().baseUrl() + QStringLiteral("/2010-04-01/Accounts/") + account +
           QStringLiteral("/Messages.json");
}

// Each field is a name=value string in From, To, Body order; the client escapes the values, as the
// messages test checks on the wire.
QStringList form(const QString& from, const QString& to, const QString& body)
{
    return {QStringLiteral("From=") + from, QStringLiteral("To=") + to, QStringLiteral("Body=") + body};
}

// Keeps the targets it was asked for; can fail on request.
class RecordingClient : public TMyClient
{
public:
    using TMyClient::TMyClient;
    // The target is stored first, so the list shows every call even when throwing stops the base
    // handler from running.
    void AuthEvent(QObject* Sender, TAuthTargetType AnAuthTarget, const QString& ARealm, const QString& AURL,
                   QString& AUserName, QString& APassword, bool& AbortAuth,
                   TAuthPersistenceType& Persistence) override
    {
        targets << AnAuthTarget;
        // Lets authEventErrorRaised check how Post passes on an error raised inside the event.
        if (throwing) throw Exception(QStringLiteral("handler failed"));
        TMyClient::AuthEvent(Sender, AnAuthTarget, ARealm, AURL, AUserName, APassword, AbortAuth,
                             Persistence);
    }
    QList<TAuthTargetType> targets;
    bool throwing = false;
};

// Points every request of this process at a proxy while it lives.
class ProxyScope
{
public:
    // Sets a process-wide HTTP proxy on loopback, so while the scope lives every proxy-aware
    // request goes to the given port.
    explicit ProxyScope(quint16 port)
    {
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    }
    // On destruction the proxy is set to NoProxy, whatever setting was there before, so later
    // tests do not reach a proxy server that no longer exists.
    ~ProxyScope() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
};

} // namespace

// Each private slot is one test; the _data slots build rows, and QtTest runs the slot of the same
// name once for each row.
class TestSms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        Fixture::Server().addSmsAccount(Sid, Token);
    }

    // Only the recorded requests are cleared before each test; the stored messages remain, which
    // is why tests compare message counts against a count taken at the start.
    void init() { Fixture::Server().clearRequests(); }

    void resourceAddress_data()
    {
        QTest::addColumn<QString>("accountSid");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // Every expected address starts with this host; the placeholder "{sid}" is replaced in
        // resource, version and prefix alike, and ".json" is appended.
        const QString host = QStringLiteral("https://api.twilio.com/");
        QTest::newRow("messages") << Sid << "Messages"
                                  << "2010-04-01"
                                  << "/Accounts/{sid}"
                                  << host + "2010-04-01/Accounts/" + Sid + "/Messages.json";
        // Traced through: "v{Sid}" becomes "vAC1", "/Accounts/{sId}" becomes "/Accounts/AC1" and
        // "{SID}/Media" becomes "AC1/Media", which gives "vAC1/Accounts/AC1/AC1/Media.json".
        QTest::newRow("any case, every place")
            << "AC1"
            << "{SID}/Media"
            << "v{Sid}"
            << "/Accounts/{sId}" << host + "vAC1/Accounts/AC1/AC1/Media.json";
        // When the account sid is empty, the user name given to the constructor, "user", fills the
        // placeholder.
        QTest::newRow("empty sid is the user")
            << ""
            << "Messages"
            << "2010-04-01"
            << "/Accounts/{sid}" << host + "2010-04-01/Accounts/user/Messages.json";
        // An empty prefix adds nothing between the version and the resource.
        QTest::newRow("no placeholder") << Sid << "Accounts"
                                        << "2010-04-01"
                                        << "" << host + "2010-04-01/Accounts.json";
        // The account stays one path segment whatever the setting holds.
        QTest::newRow("sid with path characters")
            << "../x?y#"
            << "Messages"
            << "2010-04-01"
            << "/Accounts/{sid}" << host + "2010-04-01/Accounts/..%2Fx%3Fy%23/Messages.json";
    }

    void resourceAddress()
    {
        QFETCH(QString, accountSid);
        QFETCH(QString, resource);
        QFETCH(QString, version);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        // The client is const and no request is sent, so the test checks only how the address is
        // built.
        const TTwilioClient client(QStringLiteral("user"), Token, accountSid);
        QCOMPARE(client.ResourceAddress(resource, QStringLiteral("api"), version, prefix), expected);
    }

    // Canned replies: success needs both a 2xx status and a JSON body; the body is parsed either way.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("data"); // the parsed body written back compactly; "-" when none

        // Shared header block, so the JSON rows differ only in status and body.
        const QByteArray json("Content-Type: application/json\r\n");
        QTest::newRow("201 json") << httpReply("201 Created", json, R"({"sid":"SM1"})") << 201 << true
                                  << R"({"sid":"SM1"})";
        // 299 still lies in the 2xx range, so an array body counts as a success.
        QTest::newRow("299 json") << httpReply("299 Odd", json, "[1,2]") << 299 << true << "[1,2]";
        // A bare top-level number with spaces around it is parsed and written back as "42".
        QTest::newRow("200 bare value") << httpReply("200 OK", json, " 42 ") << 200 << true << "42";
        // A 2xx reply with no body has no parsed data, so it is not a success.
        QTest::newRow("204 empty") << httpReply("204 No Content", "", "") << 204 << false << "-";
        QTest::newRow("200 not json")
            << httpReply("200 OK", "Content-Type: text/plain\r\n", "queued") << 200 << false << "-";
        // Two JSON values in one body are not one document, so nothing is parsed, even though the
        // first value alone is valid.
        QTest::newRow("200 json and more")
            << httpReply("200 OK", json, R"({"a":1} {"b":2})") << 200 << false << "-";
        // A failing status keeps its parsed JSON error, while Success stays false.
        QTest::newRow("400 json") << httpReply("400 Bad Request", json, R"({"code":21604})") << 400 << false
                                  << R"({"code":21604})";
        QTest::newRow("500 html") << httpReply("500 Internal Server Error", "", "<html>down</html>") << 500
                                  << false << "-";
        // Not followed: the address it names refuses connections, which would raise.
        QTest::newRow("302 not followed")
            << httpReply("302 Found",
                         "Location: http://127.0.0.1:" + QByteArray::number(Fixture::ClosedPort()) +
                             "/x\r\n" + json,
                         "{}")
            << 302 << false << "{}";
    }

    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(QString, data);
        // Each row gets its own canned server, which is destroyed when the row ends.
        CannedServer canned(reply);
        TMyClient client(Sid, Token, QString());
        const TMyClientResponse r = client.Post(canned.url(), form("1", "2", "hi"), "api", "v", "p");
        QCOMPARE(r.HTTPResponse->StatusCode(), status);
        QCOMPARE(r.Success, success);
        QCOMPARE(r.ResponseData.has_value(), data != QLatin1String("-"));
        if (r.ResponseData) {
            // QJsonDocument serialises only objects and arrays, so the value is wrapped in a
            // one-element array and the brackets are cut off: 42 gives "[42]", then "42".
            const QJsonArray wrapped{*r.ResponseData};
            const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
            QCOMPARE(QString::fromUtf8(text.mid(1, text.size() - 2)), data);
        }
        // Exactly one request arrived, so the 302 was not followed and nothing was retried.
        QCOMPARE(canned.requests.size(), 1);
    }

    // The stand-in's messages resource through TMyClient: the challenge is answered with the account,
    // once; a refused answer comes back as the 401 with its JSON error, never as an exception.
    void messages_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("pathAccount");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("requests");

        // Two requests: the first carries no credentials and draws the challenge, and the second
        // answers it.
        QTest::newRow("account") << Sid << Token << Sid << 201 << true << 2;
        // A wrong token still gets its one retry, but the second 401 ends the exchange with no
        // further attempt.
        QTest::newRow("wrong token") << Sid << "ffeeddccbbaa99887766554433221100" << Sid << 401 << false << 2;
        QTest::newRow("other account's path") << Sid << Token << "AC99" << 401 << false << 2;
        QTest::newRow("no user name") << ""
                                      << "" << Sid << 401 << false << 1;
    }

    void messages()
    {
        QFETCH(QString, user);
        QFETCH(QString, token);
        QFETCH(QString, pathAccount);
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(int, requests);
        BrindleServer& server = Fixture::Server();
        const int kept = server.smsMessages().size();

        TMyClient client(user, token, QString());
        // The body mixes "&", "=", "+", spaces and a non-ASCII letter, each of which would change
        // the form's meaning or bytes if sent unescaped.
        const TMyClientResponse r =
            client.Post(messagesUrl(pathAccount), form("+15551230000", "+15559870000", "Hi & bye = 1+1 ü"),
                        QString(), QString(), QString());
        QCOMPARE(r.HTTPResponse->StatusCode(), status);
        QCOMPARE(r.Success, success);
        // Refused answers carry a JSON object too, so the field reads below need no further guard.
        QVERIFY(r.ResponseData && r.ResponseData->isObject());
        const QJsonObject data = r.ResponseData->toObject();
        // The row's count: 2 when the challenge is answered, 1 when there is no user name to
        // answer with.
        QCOMPARE(server.requests().size(), requests);
        QVERIFY(!server.requests().first().hasHeader("Authorization")); // nothing offered before a challenge
        if (success) {
            QCOMPARE(data.value("to").toString(), "+15559870000");
            QCOMPARE(data.value("body").toString(), "Hi & bye = 1+1 ü");
            QCOMPARE(server.smsMessages().size(), kept + 1);
            const SmsMessage m = server.smsMessages().last();
            QCOMPARE(m.from, "+15551230000");
            QCOMPARE(m.body, "Hi & bye = 1+1 ü");
            // The fields in their order, each escaped so that "+", "&" and "=" arrive as written.
            const RecordedRequest rec = server.lastRequest();
            // Spaces go out as %20 rather than "+", and "ü" goes out as its UTF-8 bytes C3 BC,
            // each escaped.
            QCOMPARE(rec.body,
                     QByteArray(
                         "From=%2B15551230000&To=%2B15559870000&Body=Hi%20%26%20bye%20%3D%201%2B1%20%C3%BC"));
            QCOMPARE(rec.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            // Basic credentials are the base64 of "sid:token" encoded as UTF-8.
            QCOMPARE(rec.header("Authorization"), "Basic " + (Sid + ":" + Token).toUtf8().toBase64());
        } else {
            QCOMPARE(data.value("code").toInt(), 20003);
            QCOMPARE(data.value("status").toInt(), 401);
            QCOMPARE(server.smsMessages().size(), kept);
        }
    }

    // What the stand-in refuses even from its account.
    void messagesRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");

        // Every row but the last posts to the account's own messages address with correct
        // credentials, so each refusal comes from the fields or the resource.
        const QString ok = messagesUrl(Sid);
        QTest::newRow("no To") << ok << form("+1555", "", "hi") << 400 << 21604;
        // Written out by hand because form() always adds a Body field.
        QTest::newRow("no Body") << ok << QStringList{"From=+1555", "To=+1666"} << 400 << 21602;
        QTest::newRow("body too long") << ok << form("+1555", "+1666", QString(1601, 'x')) << 400 << 21617;
        QTest::newRow("other resource")
            << QString(ok).replace("Messages.json", "Calls.json") << form("1", "2", "3") << 404 << 20404;
    }

    void messagesRefused()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        QFETCH(int, status);
        QFETCH(int, code);
        const int kept = Fixture::Server().smsMessages().size();
        TMyClient client(Sid, Token, QString());
        const TMyClientResponse r = client.Post(path, fields, QString(), QString(), QString());
        QCOMPARE(r.HTTPResponse->StatusCode(), status);
        QVERIFY(!r.Success);
        QVERIFY(r.ResponseData);
        QCOMPARE(r.ResponseData->toObject().value("code").toInt(), code);
        // No refused post stores a message.
        QCOMPARE(Fixture::Server().smsMessages().size(), kept);
    }

    // A proxy that asks for credentials gets none of the account's, from the classes or from SendSMS;
    // its 407 is the answer, not an exception.
    void proxyChallengeNotAnswered()
    {
        // The canned server plays the proxy and answers every request with a 407 that asks for
        // Basic credentials.
        CannedServer proxy(
            httpReply("407 Proxy Authentication Required",
                      "Proxy-Authenticate: Basic realm=\"corp\"\r\nContent-Type: application/json\r\n",
                      R"({"error":"proxy"})"));
        const ProxyScope scope(proxy.serverPort());
        // A host under ".invalid" never resolves, so these requests can only reach something
        // through the proxy, and all of them land at the canned server.
        const QString url =
            QStringLiteral("http://sms.invalid/2010-04-01/Accounts/") + Sid + "/Messages.json";

        RecordingClient client(Sid, Token, QString());
        const TMyClientResponse r = client.Post(url, form("1", "2", "3"), QString(), QString(), QString());
        QCOMPARE(r.HTTPResponse->StatusCode(), 407);
        QVERIFY(!r.Success);
        // The event is raised once, for the proxy; the server target never comes up, because the
        // proxy answers first.
        QCOMPARE(client.targets, QList<TAuthTargetType>{TAuthTargetType::Proxy});

        // SendSMS takes the accounts collection address and adds the account and the messages path
        // itself.
        SendSMS(QStringLiteral("http://sms.invalid/2010-04-01/Accounts"), Sid, Token, "1", "2", "3");

        // One request from Post and one from SendSMS, so neither retried with credentials for the
        // proxy.
        QCOMPARE(proxy.requests.size(), 2);
        for (const QByteArray& request : proxy.requests) {
            // Lowercasing makes the header check ignore case; on failure the request text is
            // printed.
            QVERIFY2(!request.toLower().contains("proxy-authorization"), request.constData());
            QVERIFY(!request.contains(Token.toUtf8()));
            // Neither the token nor the Basic encoding of the pair appears anywhere in either
            // request.
            QVERIFY(!request.contains((Sid + ":" + Token).toUtf8().toBase64()));
        }
    }

    // An error in an authentication handler comes out of Post, after the request is over.
    void authEventErrorRaised()
    {
        const int kept = Fixture::Server().smsMessages().size();
        RecordingClient client(Sid, Token, QString());
        client.throwing = true;
        // raised returns the exception's message; each of the empty braces gives an empty QString
        // for the last three arguments.
        QCOMPARE(raised<Exception>([&] { client.Post(messagesUrl(Sid), form("1", "2", "3"), {}, {}, {}); }),
                 "handler failed");
        // The handler ran once, so the error ended the exchange before any retry.
        QCOMPARE(client.targets.size(), 1);
        // No message is stored, since the credentials were never sent.
        QCOMPARE(Fixture::Server().smsMessages().size(), kept);
    }

    void sendSMS()
    {
        BrindleServer& server = Fixture::Server();
        const int kept = server.smsMessages().size();
        // The collection address; SendSMS adds the escaped account and "/Messages.json".
        const QString accounts = server.baseUrl() + QStringLiteral("/2010-04-01/Accounts");

        SendSMS(accounts, Sid, Token, "+15551230000", "+15559870000", "Load 4 is on its way");
        QCOMPARE(server.smsMessages().size(), kept + 1);
        const SmsMessage m = server.smsMessages().last();
        QCOMPARE(m.accountSid, Sid);
        QCOMPARE(m.to, "+15559870000");
        QCOMPARE(m.body, "Load 4 is on its way");
        // From is sent as the first form field.
        QCOMPARE(server.lastRequest().body.left(5), QByteArray("From="));

        // A refused token is told to nobody.
        server.clearRequests();
        SendSMS(accounts, Sid, "wrong", "+1", "+2", "x");
        QCOMPARE(server.smsMessages().size(), kept + 1);
        // Two requests and a final 401: the refusal is not retried again, and since the call
        // returned, it raised nothing.
        QCOMPARE(server.lastRequest().status, 401);
        QCOMPARE(server.requests().size(), 2);

        // A transport failure is raised, without the token.
        const QString text = raised<ENetHTTPClientException>([&] {
            // With nothing listening on the closed port, the connection fails, and SendSMS passes
            // that on as ENetHTTPClientException.
            SendSMS(QStringLiteral("http://127.0.0.1:%1/2010-04-01/Accounts").arg(Fixture::ClosedPort()), Sid,
                    Token, "1", "2", "3");
        });
        QVERIFY2(text.contains("refused"), qPrintable(text));
        // The error text mentions the refused connection but never the token.
        QVERIFY(!text.contains(Token));
    }

    // The account is one path segment of the address, whatever it holds: nothing in it may end the
    // segment, start a query or climb out of the accounts collection.
    void sendSMSKeepsTheAccountOneSegment_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << Sid << "/2010-04-01/Accounts/" + Sid.toLatin1() + "/Messages.json";
        // Each "/" is escaped as %2F, so the dots stay inside one segment and cannot climb.
        QTest::newRow("slash and dots")
            << "AC1/../../x" << QByteArray("/2010-04-01/Accounts/AC1%2F..%2F..%2Fx/Messages.json");
        // "?", "=" and "#" are escaped too, so no query or fragment starts and no To field can be
        // smuggled in.
        QTest::newRow("query and fragment")
            << "AC1?To=9#x" << QByteArray("/2010-04-01/Accounts/AC1%3FTo%3D9%23x/Messages.json");
        // A "%" already present becomes %25, so "%2F" in the account is not read later as a slash;
        // the space becomes %20 and "é" its UTF-8 bytes C3 A9.
        QTest::newRow("blank, percent, non-ASCII")
            << "AC 1%2Fé" << QByteArray("/2010-04-01/Accounts/AC%201%252F%C3%A9/Messages.json");
    }
    void sendSMSKeepsTheAccountOneSegment()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, target);
        RawHttpServer service;
        SendSMS(service.url(QStringLiteral("/2010-04-01/Accounts")), account, Token, "+1", "+2", "hi");
        // Exactly one request arrived, and its target is compared as received, byte for byte, with
        // the row.
        QCOMPARE(service.targets(), QList<QByteArray>{target});
        // The form values are escaped in the same way as in the messages test: "+1" arrives as
        // %2B1.
        QCOMPARE(service.requests.first().body, QByteArray("From=%2B1&To=%2B2&Body=hi"));
    }

    // "." and ".." cannot be escaped and would climb the path as a segment: nothing is sent.
    void sendSMSRefusesADotSegment_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("dot") << QStringLiteral(".");
        // Dots alone are left alone by percent-escaping, so they must be refused rather than sent.
        QTest::newRow("dot dot") << QStringLiteral("..");
    }
    void sendSMSRefusesADotSegment()
    {
        QFETCH(QString, account);
        RawHttpServer service;
        // The exception comes before any connection is made, so the service records no request at
        // all.
        QVERIFY_THROWS_EXCEPTION(Exception, SendSMS(service.url(QStringLiteral("/2010-04-01/Accounts")),
                                                    account, Token, "+1", "+2", "hi"));
        QVERIFY(service.targets().isEmpty());
    }

    // The challenge's scheme and realm as the server wrote them; only Basic and Digest are answered.
    void challengesAreAnsweredInTheirScheme_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QString>("realm");            // as handed to the event; "-": not asked
        QTest::addColumn<QByteArray>("authorization"); // how the answer starts; empty: none sent
        // A Basic challenge is answered with a Basic header.
        QTest::newRow("basic") << QByteArray(R"(Basic realm="Corrow SMS")") << "Corrow SMS"
                               << QByteArray("Basic ");
        // The comma inside the quoted realm must not split the challenge; the Digest answer starts
        // with the user name set by the event and the realm exactly as written.
        QTest::newRow("digest, comma in the realm")
            << QByteArray(R"(Digest realm="Corrow, SMS", nonce="n0", qop="auth", algorithm=MD5)")
            << "Corrow, SMS" << QByteArray("Digest username=\"AC1\", realm=\"Corrow, SMS\"");
        // With an unspoken scheme listed first, the Digest challenge later in the same header is
        // still found and answered.
        QTest::newRow("digest offered after another scheme")
            << QByteArray(R"(Negotiate, Digest realm="sms", nonce="n1")") << "sms" << QByteArray("Digest ");
        // The backslash escapes are removed before the realm is handed to the event.
        QTest::newRow("escaped quote in the realm")
            << QByteArray(R"(Basic realm="say \"hi\"")") << "say \"hi\"" << QByteArray("Basic ");
        // When the only scheme offered is not spoken, the event is never called, nothing is
        // retried and the 401 is returned.
        QTest::newRow("a scheme not spoken") << QByteArray("Negotiate") << "-" << QByteArray();
        QTest::newRow("no challenge at all") << QByteArray() << "-" << QByteArray();
    }
    void challengesAreAnsweredInTheirScheme()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QString, realm);
        QFETCH(QByteArray, authorization);
        RawHttpServer service;
        // The service challenges any request without Authorization and accepts any request that
        // has one, so the final status shows only whether an answer was sent.
        service.answer = [&](const RawRequest& r) {
            if (r.hasHeader("Authorization")) return RawAnswer::Reply(201, R"({"sid":"SM1"})");
            return RawAnswer::Reply(401, R"({"code":20003})", "application/json",
                                    challenge.isEmpty() ? QByteArray()
                                                        : "WWW-Authenticate: " + challenge + "\r\n");
        };
        TNetHTTPClient client;
        QStringList asked;
        // The event sets the user name and password; the target, abort flag and persistence are
        // left as given.
        client.SetOnAuthEvent([&](QObject*, TAuthTargetType, const QString& r, const QString&, QString& user,
                                  QString& password, bool&, TAuthPersistenceType&) {
            asked << r;
            user = QStringLiteral("AC1");
            password = Token;
        });
        const IHTTPResponse response =
            client.Post(service.url(QStringLiteral("/Messages.json")), form("1", "2", "3"));
        // When the event is asked, it is asked exactly once, with the decoded realm.
        QCOMPARE(asked, realm == QLatin1String("-") ? QStringList() : QStringList{realm});
        QCOMPARE(response->StatusCode(), authorization.isEmpty() ? 401 : 201);
        // In the unanswered rows the last request is the first one and carries no Authorization,
        // and an empty header starts with the empty prefix, so the check still passes.
        const QByteArray sent = service.requests.last().header("Authorization");
        QVERIFY2(sent.startsWith(authorization), sent.constData());
        if (authorization.isEmpty()) QCOMPARE(service.requests.size(), 1);
        // Only Basic is compared in full; the Digest answer depends on the nonce, so for Digest
        // just its start is checked.
        if (authorization.startsWith("Basic"))
            QCOMPARE(sent, "Basic " + ("AC1:" + Token).toUtf8().toBase64());
    }

    // The test action sends its fixed message with the [SMS] settings; without them it sends nothing
    // and raises.
    void speedButton1Click()
    {
        BrindleServer& server = Fixture::Server();
        const int kept = server.smsMessages().size();
        // From is written with dashes, yet the stored message shows "5551234567", so the dashes
        // are removed before sending.
        Fixture::WriteServerConfig(
            QStringLiteral("[SMS]\nHost=%1\nAccountSid=%2\nAuthToken=%3\nFrom=555-123-4567\nTo=5559876543\n")
                .arg(server.baseUrl(), Sid, Token));
        TfrmBrindleClient* form = Fixture::BootForm();
        // The form passes itself as the sender, as a click handler would receive it.
        form->SpeedButton1Click(form);
        QCOMPARE(server.smsMessages().size(), kept + 1);
        const SmsMessage m = server.smsMessages().last();
        QCOMPARE(m.from, "5551234567");
        QCOMPARE(m.to, "5559876543");
        QCOMPARE(m.body, "Hey How Are Ya!");

        // With no text given, the settings hold no [SMS] values, so the address is refused before
        // any request is made.
        Fixture::WriteServerConfig();
        server.clearRequests();
        QCOMPARE(raised<ENetHTTPClientException>([&] { form->SpeedButton1Click(form); }),
                 "The request address is not a valid web address");
        // Still one message more than at the start: the second click stored nothing.
        QCOMPARE(server.smsMessages().size(), kept + 1);
        // Tears the form down so that a later test boots a fresh one.
        Fixture::DestroyForm();
    }
};

// Expands to the test program's main for this class; the moc include below supplies the
// meta-object code that Q_OBJECT needs.
BRINDLE_TEST_MAIN(TestSms)
#include "tst_sms.moc"
