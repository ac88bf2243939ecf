/*
 * Imitates the backend over local HTTP. A guarded listener screens each request head. The front
 * end passes the request to Private::handle, which takes the faults armed for that one request,
 * routes it, writes the reply and records it. Backend paths go to the session calls, the report
 * service, sample-dataset GETs or POST handlers, after admit checks the session and company
 * access. Other paths go to the company web pages and the map and SMS services. Test code arms
 * faults, adds users and samples, and reads back requests, received rows, saved files and texts.
 */
#include "BrindleServer.h"

#include "CompanyData.h"
#include "CompanyWeb.h"
#include "HttpBasics.h"
#include "MapService.h"
#include "PostHandlers.h"
#include "ReportService.h"
#include "ServerDataset.h"
#include "Sessions.h"
#include "SmsService.h"

#include <QAbstractHttpServer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace DS = ServerDataset;

// A path that starts with this plus '/' is a backend request; the rest is its resource, compared
// case-insensitively.
const char* const BrindleServer::BasePath = "/RADServer11/EMSServer.dll";
// The content type of every sample-dataset reply.
const char* const BrindleServer::FireDACContentType = "application/vnd.embarcadero.firedac+json";

// ---------------------------------------------------------------------------------------------------------------
// RecordedRequest

bool RecordedRequest::hasQueryItem(const QString& name) const
{
    // Names compare case-sensitively and the first match wins, so a repeated parameter answers
    // with its first value.
    for (const auto& item : queryItems)
        if (item.first == name) return true;
    return false;
}

QString RecordedRequest::queryValue(const QString& name) const
{
    for (const auto& item : queryItems)
        if (item.first == name) return item.second;
    return QString();
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    // Header names compare case-insensitively; the first match wins.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return QByteArray();
}

// ---------------------------------------------------------------------------------------------------------------
// Private

namespace {

// A get resource: which sample dataset answers it and which query parameter picks its rows.
struct GetResource
{
    const char* resource;
    const char* dataset;
    const char* param;  // nullptr: every row
    const char* column; // the column the parameter is compared with
    bool hideColumn;    // the column exists only for the server's filter, the client's table lacks it
    // A parameter value of 0 (after trimming) serves every row instead of filtering.
    bool zeroMeansAll;
};

// get looks these up case-insensitively; no two names are equal.
const GetResource GetResources[] = {
    {"Capture/SO", "qrySOInfo", "SO_NO", "SO_NO", false, false},
    {"Capture/WO", "qryWOInfo", "WO_NO", "WO_NO", false, false},
    {"Capture/FA", "qryFAInfo", "FA_HDR_ID", "FA_HDR_ID", false, false},
    {"Capture/FAAttachments", "qryGetFAAttach", "FA_HDR_ID", "FA_HDR_ID", false, false},
    {"Capture/FAInspections", "qryGetFAInspections", "FA_HDR_ID", "FA_HDR_ID", false, false},
    {"Capture/FASerialized", "qryFASerInfo", "FA_SERIALIZED_ID", "FA_SERIALIZED_ID", false, false},
    {"Capture/Employee", "qryEmpInfo", "EMP_ID", "EMP_ID", false, false},
    {"Capture/PO", "qryPOInfo", "PO_ID", "PO_ID", false, false},
    {"Capture/TGC", "qryTGCInfo", "TGC_NO", "TGC_NO", false, false},
    {"Capture/TGCAttach", "qryTGCAttach", "TGC_NO", "TGC_NO", true, false},
    {"Capture/SOHazards", "qrySiteHazards", "FA_CLASS_ID", "FA_CLASS_ID", true, false},
    {"DoorShop/GetStatuses", "qryStatuses", nullptr, nullptr, false, false},
    {"DoorShop/GetResources", "qryResources", nullptr, nullptr, false, false},
    {"DoorShop/GetDoorShop", "qryDoorShop", "ResourceID", "RESOURCE_ID", false, true},
    {"DoorShop/GetConfigurator", "qryConfigurator", nullptr, nullptr, false, false},
};

const QString SecurityLogin = QStringLiteral("Security/Login");

// What the log keeps of a request, body aside.
RecordedRequest recordedFrom(const QByteArray& method, const QUrl& url,
                             const QList<QPair<QByteArray, QByteArray>>& headers)
{
    RecordedRequest rec;
    rec.method = method;
    // The path is decoded for matching; the query stays encoded and is decoded into items
    // separately.
    rec.path = url.path(QUrl::FullyDecoded);
    rec.rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
    rec.queryItems = DecodeQuery(rec.rawQuery);
    rec.headers = headers;
    return rec;
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    // A method not listed here is logged as UNKNOWN, and a backend request with it gets 405.
    default:
        return "UNKNOWN";
    }
}

} // namespace

// QAbstractHttpServer hands over the socket, which the faults need: a delayed reply is written late,
// a dropped one is never written.
class HttpFrontEnd : public QAbstractHttpServer
{
public:
    using Handler = std::function<void(const QHttpServerRequest&, QTcpSocket*)>;
    HttpFrontEnd(Handler handler, QObject* parent) : QAbstractHttpServer(parent), handler(std::move(handler))
    {
    }

    static void respond(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply)
    {
        // Writes the status, the content type when set, the extra headers, the length, and a close
        // notice when the listener will close the connection after this answer.
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
        for (const auto& h : reply.headers)
            responder.writeHeader(h.first, h.second);
        // Always sent, so an emptied body reports 0.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        if (GuardedTcpServer::closesAfterAnswer(socket)) responder.writeHeader("Connection", "close");
        responder.writeBody(reply.body);
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        // The handler may run an event loop for a delay, during which the socket can be deleted;
        // then requestAnswered is skipped.
        const QPointer<QTcpSocket> alive(socket);
        GuardedTcpServer::requestTaken(socket);
        handler(request, socket);
        if (alive) GuardedTcpServer::requestAnswered(socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override { socket->abort(); }

private:
    Handler handler;
};

class BrindleServer::Private
{
public:
    explicit Private(BrindleServer* q) : q(q) {}

    BrindleServer* q;
    HttpFrontEnd* http = nullptr;         // a child, so that moving the server to a thread moves it too
    GuardedTcpServer* listener = nullptr; // the HTTP front end's, once listening
    ServerLimits limits;
    quint16 port = 0;
    // On at start: every request is kept until setRecording(false).
    bool recording = true;

    CompanyData data;
    Sessions sessions;
    PostHandlers posts{data};

    // Faults for the next request.
    bool failArmed = false;
    // Status, body and type stay set after a failure; they apply only while failArmed is set.
    int failStatus = 0;
    QByteArray failBody;
    QByteArray failContentType;
    QByteArray forcedContentType;
    bool emptyBody = false;
    int delayMs = 0;
    bool dropArmed = false;
    QByteArray dropHead; // of the dropped request, whose resends are dropped too; empty when none
    QByteArray dropBody;

    QList<RecordedRequest> recorded;
    QHash<QString, QJsonArray> received; // by lower-case resource
    SmsService sms;

    void loadSampleData();
    GuardHooks guardHooks();
    void handle(const QHttpServerRequest& request, QTcpSocket* socket);
    std::optional<Reply> admit(const RecordedRequest& rec) const;
    Reply route(const RecordedRequest& rec);
    Reply backend(const RecordedRequest& rec, const QString& resource);
    Reply get(const RecordedRequest& rec, const QString& resource);
    void record(RecordedRequest rec);
};

void BrindleServer::Private::loadSampleData()
{
    // Companies and their datasets first, then the users and sessions.
    data.loadSamples();
    sessions.loadSamples();
}

void BrindleServer::Private::handle(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest rec = recordedFrom(methodName(request.method()), request.url(), request.headers());
    rec.body = request.body();
    // The log shows the path as it arrived: decoded, an escaped line break could forge a log line.
    const QString logPath = request.url().path(QUrl::FullyEncoded);

    // Take this request's faults before anything can re-enter (the delay runs an event loop).
    const int delay = std::exchange(delayMs, 0);
    // The first request after dropNext is dropped and becomes the pattern. Later requests with the
    // same head and body, like a client's resend, are dropped too, and the first different one
    // clears the pattern and is served.
    bool drop = false;
    if (dropArmed || !dropHead.isEmpty()) {
        // Head and body apart: the body is shared, not copied.
        const QByteArray head = rec.method + ' ' + rec.path.toUtf8() + '?' + rec.rawQuery;
        if (dropArmed) {
            dropArmed = false;
            drop = true;
            dropHead = head;
            dropBody = rec.body;
        } else {
            drop = head == dropHead && rec.body == dropBody;
            if (!drop) {
                dropHead.clear();
                dropBody.clear();
            }
        }
    }
    // Only the flag is consumed; the failure's status, body and type are read as they stand.
    const bool fail = std::exchange(failArmed, false);
    const int status = failStatus;
    const QByteArray failText = failBody, failType = failContentType;
    const QByteArray contentType = std::exchange(forcedContentType, QByteArray());
    const bool empty = std::exchange(emptyBody, false);

    QPointer<QTcpSocket> guard(socket);
    if (delay > 0) {
        const QPointer<BrindleServer> alive(q);
        QEventLoop wait;
        // Waits the delay while other events, other requests among them, are handled.
        QTimer::singleShot(delay, &wait, &QEventLoop::quit);
        // In a test the server shares the client's thread: the user's input is not this loop's to
        // take, a server elsewhere would leave it to the client's own wait.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        // Nothing is written, logged or recorded for a request whose server is gone.
        if (!alive) return; // the server went away while this reply waited
    }
    if (drop) {
        // Closes the connection without an answer; status 0 marks the drop in the record.
        if (guard) socket->abort();
        rec.status = 0;
        Q_EMIT q->requestLogged(
            QStringLiteral("%1 %2 -> dropped").arg(QString::fromLatin1(rec.method), logPath));
        record(rec);
        return;
    }

    // An armed failure replaces routing, so no handler runs; the forced content type and empty
    // body apply to either reply.
    Reply reply = fail ? Reply{status, failType, failText} : route(rec);
    if (!contentType.isEmpty()) reply.contentType = contentType;
    if (empty) reply.body.clear();

    // The client may have left during the delay; the reply is then not written but still logged
    // and recorded.
    if (guard && socket->state() == QAbstractSocket::ConnectedState)
        HttpFrontEnd::respond(request, socket, reply);
    rec.status = reply.status;
    Q_EMIT q->requestLogged(
        QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(rec.method), logPath).arg(reply.status));
    record(rec);
}

void BrindleServer::Private::record(RecordedRequest rec)
{
    // Requests are logged through requestLogged even while recording is off.
    if (recording) recorded.append(std::move(rec));
}

GuardHooks BrindleServer::Private::guardHooks()
{
    const auto fromHead = [](const RequestHead& head) {
        // Built from the raw request target, since these hooks run before an HTTP request exists.
        return recordedFrom(head.method, QUrl::fromEncoded(head.target), head.headers);
    };
    GuardHooks hooks;
    // Runs on the head. A refusal from admit becomes the answer at once; otherwise trusted tells
    // the listener whether a large body may follow.
    hooks.screen = [this, fromHead](const RequestHead& head, bool& trusted) {
        const RecordedRequest rec = fromHead(head);
        if (const std::optional<Reply> refusal = admit(rec))
            return GuardAnswer{refusal->status, refusal->contentType, refusal->body};
        // Only a backend request of a signed-in user may bring a large body (photos).
        const QString base = QLatin1String(BasePath) + QLatin1Char('/');
        trusted = rec.path.startsWith(base, Qt::CaseInsensitive) && sessions.sessionUser(rec) != nullptr;
        return GuardAnswer();
    };
    // Errors the listener raises take the same form as routed error replies.
    hooks.error = [](int status, const QString& description) {
        const Reply r = errorReply(status, description);
        return GuardAnswer{r.status, r.contentType, r.body};
    };
    // Requests the listener turned away are logged and recorded with its status, the path cut to
    // 200 characters.
    hooks.refused = [this, fromHead](const RequestHead& head, int status) {
        RecordedRequest rec = fromHead(head);
        rec.status = status;
        const QString logPath = QUrl::fromEncoded(head.target).path(QUrl::FullyEncoded);
        Q_EMIT q->requestLogged(QStringLiteral("%1 %2 -> %3")
                                    .arg(QString::fromLatin1(rec.method), logPath.left(200))
                                    .arg(status));
        record(rec);
    };
    return hooks;
}

// Who may ask for what. Every backend resource but the session calls needs a live session, and a
// request that names a company database must come from one of that company's users. New backend
// resources pass here by being under the base path; anything else that serves a company's data must
// call it itself. Runs on a request's head before its body is read, and again when it is routed.
std::optional<Reply> BrindleServer::Private::admit(const RecordedRequest& rec) const
{
    const QString base = QLatin1String(BasePath) + QLatin1Char('/');
    // Paths outside the base are not checked here.
    if (!rec.path.startsWith(base, Qt::CaseInsensitive)) return std::nullopt;
    const QString resource = rec.path.mid(base.size());
    // Signing in and out need no session.
    if (resource.compare(QLatin1String("users/login"), Qt::CaseInsensitive) == 0 ||
        resource.compare(QLatin1String("users/logout"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const User* user = sessions.sessionUser(rec);
    // Without a live session, every other backend resource answers 401 before any alias is looked
    // at.
    if (!user) return errorReply(401, QStringLiteral("A valid session token is required"));
    const QString alias = rec.queryValue(QStringLiteral("Database"));
    const int ci = data.companyIndex(alias);
    // A missing or unknown alias is the resource's to answer (400).
    if (ci >= 0 && !belongs(*user, data.companies.at(ci)))
        return errorReply(403, QStringLiteral("User %1 has no access to database %2").arg(user->name, alias));
    return std::nullopt;
}

Reply BrindleServer::Private::route(const RecordedRequest& rec)
{
    const QString base = QLatin1String(BasePath) + QLatin1Char('/');
    // Backend first, then the exact report path, then the purchase-order prefix, then map and SMS;
    // anything else is 404.
    if (rec.path.startsWith(base, Qt::CaseInsensitive)) return backend(rec, rec.path.mid(base.size()));
    if (rec.path.compare(QLatin1String("/reporting/GetInspectionReport"), Qt::CaseInsensitive) == 0)
        return CompanyWeb::inspectionReport(rec, data);
    if (rec.path.startsWith(QLatin1String("/AP/GetPOID/"), Qt::CaseInsensitive))
        return CompanyWeb::purchaseOrderId(rec, data);
    if (MapService::answers(rec.path)) {
        const MapService::Answer a = MapService::answer(rec);
        return {a.status, a.contentType, a.body};
    }
    if (SmsService::handles(rec.path)) {
        SmsService::Answer a = sms.answer(rec.method, rec.path, rec.header("Authorization"),
                                          rec.header("Content-Type"), rec.body);
        return {a.status, a.contentType, a.body, a.headers};
    }
    return errorReply(404, QStringLiteral("No such address"));
}

Reply BrindleServer::Private::backend(const RecordedRequest& rec, const QString& resource)
{
    if (resource.compare(QLatin1String("users/login"), Qt::CaseInsensitive) == 0)
        return rec.method == "POST" ? sessions.login(rec) : errorReply(405, QStringLiteral("Use POST"));
    if (resource.compare(QLatin1String("users/logout"), Qt::CaseInsensitive) == 0)
        return rec.method == "POST" ? sessions.logout(rec) : errorReply(405, QStringLiteral("Use POST"));

    // Checked again on the full request, so no backend resource is served without it, whatever the
    // head screening did.
    if (const std::optional<Reply> refusal = admit(rec)) return *refusal;
    // The report service takes every method and answers for itself.
    if (resource.compare(QLatin1String(ReportService::Resource), Qt::CaseInsensitive) == 0) {
        const auto a = ReportService::getReport(rec.method, rec.hasQueryItem(QStringLiteral("FileName")),
                                                rec.queryValue(QStringLiteral("FileName")));
        return a.status == 200 ? Reply{200, a.contentType, a.body} : errorReply(a.status, a.error);
    }
    if (rec.method == "GET") return get(rec, resource);
    if (rec.method == "POST")
        return posts.post(rec, resource, *sessions.sessionUser(rec), recording ? &received : nullptr);
    return errorReply(405, QStringLiteral("Use GET or POST"));
}

Reply BrindleServer::Private::get(const RecordedRequest& rec, const QString& resource)
{
    const QString alias = rec.queryValue(QStringLiteral("Database"));
    // An empty Database= is present, so it reaches the alias lookup and gets "Unknown database
    // alias".
    if (!rec.hasQueryItem(QStringLiteral("Database")))
        return errorReply(400, QStringLiteral("Missing parameter Database"));
    const int ci = data.companyIndex(alias);
    if (ci < 0) return errorReply(400, QStringLiteral("Unknown database alias %1").arg(alias));
    const Company& company = data.companies.at(ci);

    if (resource.compare(SecurityLogin, Qt::CaseInsensitive) == 0)
        return sessions.securityLogin(rec, company, q->baseUrl());

    const GetResource* def = nullptr;
    for (const GetResource& g : GetResources)
        if (resource.compare(QLatin1String(g.resource), Qt::CaseInsensitive) == 0) def = &g;
    if (!def) return errorReply(404, QStringLiteral("No resource %1").arg(resource));

    // Datasets are keyed in lower case, as replaceSample stores them.
    const auto it = company.data.constFind(QString::fromLatin1(def->dataset).toLower());
    if (it == company.data.constEnd())
        return errorReply(500, QStringLiteral("No sample data for %1").arg(QLatin1String(def->dataset)));
    // Without a parameter the sample is served byte for byte.
    if (!def->param) return {200, QByteArray(FireDACContentType), it->raw};

    const QString param = QLatin1String(def->param);
    if (!rec.hasQueryItem(param)) return errorReply(400, QStringLiteral("Missing parameter %1").arg(param));
    const QString wanted = rec.queryValue(param);
    // Only the dataset's first table is filtered and served.
    QJsonObject table = DS::tables(it->doc.root).at(0).toObject();
    // DoorShop/GetDoorShop with ResourceID=0 serves every row; with ResourceID=7 it keeps the rows
    // whose RESOURCE_ID matches "7".
    if (!(def->zeroMeansAll && wanted.trimmed() == QLatin1String("0"))) {
        QJsonArray picked;
        for (const QJsonValue& r : DS::rows(table))
            if (DS::matches(DS::value(r.toObject(), QLatin1String(def->column)), wanted)) picked.append(r);
        table = DS::withRows(table, picked);
    }
    // Removed after filtering, which needs the column.
    if (def->hideColumn) table = DS::withoutColumn(table, QLatin1String(def->column));
    return {200, QByteArray(FireDACContentType), serve(*it, table, q->baseUrl())};
}

// ---------------------------------------------------------------------------------------------------------------
// BrindleServer

BrindleServer::BrindleServer(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    // The handler keeps Private's pointer; the destructor deletes http first, so it never calls
    // into freed state.
    d->http = new HttpFrontEnd(
        [p = d.get()](const QHttpServerRequest& request, QTcpSocket* socket) { p->handle(request, socket); },
        this);
    d->loadSampleData();
}

BrindleServer::~BrindleServer()
{
    delete d->http; // before the state its handler uses
}

bool BrindleServer::listen(quint16 port)
{
    // A new listener for each call, made with the current hooks and limits.
    auto* listener = new GuardedTcpServer(d->guardHooks(), d->limits);
    // Localhost only; with port 0 the system picks one, read back below.
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        delete listener;
        return false;
    }
    d->http->bind(listener); // takes it as a child
    d->listener = listener;
    d->port = listener->serverPort();
    return true;
}

quint16 BrindleServer::port() const
{
    return d->port;
}

QString BrindleServer::baseUrl() const
{
    // Port 0 until listen succeeds.
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void BrindleServer::setDataFolder(const QString& folder)
{
    d->posts.setDataFolder(folder);
}

QString BrindleServer::dataFolder() const
{
    return d->posts.dataFolder();
}

bool BrindleServer::replaceSample(const QString& alias, const QByteArray& document)
{
    const int ci = d->data.companyIndex(alias);
    if (ci < 0) return false;
    QString error;
    // The parse error is dropped; the dataset replaces the one with the same lower-cased table
    // name in that company only.
    const std::optional<Dataset> set = readDataset(document, error);
    if (!set) return false;
    d->data.companies[ci].data.insert(set->table.toLower(), *set);
    return true;
}

void BrindleServer::addUser(const QString& userName, const QString& password)
{
    d->sessions.addUser(userName, password);
}

void BrindleServer::setLimits(const ServerLimits& limits)
{
    d->limits = limits;
    // Applies to a running listener as well as later ones.
    if (d->listener) d->listener->setLimits(limits);
}

ServerLimits BrindleServer::limits() const
{
    return d->limits;
}

void BrindleServer::failNext(int httpStatus, const QByteArray& body, const QByteArray& contentType)
{
    // Arms one failure; the next request is answered with these instead of being routed.
    d->failArmed = true;
    d->failStatus = httpStatus;
    d->failBody = body;
    d->failContentType = contentType;
}

void BrindleServer::nextContentType(const QByteArray& contentType)
{
    d->forcedContentType = contentType;
}

void BrindleServer::nextEmptyBody()
{
    d->emptyBody = true;
}

void BrindleServer::delayNext(int ms)
{
    d->delayMs = ms;
}

void BrindleServer::dropNext()
{
    d->dropArmed = true;
}

void BrindleServer::clearFaults()
{
    // Also clears the drop pattern, so resends of a dropped request are served again.
    d->failArmed = false;
    d->forcedContentType.clear();
    d->emptyBody = false;
    d->delayMs = 0;
    d->dropArmed = false;
    d->dropHead.clear();
    d->dropBody.clear();
}

void BrindleServer::setRecording(bool on)
{
    d->recording = on;
}

QList<RecordedRequest> BrindleServer::requests() const
{
    return d->recorded;
}

RecordedRequest BrindleServer::lastRequest() const
{
    // An empty record when nothing has been recorded.
    return d->recorded.isEmpty() ? RecordedRequest() : d->recorded.constLast();
}

void BrindleServer::addSmsAccount(const QString& accountSid, const QString& authToken)
{
    d->sms.addAccount(accountSid, authToken);
}

QList<SmsMessage> BrindleServer::smsMessages() const
{
    return d->sms.messages();
}

void BrindleServer::clearRequests()
{
    // Only the request log; received rows and saved files stay.
    d->recorded.clear();
}

QJsonArray BrindleServer::receivedRows(const QString& resource) const
{
    // Lower-cased to match how received rows are keyed.
    return d->received.value(resource.toLower());
}

QStringList BrindleServer::savedFiles() const
{
    return d->posts.savedFiles();
}

QStringList BrindleServer::sessionTokens() const
{
    return d->sessions.tokens();
}

int BrindleServer::logoutCount() const
{
    return d->sessions.logoutCount();
}

void BrindleServer::dropSessions()
{
    d->sessions.dropAll();
}
