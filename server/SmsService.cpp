/*
 * Answers posts to an account's Messages.json path and keeps the accepted messages in memory.
 * answer runs its checks in a fixed order: path shape, then Basic credentials checked against the
 * stored token hash of that path's account, method, form content type, then the To, From and Body
 * fields; the first check that fails picks the status and error code. Account tokens are stored
 * only as SHA-256 digests, so addAccount has to run before any post can authenticate. An accepted
 * message gets a random sid, joins kept with the oldest dropped past MaxKept, and is echoed back
 * as JSON with status queued.
 */
#include "SmsService.h"

#include "HttpBasics.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

const char* const SmsService::PathPrefix = "/2010-04-01/Accounts/";

namespace {

// Named in the WWW-Authenticate challenge of every 401.
const QByteArray Realm("Text messages");

// Raw digest bytes; a given token is hashed the same way and compared with the stored digest, so
// the token itself is never kept.
QByteArray tokenHash(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

SmsService::Answer json(int status, const QJsonObject& object)
{
    return {status,
            QByteArrayLiteral("application/json"),
            QJsonDocument(object).toJson(QJsonDocument::Compact),
            {}};
}

SmsService::Answer error(int status, int code, const QString& message)
{
    return json(status, {{QStringLiteral("code"), code},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("status"), status}});
}

// Four random 32-bit words are 16 bytes, so the sid is "SM" and 32 hexadecimal digits.
QString newMessageSid()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QStringLiteral("SM") +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

bool SmsService::handles(const QString& path)
{
    // The prefix matches without regard to case, so a lower-case "accounts" path is handled here
    // too.
    return path.startsWith(QLatin1String(PathPrefix), Qt::CaseInsensitive);
}

void SmsService::addAccount(const QString& accountSid, const QString& authToken)
{
    accounts.insert(accountSid, tokenHash(authToken));
}

SmsService::Answer SmsService::answer(const QByteArray& method, const QString& path,
                                      const QByteArray& authorization, const QByteArray& contentType,
                                      const QByteArray& body)
{
    // What follows the prefix must be exactly two segments: "AC1/Messages.json" gives ["AC1",
    // "Messages.json"], while an extra segment or an empty account is a 404.
    const QStringList parts = path.mid(int(qstrlen(PathPrefix))).split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(0).isEmpty() ||
        parts.at(1).compare(QLatin1String("Messages.json"), Qt::CaseInsensitive) != 0)
        return error(404, 20404, QStringLiteral("The requested resource was not found"));
    const QString account = parts.at(0);

    // Basic credentials of this path's own account, nothing else.
    bool authenticated = false;
    // The scheme is compared without case, and the space after it is part of the six characters.
    const QByteArray scheme = authorization.left(6);
    if (scheme.compare("Basic ", Qt::CaseInsensitive) == 0) {
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6).trimmed());
        const int colon = pair.indexOf(':');
        // Split at the first colon, so the token may hold colons but the account name must not be
        // empty.
        if (colon > 0) {
            const QString user = QString::fromUtf8(pair.left(colon));
            const auto it = accounts.constFind(user);
            // The account in the credentials must equal the one in the path exactly, case
            // included; a known account's token does not open another account's path.
            authenticated = user == account && it != accounts.constEnd() &&
                            *it == tokenHash(QString::fromUtf8(pair.mid(colon + 1)));
        }
    }
    if (!authenticated) {
        Answer a = error(401, 20003, QStringLiteral("Authenticate"));
        a.headers.append({QByteArrayLiteral("WWW-Authenticate"), "Basic realm=\"" + Realm + '"'});
        return a;
    }
    // The method is checked after authentication, so an unauthenticated GET still gets the 401
    // challenge.
    if (method != "POST") return error(405, 20004, QStringLiteral("Method not allowed"));
    // Parameters after ';' are dropped: "application/x-www-form-urlencoded; charset=utf-8" passes.
    if (!contentType.split(';').first().trimmed().toLower().startsWith("application/x-www-form-urlencoded"))
        return error(400, 21000, QStringLiteral("The message must be sent as a form"));

    // The first field of a name counts.
    QHash<QString, QString> fields;
    for (const auto& [name, value] : DecodeQuery(body))
        if (!fields.contains(name)) fields.insert(name, value);
    SmsMessage message;
    message.accountSid = account;
    message.from = fields.value(QStringLiteral("From")).trimmed();
    message.to = fields.value(QStringLiteral("To")).trimmed();
    message.body = fields.value(QStringLiteral("Body"));
    // From and To are trimmed but Body is not, so a body of only spaces is accepted.
    if (message.to.isEmpty()) return error(400, 21604, QStringLiteral("A 'To' phone number is required."));
    if (message.from.isEmpty())
        return error(400, 21603, QStringLiteral("A 'From' phone number is required."));
    if (message.body.isEmpty()) return error(400, 21602, QStringLiteral("Message body is required."));
    // QString::size counts UTF-16 code units, so a character outside the Basic Multilingual Plane
    // counts as two toward 1600.
    if (message.body.size() > MaxBodyLength)
        return error(400, 21617,
                     QStringLiteral("The concatenated message body exceeds the %1 character limit.")
                         .arg(MaxBodyLength));
    message.sid = newMessageSid();
    kept.append(message);
    // Only MaxKept messages are kept: the 101st post drops the oldest.
    while (kept.size() > MaxKept)
        kept.removeFirst();

    return json(
        201, {{QStringLiteral("sid"), message.sid},
              {QStringLiteral("account_sid"), message.accountSid},
              {QStringLiteral("from"), message.from},
              {QStringLiteral("to"), message.to},
              {QStringLiteral("body"), message.body},
              {QStringLiteral("status"), QStringLiteral("queued")},
              {QStringLiteral("date_created"), QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date)}});
}
