/*
 * Keeps the server's users and session tokens, and checks passwords for both ways of signing in.
 * Users come from the resource file or from addUser, each with a salt and the lowercase
 * hexadecimal SHA-256 of salt plus password. login and securityLogin both ask signInRefusal first
 * and then trySignIn, which checks the password and reports the result to the one throttle, so a
 * refused name never has its password checked. A successful login adds a random token to sessions
 * and sessionOrder; logout removes it from both, and sessionUser maps a request's token header
 * back to a user by name.
 */
#include "Sessions.h"

#include "BrindleServer.h"
#include "CompanyData.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace DS = ServerDataset;

namespace {
// The salt is used as its own text bytes, not decoded; the result is 64 lowercase hexadecimal
// characters, the form stored hashes are compared in.
QByteArray passwordHash(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Fills bytes / 4 random 32-bit words and returns two hexadecimal characters per byte:
// randomHex(8) gives 16 characters, randomHex(16) the 32 of a session token.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex();
}
} // namespace

// Users added for every company pass at once; others must match, without regard to case, the NAME
// of a row in the first table of the company's qrysecurity document, and a company without that
// document admits none of them.
bool belongs(const User& user, const Company& company)
{
    if (user.everyCompany) return true;
    const auto it = company.data.constFind(QStringLiteral("qrysecurity"));
    if (it == company.data.constEnd()) return false;
    for (const QJsonValue& r : DS::rows(DS::tables(it->doc.root).at(0).toObject()))
        if (DS::matches(DS::value(r.toObject(), QStringLiteral("NAME")), user.name, Qt::CaseInsensitive))
            return true;
    return false;
}

Sessions::Sessions()
{
    // The throttle's times are milliseconds of this clock, so it has to be running before the
    // first sign-in.
    clock.start();
}

void Sessions::loadSamples()
{
    const QJsonObject userList = readJsonResource(QStringLiteral(":/serverdata/users.json"));
    for (const QJsonValue& u : userList.value(QStringLiteral("users")).toArray()) {
        const QJsonObject o = u.toObject();
        // The stored hash is lowercased because passwordHash yields lowercase hexadecimal and
        // checkPassword compares byte by byte.
        users.append({o.value(QStringLiteral("username")).toString(),
                      o.value(QStringLiteral("id")).toString(),
                      o.value(QStringLiteral("salt")).toString().toUtf8(),
                      o.value(QStringLiteral("sha256")).toString().toLatin1().toLower()});
    }
}

void Sessions::addUser(const QString& userName, const QString& password)
{
    User user;
    user.name = userName;
    user.id = QString::fromLatin1(randomHex(8));
    user.salt = randomHex(8);
    user.hash = passwordHash(user.salt, password);
    // Added users skip the user-table check in belongs.
    user.everyCompany = true;
    users.append(user);
}

Reply Sessions::login(const RecordedRequest& rec)
{
    const QJsonDocument json = QJsonDocument::fromJson(rec.body);
    if (!json.isObject()) return errorReply(400, QStringLiteral("The body must be a JSON object"));
    const QString name = json.object().value(QStringLiteral("username")).toString();
    const QString password = json.object().value(QStringLiteral("password")).toString();
    if (const std::optional<Reply> refusal = signInRefusal(name)) return *refusal;
    // Failures for names nobody has count too, so that a refusal tells nothing about who exists.
    const bool valid = trySignIn(name, password);
    // Looked up only after the check, so an unknown name and a wrong password end in the same 401.
    const User* user = findUser(name);
    if (!user || !valid) return errorReply(401, QStringLiteral("Invalid username or password"));
    // A new token for each login, so one user may hold several sessions at once.
    const QString token = QString::fromLatin1(randomHex(16));
    sessions.insert(token, user->name);
    sessionOrder.append(token);
    const QJsonObject meta{
        {QStringLiteral("creator"), user->id},
        {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    return jsonReply(200, {{QStringLiteral("_id"), user->id},
                           {QStringLiteral("username"), user->name},
                           {QStringLiteral("_meta"), meta},
                           {QStringLiteral("sessionToken"), token}});
}
Reply Sessions::logout(const RecordedRequest& rec)
{
    // Counted before the token is checked, so failed logouts count too.
    ++logouts;
    const QString token = QString::fromLatin1(rec.header("X-Embarcadero-Session-Token"));
    if (token.isEmpty() || !sessions.remove(token))
        return errorReply(401, QStringLiteral("No session to end"));
    sessionOrder.removeAll(token);
    // Success is a 200 with an empty body.
    return {200, QByteArrayLiteral("application/json"), QByteArray()};
}
const User* Sessions::sessionUser(const RecordedRequest& rec) const
{
    const QString token = QString::fromLatin1(rec.header("X-Embarcadero-Session-Token"));
    const auto it = sessions.constFind(token);
    // The user is found again by name, case-insensitively, so a session is tied to a name, not to
    // a User object.
    return token.isEmpty() || it == sessions.constEnd() ? nullptr : findUser(it.value());
}

const User* Sessions::findUser(const QString& name) const
{
    // An empty name never matches; of users whose names differ only in case, the first in the list
    // wins.
    for (const User& u : users)
        if (!name.isEmpty() && u.name.compare(name, Qt::CaseInsensitive) == 0) return &u;
    return nullptr;
}
// A name with too many recent failures is not tried at all: its password is not checked, right or
// wrong, until its minute is over.
std::optional<Reply> Sessions::signInRefusal(const QString& name) const
{
    // Example: the first of five failures at 10000 ms and now at 40500 ms leaves 29500 ms, so wait
    // is 30 and Retry-After says 30.
    const int wait = signIns.retryAfter(name, clock.elapsed());
    if (wait == 0) return std::nullopt;
    Reply r = errorReply(
        429, QStringLiteral("Too many failed sign-ins for %1; try again in %2 seconds").arg(name).arg(wait));
    r.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(wait)});
    return r;
}
bool Sessions::trySignIn(const QString& name, const QString& password)
{
    // A success clears the name's count; any failure, for a known name or not, is stamped with
    // this clock.
    const bool valid = checkPassword(name, password);
    if (valid)
        signIns.succeeded(name);
    else
        signIns.failed(name, clock.elapsed());
    return valid;
}
bool Sessions::checkPassword(const QString& name, const QString& password) const
{
    const User* user = findUser(name);
    if (!user) return false;
    const QByteArray given = passwordHash(user->salt, password);
    // Compare without an early exit so that timing tells nothing about the stored hash.
    if (given.size() != user->hash.size()) return false;
    int diff = 0;
    for (int i = 0; i < given.size(); ++i)
        diff |= given.at(i) ^ user->hash.at(i);
    return diff == 0;
}
Reply Sessions::securityLogin(const RecordedRequest& rec, const Company& company, const QString& serverUrl)
{
    const auto it = company.data.constFind(QStringLiteral("qrysecurity"));
    if (it == company.data.constEnd())
        return errorReply(500, QStringLiteral("No sample data for qrySecurity"));
    // Both parameters must be present, though either may be empty.
    for (const char* p : {"USERNAME", "PASSWORD"})
        if (!rec.hasQueryItem(QLatin1String(p)))
            return errorReply(400, QStringLiteral("Missing parameter %1").arg(QLatin1String(p)));
    const QString name = rec.queryValue(QStringLiteral("USERNAME"));
    if (const std::optional<Reply> refusal = signInRefusal(name)) return *refusal;
    const bool valid = trySignIn(name, rec.queryValue(QStringLiteral("PASSWORD")));
    QJsonObject table = DS::tables(it->doc.root).at(0).toObject();
    QJsonArray picked;
    // A wrong password still answers 200, with the table's rows left empty.
    if (valid) {
        for (const QJsonValue& r : DS::rows(table))
            if (DS::matches(DS::value(r.toObject(), QStringLiteral("NAME")), name, Qt::CaseInsensitive))
                // The row has a password column; its value never leaves the server.
                picked.append(DS::withValue(r.toObject(), QStringLiteral("USERPASSWORD"), QJsonValue::Null));
    }
    return {200, QByteArray(BrindleServer::FireDACContentType),
            serve(*it, DS::withRows(table, picked), serverUrl)};
}
QStringList Sessions::tokens() const
{
    return sessionOrder;
}

int Sessions::logoutCount() const
{
    return logouts;
}

// Only sessions go; users, the throttle and the logout count stay.
void Sessions::dropAll()
{
    sessions.clear();
    sessionOrder.clear();
}
