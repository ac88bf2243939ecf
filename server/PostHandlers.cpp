/*
 * Takes the client's three posts, checks them whole and applies them, writing files to the data
 * folder and changing the shared company data. post matches the resource to its accepted table,
 * finds the company from the Database query value, parses the delta (the photo post decodes its
 * BITMAP blobs while reading) and checks each changed row's state and values. Only when nothing is
 * wrong does it call the matching apply function. Each apply function first checks every row, then
 * writes and changes data. Files go through StagedFiles, with newFilePath making unique names, and
 * each committed path is added to saved.
 */
#include "PostHandlers.h"

#include "BrindleServer.h"
#include "Sessions.h"
#include "StagedFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>
#include <utility>

namespace DS = ServerDataset;

namespace {

// The canonical spellings: post matches resources to them case-insensitively and keys received by
// their lower-case form.
const QString PostLogin = QStringLiteral("Security/PostLogin");
const QString PostAttachments = QStringLiteral("Capture/PostAttachments");
const QString PostHazards = QStringLiteral("Capture/PostHazards");

// File names built from what a client sent: letters and digits only.
QString safeName(const QString& text)
{
    // Anything not an ASCII letter or digit becomes '_', so "Ä B1" gives "__B1".
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    // An empty text gives "_", so the name part is never empty.
    return out.isEmpty() ? QStringLiteral("_") : out;
}

// A whole number that fits the 32-bit integer columns of the company tables.
bool isInteger(const QJsonValue& v)
{
    // Numbers sent as text, such as "7", fail here. 7.0 passes; 7.5 and 2147483648 fail.
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
}

// The user a device-report row was read for, as the stored rows spell their ids.
QString loginIdOf(const QJsonObject& row)
{
    // The id is compared as text with the stored rows. With 15 significant digits, 1234 gives
    // "1234", not "1234.0". A missing id reads as 0, giving "0".
    const QJsonValue id = DS::member(DS::original(row), QStringLiteral("USER_LOGIN_ID"));
    return QString::number(id.toDouble(), 'g', 15);
}

} // namespace

// Only a reference is kept, so the CompanyData must outlive this handler; the apply functions
// change it in place.
PostHandlers::PostHandlers(CompanyData& companyData) : data(companyData) {}

void PostHandlers::setDataFolder(const QString& folder)
{
    // While storage is empty, the apply functions write no files and only change the data in
    // memory.
    storage = folder;
    StagedFiles::removeStale(folder);
}

QString PostHandlers::dataFolder() const
{
    return storage;
}

QStringList PostHandlers::savedFiles() const
{
    return saved;
}

// Wrong resources, a missing or unknown alias and unreadable bodies get 4xx errors. Row problems
// get status 200 with their text. Success gets 200 with an empty body.
Reply PostHandlers::post(const RecordedRequest& rec, const QString& resource, const User& user,
                         QHash<QString, QJsonArray>* received)
{
    QString canonical;
    QString tableName;
    // The three names differ, so at most one entry matches, even without a break.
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
    // If several aliases differ only in case, the last matching one is used.
    for (const QString& a : data.companies.at(ci).aliases)
        if (a.compare(alias, Qt::CaseInsensitive) == 0) knownAlias = a;

    DS::Document delta;
    DS::Blobs blobs; // the photos, decoded as the document is read
    QString error;
    // Only the photo post treats BITMAP as a blob column. For the other posts, blobs stays empty.
    const bool parsed = canonical == PostAttachments
                            ? DS::parse(rec.body, QStringLiteral("BITMAP"), delta, blobs, error)
                            : DS::parse(rec.body, delta, error);
    if (!parsed) return errorReply(400, error);

    QStringList problems;
    QJsonArray changed;
    // Every table in the delta is walked. Row numbers in messages count from 1 within each table,
    // and unchanged rows are counted too.
    for (const QJsonValue& t : DS::tables(delta.root)) {
        const QJsonObject table = t.toObject();
        const bool ours = DS::tableName(table).compare(tableName, Qt::CaseInsensitive) == 0;
        int index = 0;
        for (const QJsonValue& r : DS::rows(table)) {
            ++index;
            const QJsonObject row = r.toObject();
            const QString state = DS::rowState(row);
            if (state.isEmpty()) continue; // unchanged rows carry nothing to apply
            // One changed row in a foreign table is enough to refuse; the break keeps it to one
            // message per table.
            if (!ours) {
                problems << QStringLiteral("Table %1 is not accepted here").arg(DS::tableName(table));
                break;
            }
            const bool hasOriginal = DS::member(row, QStringLiteral("Original")).isObject();
            const bool hasCurrent = DS::member(row, QStringLiteral("Current")).isObject();
            // This check comes before the unknown-state check. A state such as "Foo" passes here
            // and is reported below.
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
        // The column type check applies to all three posts, but only when the delta declares a
        // BITMAP column.
        if (ours) {
            const QString type = DS::columnType(table, QStringLiteral("BITMAP"));
            if (!type.isEmpty() && type.compare(QLatin1String("Blob"), Qt::CaseInsensitive) != 0)
                problems << QStringLiteral("Column BITMAP must be a Blob, not %1").arg(type);
        }
    }
    // Structural problems stop the post before any apply function runs, so nothing is half
    // applied.
    if (problems.isEmpty()) {
        if (canonical == PostLogin)
            problems = applyPostLogin(changed, knownAlias, data.companies[ci], user);
        else if (canonical == PostAttachments)
            problems = applyAttachments(changed, knownAlias, blobs);
        else
            problems = applyHazards(changed, knownAlias, ci);
    }
    if (!problems.isEmpty())
        // The client shows this text after its own heading; nothing was applied.
        return {200, QByteArray(BrindleServer::FireDACContentType),
                problems.join(QStringLiteral("\r\n")).toUtf8()};
    // Rows are recorded only after a successful apply, with their blobs put back as they arrived.
    if (received) {
        QJsonArray& list = (*received)[canonical.toLower()];
        for (const QJsonValue& r : changed)
            list.append(blobs.restored(r));
    }
    return {200, QByteArray(BrindleServer::FireDACContentType), QByteArray()};
}

// Where received files of a kind go, made where missing.
QDir PostHandlers::storageFolder(const QString& alias, const QString& folder) const
{
    // For example, storage "/data", alias "Main" and folder "photos" give "/data/Main/photos".
    const QDir dir(QDir(storage).filePath(alias + QLatin1Char('/') + folder));
    dir.mkpath(QStringLiteral("."));
    return dir;
}

QString PostHandlers::newFilePath(const QDir& dir, const QString& stem, const QString& ext)
{
    // The stamp has one-second resolution. fileCounter is never reset, so files written in the
    // same second still differ.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    do {
        // The first arg fills %1 and %2, the next two fill %3 and %4. For example, stem "login"
        // and counter 7 give "login-<stamp>-7.json". Names that already exist are skipped by
        // counting on.
        path = dir.filePath(QStringLiteral("%1-%2-%3.%4").arg(stem, stamp).arg(++fileCounter).arg(ext));
    } while (QFile::exists(path));
    return path;
}

bool PostHandlers::writeFile(const QString& path, const QByteArray& bytes)
{
    StagedFiles file;
    // A single file is staged and committed; saved changes only when the commit succeeds.
    return file.add(path, bytes) && commit(file);
}

bool PostHandlers::commit(StagedFiles& files)
{
    // finalPaths is read only after a successful commit, so saved never lists a file that failed.
    if (!files.commit()) return false;
    for (const QString& path : files.finalPaths())
        saved.append(QFileInfo(path).absoluteFilePath());
    return true;
}

// Two passes: every row is checked first, and the stored user table changes only when all rows
// pass. Inserted rows are reported and written to the file, but only Modified rows change stored
// users.
QStringList PostHandlers::applyPostLogin(const QJsonArray& rows, const QString& alias, Company& company,
                                         const User& user)
{
    QStringList problems;
    // The company's tables are keyed in lower case. Only the document's first table is used.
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
            // Each stored row with the reported login id must belong to the session's user by
            // name. The message is added once per mismatching stored row.
            const QString id = loginIdOf(row);
            for (const QJsonValue& s : std::as_const(stored))
                if (DS::matches(DS::value(s.toObject(), QStringLiteral("USER_LOGIN_ID")), id) &&
                    !DS::matches(DS::value(s.toObject(), QStringLiteral("NAME")), user.name,
                                 Qt::CaseInsensitive))
                    problems
                        << QStringLiteral("Row %1: a session reports only its own user's device").arg(index);
        }
        const QJsonValue type = DS::member(values, QStringLiteral("MobileDeviceType"));
        // An absent or null device type is allowed; any other value must pass isInteger.
        if (!type.isUndefined() && !type.isNull() && !isInteger(type))
            problems << QStringLiteral("Row %1: MobileDeviceType must be a whole number").arg(index);
        for (const auto& [field, size] : {std::pair{QStringLiteral("MobileDeviceName"), 50},
                                          std::pair{QStringLiteral("MobileDeviceID"), 50},
                                          std::pair{QStringLiteral("AppVersion"), 255}}) {
            const QJsonValue v = DS::member(values, field);
            // The size is counted in QString units, so a character outside the BMP counts twice
            // toward the limit.
            if (!v.isUndefined() && !v.isNull() && (!v.isString() || v.toString().size() > size))
                problems << QStringLiteral("Row %1: %2 must be a text of at most %3 characters")
                                .arg(index)
                                .arg(field)
                                .arg(size);
        }
    }
    if (!problems.isEmpty()) return problems;

    // The report holds each row's current values, whatever its state.
    QJsonArray report;
    for (const QJsonValue& r : rows) {
        const QJsonObject row = r.toObject();
        const QJsonObject values = DS::current(row);
        report.append(values);
        if (DS::rowState(row) != QLatin1String("Modified")) continue;
        const QString id = loginIdOf(row);
        // Every stored row with the id gets all four device fields copied from the report.
        for (int i = 0; i < stored.size(); ++i) {
            QJsonObject s = stored.at(i).toObject();
            if (!DS::matches(DS::value(s, QStringLiteral("USER_LOGIN_ID")), id)) continue;
            for (const QString& field : deviceFields)
                s = DS::withValue(s, field, DS::member(values, field));
            stored.replace(i, s);
        }
    }
    // The file is written before the table changes, so a failed write leaves the company data
    // unchanged.
    if (!storage.isEmpty()) {
        const QString path = newFilePath(storageFolder(alias, QStringLiteral("device-reports")),
                                         QStringLiteral("login"), QStringLiteral("json"));
        if (!writeFile(path, QJsonDocument(report).toJson(QJsonDocument::Indented)))
            return {QStringLiteral("The server could not store the device report")};
    }
    // The rebuilt document holds only this one table, with the updated rows.
    it->doc.root = DS::withTables(it->doc.root, QJsonArray{DS::withRows(table, stored)});
    return {};
}

// Only Inserted rows are accepted. All rows are checked before any file is written, and photos are
// stored as JPEG files, each with a JSON sidecar of its row.
QStringList PostHandlers::applyAttachments(const QJsonArray& rows, const QString& alias,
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
        // A blob decoded while parsing is used as it is. Otherwise BITMAP must be a hex string.
        // For example, "FFD8FF" gives the three bytes a JPEG starts with.
        const QByteArray* decoded = blobs.bytes(bitmap);
        if (decoded) jpeg = *decoded;
        if (!decoded && (!bitmap.isString() || !DS::decodeHex(bitmap.toString(), jpeg)))
            problems << QStringLiteral("Row %1: BITMAP must be hexadecimal digits, two per byte").arg(index);
        else if (!jpeg.startsWith("\xFF\xD8\xFF"))
            problems << QStringLiteral("Row %1: BITMAP is not a JPEG image").arg(index);
        // An image is appended even for a failing row, so images.at(i) stays aligned with
        // rows.at(i).
        images.append(jpeg);
    }
    // With no data folder, valid photos are neither written nor stored. post still records the
    // rows in received.
    if (!problems.isEmpty() || storage.isEmpty()) return problems;

    // All photos of a post or none: a failure part-way leaves nothing, so a resend does not add to a
    // partial set.
    QList<QPair<QString, QByteArray>> contents; // each photo, then its row
    const QDir folder = storageFolder(alias, QStringLiteral("photos"));
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject values = DS::current(rows.at(i).toObject());
        // REC_TYPE "WO" and DOCUMENT_ID 42 give "WO-42", so the photo becomes
        // "WO-42-<stamp>-<n>.jpg".
        const QString stem =
            safeName(DS::member(values, QStringLiteral("REC_TYPE")).toString()) + QLatin1Char('-') +
            QString::number(qint64(DS::member(values, QStringLiteral("DOCUMENT_ID")).toDouble()));
        const QString photo = newFilePath(folder, stem, QStringLiteral("jpg"));
        QJsonObject sidecar = values;
        // keyOf finds the spelling the row actually uses, so the photo bytes stay out of the
        // sidecar.
        sidecar.remove(DS::keyOf(sidecar, QStringLiteral("BITMAP")));
        sidecar = blobs.restored(sidecar); // another spelling of the column is a value like any other
        sidecar.insert(QStringLiteral("file"), QFileInfo(photo).fileName());
        // The "jpg" ending is cut off and "json" added, giving the sidecar the photo's name.
        const QString info = photo.left(photo.size() - 3) + QLatin1String("json");
        contents.append({photo, images.at(i)});
        contents.append({info, QJsonDocument(sidecar).toJson(QJsonDocument::Indented)});
    }
    StagedFiles files;
    const qsizetype failed = files.addAll(contents);
    // contents holds two entries per row, photo then sidecar, so failed / 2 + 1 is the 1-based
    // photo. For example, failed 3 (the second sidecar) names photo 2.
    if (failed >= 0) return {QStringLiteral("The server could not store photo %1").arg(failed / 2 + 1)};
    if (!commit(files)) return {QStringLiteral("The server could not store the photos")};
    return {};
}

// Checks every row first. A valid post becomes one checklist under the next id. If it names an
// asset, it also adds an inspection row and can raise that asset's odometer.
QStringList PostHandlers::applyHazards(const QJsonArray& rows, const QString& alias, int ci)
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
    // An empty post creates no checklist and uses up no id.
    if (!problems.isEmpty() || rows.isEmpty()) return problems;

    Checklist list;
    list.companyIndex = ci;
    int assetId = 0;
    int mileage = 0;
    for (const QJsonValue& r : rows) {
        const QJsonObject values = DS::current(r.toObject());
        list.rows.append(values);
        // A missing or null value reads as 0. The asset and odometer are the largest found over
        // all rows.
        assetId = qMax(assetId, DS::member(values, QStringLiteral("FA_HDR_ID")).toInt());
        mileage = qMax(mileage, DS::member(values, QStringLiteral("CURRENT_MILEAGE")).toInt());
    }
    // The id is read before writing and advanced only after a successful write, so a failed write
    // leaves the id free.
    const int id = data.nextChecklistId;
    if (!storage.isEmpty()) {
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
    // Nothing is recorded against an asset when no row names one or the company has no inspection
    // table.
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
        // The new row carries only Original values and no row state.
        stored.append(QJsonObject{{QStringLiteral("RowID"), rowId}, {QStringLiteral("Original"), values}});
        inspections->doc.root =
            DS::withTables(inspections->doc.root, QJsonArray{DS::withRows(table, stored)});

        const auto assets = company.data.find(QStringLiteral("qryfainfo"));
        if (assets != company.data.end()) {
            QJsonObject assetTable = DS::tables(assets->doc.root).at(0).toObject();
            QJsonArray assetRows = DS::rows(assetTable);
            for (int i = 0; i < assetRows.size(); ++i) {
                const QJsonObject a = assetRows.at(i).toObject();
                // The odometer only moves forward. For example, a stored 1200 with a reported 1150
                // stays 1200.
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
