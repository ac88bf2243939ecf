#include "BrindleServer.h"

#include "CompanyData.h"
#include "CompanyWeb.h"
#include "HttpBasics.h"
#include "MapService.h"
#include "ReportService.h"
#include "ServerDataset.h"
#include "Sessions.h"
#include "SmsService.h"
#include "StagedFiles.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace DS = ServerDataset;

const char* const BrindleServer::BasePath = "/RADServer11/EMSServer.dll";
const char* const BrindleServer::FireDACContentType = "application/vnd.embarcadero.firedac+json";

// ---------------------------------------------------------------------------------------------------------------
// RecordedRequest

bool RecordedRequest::hasQueryItem(const QString& name) const
{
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
    bool zeroMeansAll;
};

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
const QString PostLogin = QStringLiteral("Security/PostLogin");
const QString PostAttachments = QStringLiteral("Capture/PostAttachments");
const QString PostHazards = QStringLiteral("Capture/PostHazards");

// What the log keeps of a request, body aside.
RecordedRequest recordedFrom(const QByteArray& method, const QUrl& url,
                             const QList<QPair<QByteArray, QByteArray>>& headers)
{
    RecordedRequest rec;
    rec.method = method;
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
    default:
        return "UNKNOWN";
    }
}

// File names built from what a client sent: letters and digits only.
QString safeName(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

// A whole number that fits the 32-bit integer columns of the company tables.
bool isInteger(const QJsonValue& v)
{
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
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
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
        for (const auto& h : reply.headers)
            responder.writeHeader(h.first, h.second);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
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
    QString dataFolder;
    bool recording = true;

    CompanyData data;
    Sessions sessions;
    int fileCounter = 0;

    // Faults for the next request.
    bool failArmed = false;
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
    QStringList saved;
    SmsService sms;

    void loadSampleData();
    GuardHooks guardHooks();
    void handle(const QHttpServerRequest& request, QTcpSocket* socket);
    std::optional<Reply> admit(const RecordedRequest& rec) const;
    Reply route(const RecordedRequest& rec);
    Reply geocode(const RecordedRequest& rec) const;
    Reply backend(const RecordedRequest& rec, const QString& resource);
    Reply get(const RecordedRequest& rec, const QString& resource);
    Reply post(const RecordedRequest& rec, const QString& resource);
    QStringList applyPostLogin(const QJsonArray& rows, const QString& alias, Company& company,
                               const User& user);
    QStringList applyAttachments(const QJsonArray& rows, const QString& alias, const DS::Blobs& blobs);
    QStringList applyHazards(const QJsonArray& rows, const QString& alias, int companyIndex);

    QDir storageFolder(const QString& alias, const QString& folder) const;
    QString newFilePath(const QDir& dir, const QString& stem, const QString& ext);
    bool writeFile(const QString& path, const QByteArray& bytes);
    bool commit(StagedFiles& files);
    void record(RecordedRequest rec);
};

void BrindleServer::Private::loadSampleData()
{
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
    const bool fail = std::exchange(failArmed, false);
    const int status = failStatus;
    const QByteArray failText = failBody, failType = failContentType;
    const QByteArray contentType = std::exchange(forcedContentType, QByteArray());
    const bool empty = std::exchange(emptyBody, false);

    QPointer<QTcpSocket> guard(socket);
    if (delay > 0) {
        const QPointer<BrindleServer> alive(q);
        QEventLoop wait;
        QTimer::singleShot(delay, &wait, &QEventLoop::quit);
        wait.exec();
        if (!alive) return; // the server went away while this reply waited
    }
    if (drop) {
        if (guard) socket->abort();
        rec.status = 0;
        Q_EMIT q->requestLogged(
            QStringLiteral("%1 %2 -> dropped").arg(QString::fromLatin1(rec.method), logPath));
        record(rec);
        return;
    }

    Reply reply = fail ? Reply{status, failType, failText} : route(rec);
    if (!contentType.isEmpty()) reply.contentType = contentType;
    if (empty) reply.body.clear();

    if (guard && socket->state() == QAbstractSocket::ConnectedState)
        HttpFrontEnd::respond(request, socket, reply);
    rec.status = reply.status;
    Q_EMIT q->requestLogged(
        QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(rec.method), logPath).arg(reply.status));
    record(rec);
}

void BrindleServer::Private::record(RecordedRequest rec)
{
    if (recording) recorded.append(std::move(rec));
}

GuardHooks BrindleServer::Private::guardHooks()
{
    const auto fromHead = [](const RequestHead& head) {
        return recordedFrom(head.method, QUrl::fromEncoded(head.target), head.headers);
    };
    GuardHooks hooks;
    hooks.screen = [this, fromHead](const RequestHead& head, bool& trusted) {
        const RecordedRequest rec = fromHead(head);
        if (const std::optional<Reply> refusal = admit(rec))
            return GuardAnswer{refusal->status, refusal->contentType, refusal->body};
        // Only a backend request of a signed-in user may bring a large body (photos).
        const QString base = QLatin1String(BasePath) + QLatin1Char('/');
        trusted = rec.path.startsWith(base, Qt::CaseInsensitive) && sessions.sessionUser(rec) != nullptr;
        return GuardAnswer();
    };
    hooks.error = [](int status, const QString& description) {
        const Reply r = errorReply(status, description);
        return GuardAnswer{r.status, r.contentType, r.body};
    };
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
    if (!rec.path.startsWith(base, Qt::CaseInsensitive)) return std::nullopt;
    const QString resource = rec.path.mid(base.size());
    if (resource.compare(QLatin1String("users/login"), Qt::CaseInsensitive) == 0 ||
        resource.compare(QLatin1String("users/logout"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const User* user = sessions.sessionUser(rec);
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
    if (rec.path.startsWith(base, Qt::CaseInsensitive)) return backend(rec, rec.path.mid(base.size()));
    if (rec.path.compare(QLatin1String("/reporting/GetInspectionReport"), Qt::CaseInsensitive) == 0)
        return CompanyWeb::inspectionReport(rec, data);
    if (rec.path.startsWith(QLatin1String("/AP/GetPOID/"), Qt::CaseInsensitive))
        return CompanyWeb::purchaseOrderId(rec, data);
    if (rec.path.compare(QLatin1String("/maps/api/geocode/json"), Qt::CaseInsensitive) == 0)
        return geocode(rec);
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

    if (const std::optional<Reply> refusal = admit(rec)) return *refusal;
    if (resource.compare(QLatin1String(ReportService::Resource), Qt::CaseInsensitive) == 0) {
        const auto a = ReportService::getReport(rec.method, rec.hasQueryItem(QStringLiteral("FileName")),
                                                rec.queryValue(QStringLiteral("FileName")));
        return a.status == 200 ? Reply{200, a.contentType, a.body} : errorReply(a.status, a.error);
    }
    if (rec.method == "GET") return get(rec, resource);
    if (rec.method == "POST") return post(rec, resource);
    return errorReply(405, QStringLiteral("Use GET or POST"));
}

Reply BrindleServer::Private::get(const RecordedRequest& rec, const QString& resource)
{
    const QString alias = rec.queryValue(QStringLiteral("Database"));
    if (!rec.hasQueryItem(QStringLiteral("Database")))
        return errorReply(400, QStringLiteral("Missing parameter Database"));
    const int ci = data.companyIndex(alias);
    if (ci < 0) return errorReply(400, QStringLiteral("Unknown database alias %1").arg(alias));
    Company& company = data.companies[ci];

    if (resource.compare(SecurityLogin, Qt::CaseInsensitive) == 0)
        return sessions.securityLogin(rec, company, q->baseUrl());

    const GetResource* def = nullptr;
    for (const GetResource& g : GetResources)
        if (resource.compare(QLatin1String(g.resource), Qt::CaseInsensitive) == 0) def = &g;
    if (!def) return errorReply(404, QStringLiteral("No resource %1").arg(resource));

    const auto it = company.data.constFind(QString::fromLatin1(def->dataset).toLower());
    if (it == company.data.constEnd())
        return errorReply(500, QStringLiteral("No sample data for %1").arg(QLatin1String(def->dataset)));
    if (!def->param) return {200, QByteArray(FireDACContentType), it->raw};

    const QString param = QLatin1String(def->param);
    if (!rec.hasQueryItem(param)) return errorReply(400, QStringLiteral("Missing parameter %1").arg(param));
    const QString wanted = rec.queryValue(param);
    QJsonObject table = DS::tables(it->doc.root).at(0).toObject();
    if (!(def->zeroMeansAll && wanted.trimmed() == QLatin1String("0"))) {
        QJsonArray picked;
        for (const QJsonValue& r : DS::rows(table))
            if (DS::matches(DS::value(r.toObject(), QLatin1String(def->column)), wanted)) picked.append(r);
        table = DS::withRows(table, picked);
    }
    if (def->hideColumn) table = DS::withoutColumn(table, QLatin1String(def->column));
    return {200, QByteArray(FireDACContentType), serve(*it, table, q->baseUrl())};
}

Reply BrindleServer::Private::post(const RecordedRequest& rec, const QString& resource)
{
    QString canonical;
    QString tableName;
    for (const auto& [res, table] : {std::pair{PostLogin, QStringLiteral("qrySecurity")},
                                     std::pair{PostAttachments, QStringLiteral("FDMTAttachments")},
                                     std::pair{PostHazards, QStringLiteral("qrySiteHazards")}})
        if (resource.compare(res, Qt::CaseInsensitive) == 0) {
            canonical = res;
            tableName = table;
        }
    if (canonical.isEmpty()) return errorReply(404, QStringLiteral("No resource %1").arg(resource));
    if (!rec.hasQueryItem(QStringLiteral("Database")))
        return errorReply(400, QStringLiteral("Missing parameter Database"));
    const QString alias = rec.queryValue(QStringLiteral("Database"));
    const int ci = data.companyIndex(alias);
    if (ci < 0) return errorReply(400, QStringLiteral("Unknown database alias %1").arg(alias));
    // The alias names a folder below; use the spelling of the company list, never the request's.
    QString knownAlias;
    for (const QString& a : data.companies.at(ci).aliases)
        if (a.compare(alias, Qt::CaseInsensitive) == 0) knownAlias = a;

    DS::Document delta;
    DS::Blobs blobs; // the photos, decoded as the document is read
    QString error;
    const bool parsed = canonical == PostAttachments
                            ? DS::parse(rec.body, QStringLiteral("BITMAP"), delta, blobs, error)
                            : DS::parse(rec.body, delta, error);
    if (!parsed) return errorReply(400, error);

    QStringList problems;
    QJsonArray changed;
    for (const QJsonValue& t : DS::tables(delta.root)) {
        const QJsonObject table = t.toObject();
        const bool ours = DS::tableName(table).compare(tableName, Qt::CaseInsensitive) == 0;
        int index = 0;
        for (const QJsonValue& r : DS::rows(table)) {
            ++index;
            const QJsonObject row = r.toObject();
            const QString state = DS::rowState(row);
            if (state.isEmpty()) continue; // unchanged rows carry nothing to apply
            if (!ours) {
                problems << QStringLiteral("Table %1 is not accepted here").arg(DS::tableName(table));
                break;
            }
            const bool hasOriginal = DS::member(row, QStringLiteral("Original")).isObject();
            const bool hasCurrent = DS::member(row, QStringLiteral("Current")).isObject();
            if ((state == QLatin1String("Inserted") && !hasCurrent) ||
                (state == QLatin1String("Modified") && !(hasOriginal && hasCurrent)) ||
                (state == QLatin1String("Deleted") && !hasOriginal)) {
                problems << QStringLiteral("Row %1: RowState %2 without the values it needs")
                                .arg(index)
                                .arg(state);
                continue;
            }
            if (state != QLatin1String("Inserted") && state != QLatin1String("Modified") &&
                state != QLatin1String("Deleted")) {
                problems << QStringLiteral("Row %1: unknown row state %2").arg(index).arg(state);
                continue;
            }
            changed.append(row);
        }
        if (ours) {
            const QString type = DS::columnType(table, QStringLiteral("BITMAP"));
            if (!type.isEmpty() && type.compare(QLatin1String("Blob"), Qt::CaseInsensitive) != 0)
                problems << QStringLiteral("Column BITMAP must be a Blob, not %1").arg(type);
        }
    }
    if (problems.isEmpty()) {
        if (canonical == PostLogin)
            problems = applyPostLogin(changed, knownAlias, data.companies[ci], *sessions.sessionUser(rec));
        else if (canonical == PostAttachments)
            problems = applyAttachments(changed, knownAlias, blobs);
        else
            problems = applyHazards(changed, knownAlias, ci);
    }
    if (!problems.isEmpty())
        // The client shows this text after its own heading; nothing was applied.
        return {200, QByteArray(FireDACContentType), problems.join(QStringLiteral("\r\n")).toUtf8()};
    if (recording) {
        QJsonArray& list = received[canonical.toLower()];
        for (const QJsonValue& r : changed)
            list.append(blobs.restored(r));
    }
    return {200, QByteArray(FireDACContentType), QByteArray()};
}

// Where received files of a kind go, made where missing.
QDir BrindleServer::Private::storageFolder(const QString& alias, const QString& folder) const
{
    const QDir dir(QDir(dataFolder).filePath(alias + QLatin1Char('/') + folder));
    dir.mkpath(QStringLiteral("."));
    return dir;
}

QString BrindleServer::Private::newFilePath(const QDir& dir, const QString& stem, const QString& ext)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    do {
        path = dir.filePath(QStringLiteral("%1-%2-%3.%4").arg(stem, stamp).arg(++fileCounter).arg(ext));
    } while (QFile::exists(path));
    return path;
}

bool BrindleServer::Private::writeFile(const QString& path, const QByteArray& bytes)
{
    StagedFiles file;
    return file.add(path, bytes) && commit(file);
}

bool BrindleServer::Private::commit(StagedFiles& files)
{
    if (!files.commit()) return false;
    for (const QString& path : files.finalPaths())
        saved.append(QFileInfo(path).absoluteFilePath());
    return true;
}

// The user a device-report row was read for, as the stored rows spell their ids.
static QString loginIdOf(const QJsonObject& row)
{
    const QJsonValue id = DS::member(DS::original(row), QStringLiteral("USER_LOGIN_ID"));
    return QString::number(id.toDouble(), 'g', 15);
}

QStringList BrindleServer::Private::applyPostLogin(const QJsonArray& rows, const QString& alias,
                                                   Company& company, const User& user)
{
    QStringList problems;
    const auto it = company.data.find(QStringLiteral("qrysecurity"));
    if (it == company.data.end()) return {QStringLiteral("No user table for this database")};
    QJsonObject table = DS::tables(it->doc.root).at(0).toObject();
    QJsonArray stored = DS::rows(table);
    const QStringList deviceFields{QStringLiteral("AppVersion"), QStringLiteral("MobileDeviceType"),
                                   QStringLiteral("MobileDeviceName"), QStringLiteral("MobileDeviceID")};
    int index = 0;
    for (const QJsonValue& r : rows) {
        ++index;
        const QJsonObject row = r.toObject();
        if (DS::rowState(row) == QLatin1String("Deleted")) {
            problems << QStringLiteral("Row %1: users cannot be deleted here").arg(index);
            continue;
        }
        const QJsonObject values = DS::current(row);
        // A session reports its own user's device, never another user's.
        if (DS::rowState(row) == QLatin1String("Modified")) {
            const QString id = loginIdOf(row);
            for (const QJsonValue& s : std::as_const(stored))
                if (DS::matches(DS::value(s.toObject(), QStringLiteral("USER_LOGIN_ID")), id) &&
                    !DS::matches(DS::value(s.toObject(), QStringLiteral("NAME")), user.name,
                                 Qt::CaseInsensitive))
                    problems
                        << QStringLiteral("Row %1: a session reports only its own user's device").arg(index);
        }
        const QJsonValue type = DS::member(values, QStringLiteral("MobileDeviceType"));
        if (!type.isUndefined() && !type.isNull() && !isInteger(type))
            problems << QStringLiteral("Row %1: MobileDeviceType must be a whole number").arg(index);
        for (const auto& [field, size] : {std::pair{QStringLiteral("MobileDeviceName"), 50},
                                          std::pair{QStringLiteral("MobileDeviceID"), 50},
                                          std::pair{QStringLiteral("AppVersion"), 255}}) {
            const QJsonValue v = DS::member(values, field);
            if (!v.isUndefined() && !v.isNull() && (!v.isString() || v.toString().size() > size))
                problems << QStringLiteral("Row %1: %2 must be a text of at most %3 characters")
                                .arg(index)
                                .arg(field)
                                .arg(size);
        }
    }
    if (!problems.isEmpty()) return problems;

    QJsonArray report;
    for (const QJsonValue& r : rows) {
        const QJsonObject row = r.toObject();
        const QJsonObject values = DS::current(row);
        report.append(values);
        if (DS::rowState(row) != QLatin1String("Modified")) continue;
        const QString id = loginIdOf(row);
        for (int i = 0; i < stored.size(); ++i) {
            QJsonObject s = stored.at(i).toObject();
            if (!DS::matches(DS::value(s, QStringLiteral("USER_LOGIN_ID")), id)) continue;
            for (const QString& field : deviceFields)
                s = DS::withValue(s, field, DS::member(values, field));
            stored.replace(i, s);
        }
    }
    if (!dataFolder.isEmpty()) {
        const QString path = newFilePath(storageFolder(alias, QStringLiteral("device-reports")),
                                         QStringLiteral("login"), QStringLiteral("json"));
        if (!writeFile(path, QJsonDocument(report).toJson(QJsonDocument::Indented)))
            return {QStringLiteral("The server could not store the device report")};
    }
    it->doc.root = DS::withTables(it->doc.root, QJsonArray{DS::withRows(table, stored)});
    return {};
}

QStringList BrindleServer::Private::applyAttachments(const QJsonArray& rows, const QString& alias,
                                                     const DS::Blobs& blobs)
{
    QStringList problems;
    QList<QByteArray> images;
    int index = 0;
    for (const QJsonValue& r : rows) {
        ++index;
        const QJsonObject row = r.toObject();
        if (DS::rowState(row) != QLatin1String("Inserted")) {
            problems << QStringLiteral("Row %1: attachments can only be added").arg(index);
            continue;
        }
        const QJsonObject values = DS::current(row);
        const QJsonValue recType = DS::member(values, QStringLiteral("REC_TYPE"));
        if (!recType.isString() || recType.toString().isEmpty() || recType.toString().size() > 5)
            problems << QStringLiteral("Row %1: REC_TYPE must be a text of 1 to 5 characters").arg(index);
        if (!isInteger(DS::member(values, QStringLiteral("DOCUMENT_ID"))))
            problems << QStringLiteral("Row %1: DOCUMENT_ID must be a whole number").arg(index);
        const QJsonValue description = DS::member(values, QStringLiteral("DESCRIPTION"));
        if (!description.isUndefined() && !description.isNull() &&
            (!description.isString() || description.toString().size() > 100))
            problems
                << QStringLiteral("Row %1: DESCRIPTION must be a text of at most 100 characters").arg(index);
        for (const QString& flag : {QStringLiteral("Modified"), QStringLiteral("TRUSS_INSPECTION_STATUS")}) {
            const QJsonValue v = DS::member(values, flag);
            if (!v.isUndefined() && !v.isNull() && !v.isBool())
                problems << QStringLiteral("Row %1: %2 must be true or false").arg(index).arg(flag);
        }
        for (const QString& coordinate : {QStringLiteral("LATITUDE"), QStringLiteral("LONGITUDE")}) {
            const QJsonValue v = DS::member(values, coordinate);
            if (!v.isUndefined() && !v.isNull() && !v.isDouble())
                problems << QStringLiteral("Row %1: %2 must be a number").arg(index).arg(coordinate);
        }
        QByteArray jpeg;
        const QJsonValue bitmap = DS::member(values, QStringLiteral("BITMAP"));
        const QByteArray* decoded = blobs.bytes(bitmap);
        if (decoded) jpeg = *decoded;
        if (!decoded && (!bitmap.isString() || !DS::decodeHex(bitmap.toString(), jpeg)))
            problems << QStringLiteral("Row %1: BITMAP must be hexadecimal digits, two per byte").arg(index);
        else if (!jpeg.startsWith("\xFF\xD8\xFF"))
            problems << QStringLiteral("Row %1: BITMAP is not a JPEG image").arg(index);
        images.append(jpeg);
    }
    if (!problems.isEmpty() || dataFolder.isEmpty()) return problems;

    // All photos of a post or none: a failure part-way leaves nothing, so a resend does not add to a
    // partial set.
    QList<QPair<QString, QByteArray>> contents; // each photo, then its row
    const QDir folder = storageFolder(alias, QStringLiteral("photos"));
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject values = DS::current(rows.at(i).toObject());
        const QString stem =
            safeName(DS::member(values, QStringLiteral("REC_TYPE")).toString()) + QLatin1Char('-') +
            QString::number(qint64(DS::member(values, QStringLiteral("DOCUMENT_ID")).toDouble()));
        const QString photo = newFilePath(folder, stem, QStringLiteral("jpg"));
        QJsonObject sidecar = values;
        sidecar.remove(DS::keyOf(sidecar, QStringLiteral("BITMAP")));
        sidecar = blobs.restored(sidecar); // another spelling of the column is a value like any other
        sidecar.insert(QStringLiteral("file"), QFileInfo(photo).fileName());
        const QString info = photo.left(photo.size() - 3) + QLatin1String("json");
        contents.append({photo, images.at(i)});
        contents.append({info, QJsonDocument(sidecar).toJson(QJsonDocument::Indented)});
    }
    StagedFiles files;
    const qsizetype failed = files.addAll(contents);
    if (failed >= 0) return {QStringLiteral("The server could not store photo %1").arg(failed / 2 + 1)};
    if (!commit(files)) return {QStringLiteral("The server could not store the photos")};
    return {};
}

QStringList BrindleServer::Private::applyHazards(const QJsonArray& rows, const QString& alias, int ci)
{
    QStringList problems;
    int index = 0;
    for (const QJsonValue& r : rows) {
        ++index;
        const QJsonObject row = r.toObject();
        if (DS::rowState(row) == QLatin1String("Deleted")) {
            problems << QStringLiteral("Row %1: checklist items cannot be deleted").arg(index);
            continue;
        }
        const QJsonObject values = DS::current(row);
        // The item id may be null: an asset without checklist items sends one row holding only its
        // odometer reading.
        const QJsonValue item = DS::member(values, QStringLiteral("SITE_HAZARD_CNTL_ID"));
        if (!item.isUndefined() && !item.isNull() && !isInteger(item))
            problems << QStringLiteral("Row %1: SITE_HAZARD_CNTL_ID must be a whole number").arg(index);
        for (const QString& field : {QStringLiteral("DEFAULT_STATUS"), QStringLiteral("ProcessRec")}) {
            const QJsonValue v = DS::member(values, field);
            if (!v.isUndefined() && !v.isNull() && !v.isBool())
                problems << QStringLiteral("Row %1: %2 must be true or false").arg(index).arg(field);
        }
        for (const QString& field :
             {QStringLiteral("CURRENT_MILEAGE"), QStringLiteral("SEVERITY"), QStringLiteral("FA_HDR_ID"),
              QStringLiteral("SO_ID"), QStringLiteral("PO_ID"), QStringLiteral("WO_HDR_ID"),
              QStringLiteral("ENG_JOBS_HDR_ID"), QStringLiteral("USER_LOGIN_ID")}) {
            const QJsonValue v = DS::member(values, field);
            if (!v.isUndefined() && !v.isNull() && !isInteger(v))
                problems << QStringLiteral("Row %1: %2 must be a whole number").arg(index).arg(field);
        }
        const QJsonValue comment = DS::member(values, QStringLiteral("COMMENT"));
        if (!comment.isUndefined() && !comment.isNull() && !comment.isString())
            problems << QStringLiteral("Row %1: COMMENT must be a text").arg(index);
    }
    if (!problems.isEmpty() || rows.isEmpty()) return problems;

    Checklist list;
    list.companyIndex = ci;
    int assetId = 0;
    int mileage = 0;
    for (const QJsonValue& r : rows) {
        const QJsonObject values = DS::current(r.toObject());
        list.rows.append(values);
        assetId = qMax(assetId, DS::member(values, QStringLiteral("FA_HDR_ID")).toInt());
        mileage = qMax(mileage, DS::member(values, QStringLiteral("CURRENT_MILEAGE")).toInt());
    }
    const int id = data.nextChecklistId;
    if (!dataFolder.isEmpty()) {
        const QJsonObject file{{QStringLiteral("SO_SITE_HAZARD_HDR_ID"), id},
                               {QStringLiteral("rows"), list.rows}};
        const QString path = newFilePath(storageFolder(alias, QStringLiteral("checklists")),
                                         QStringLiteral("checklist"), QStringLiteral("json"));
        if (!writeFile(path, QJsonDocument(file).toJson(QJsonDocument::Indented)))
            return {QStringLiteral("The server could not store the checklist")};
    }
    ++data.nextChecklistId;
    data.checklists.insert(id, list);

    // An asset's inspection joins its history and moves its odometer on.
    Company& company = data.companies[ci];
    const auto inspections = company.data.find(QStringLiteral("qrygetfainspections"));
    if (assetId != 0 && inspections != company.data.end()) {
        QJsonObject table = DS::tables(inspections->doc.root).at(0).toObject();
        QJsonArray stored = DS::rows(table);
        int rowId = 0;
        for (const QJsonValue& s : stored)
            rowId = qMax(rowId, DS::member(s.toObject(), QStringLiteral("RowID")).toInt() + 1);
        const QJsonObject values{{QStringLiteral("FA_HDR_ID"), assetId},
                                 {QStringLiteral("SO_SITE_HAZARD_HDR_ID"), id},
                                 {QStringLiteral("DATE_SAVED"),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss"))},
                                 {QStringLiteral("ODOMETER_READING"), mileage}};
        stored.append(QJsonObject{{QStringLiteral("RowID"), rowId}, {QStringLiteral("Original"), values}});
        inspections->doc.root =
            DS::withTables(inspections->doc.root, QJsonArray{DS::withRows(table, stored)});

        const auto assets = company.data.find(QStringLiteral("qryfainfo"));
        if (assets != company.data.end()) {
            QJsonObject assetTable = DS::tables(assets->doc.root).at(0).toObject();
            QJsonArray assetRows = DS::rows(assetTable);
            for (int i = 0; i < assetRows.size(); ++i) {
                const QJsonObject a = assetRows.at(i).toObject();
                if (DS::value(a, QStringLiteral("FA_HDR_ID")).toInt() == assetId &&
                    DS::value(a, QStringLiteral("CURRENT_MILEAGE")).toInt() < mileage)
                    assetRows.replace(i, DS::withValue(a, QStringLiteral("CURRENT_MILEAGE"), mileage));
            }
            assets->doc.root =
                DS::withTables(assets->doc.root, QJsonArray{DS::withRows(assetTable, assetRows)});
        }
    }
    return {};
}

// The map service's geocoding answer for the sample addresses, so that the client places job sites offline.
Reply BrindleServer::Private::geocode(const RecordedRequest& rec) const
{
    const auto normal = [](const QString& s) { return s.simplified().toCaseFolded(); };
    const QString wanted = normal(rec.queryValue(QStringLiteral("address")));
    QFile file(QStringLiteral(":/serverdata/geocode.json"));
    QJsonArray results;
    if (!wanted.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QJsonArray places =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("places")).toArray();
        for (const QJsonValue& p : places) {
            const QJsonObject place = p.toObject();
            if (normal(place.value(QStringLiteral("address")).toString()) != wanted) continue;
            const QJsonObject location{{QStringLiteral("lat"), place.value(QStringLiteral("lat"))},
                                       {QStringLiteral("lng"), place.value(QStringLiteral("lng"))}};
            results.append(QJsonObject{
                {QStringLiteral("formatted_address"), place.value(QStringLiteral("address"))},
                {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("location"), location}}}});
        }
    }
    const QJsonObject body{
        {QStringLiteral("status"), results.isEmpty() ? QStringLiteral("ZERO_RESULTS") : QStringLiteral("OK")},
        {QStringLiteral("results"), results}};
    return {200, QByteArrayLiteral("application/json; charset=UTF-8"),
            QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

// ---------------------------------------------------------------------------------------------------------------
// BrindleServer

BrindleServer::BrindleServer(QObject* parent) : QObject(parent), d(std::make_unique<Private>(this))
{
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
    auto* listener = new GuardedTcpServer(d->guardHooks(), d->limits);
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
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void BrindleServer::setDataFolder(const QString& folder)
{
    d->dataFolder = folder;
    StagedFiles::removeStale(folder);
}

QString BrindleServer::dataFolder() const
{
    return d->dataFolder;
}

bool BrindleServer::replaceSample(const QString& alias, const QByteArray& document)
{
    const int ci = d->data.companyIndex(alias);
    if (ci < 0) return false;
    QString error;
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
    if (d->listener) d->listener->setLimits(limits);
}

ServerLimits BrindleServer::limits() const
{
    return d->limits;
}

void BrindleServer::failNext(int httpStatus, const QByteArray& body, const QByteArray& contentType)
{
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
    d->recorded.clear();
}

QJsonArray BrindleServer::receivedRows(const QString& resource) const
{
    return d->received.value(resource.toLower());
}

QStringList BrindleServer::savedFiles() const
{
    return d->saved;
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
