/*
 * Posts a form to an http or https address through THttpTransfer and returns the reply as a
 * shared, read-only THTTPResponse. Post builds the request once, then loops on THttpTransfer::Run.
 * On a 401 or 407 it parses the matching challenge headers and prefers Digest over Basic. It takes
 * a login from TCredentialsStorage or, failing that, from the OnAuthEvent handler, and retries; an
 * answer given with Client persistence is stored for later posts of the same client. Transport
 * failures and a status of 0 throw ENetHTTPClientException, while any other status becomes the
 * response. TNetHTTPRequest only forwards to the client it is bound to.
 */
#include "net/NetHTTPClient.h"

#include "SysUtils.h"
#include "net/HttpTransfer.h"

#include <QUrl>

namespace {

// One offered authentication scheme with its realm parameter; the realm stays empty when the
// challenge names none.
struct Challenge
{
    QByteArray scheme;
    QString realm;
};

// Strips one pair of surrounding quotes and drops each backslash escape inside, keeping the
// escaped character: the quoted value "a\"b" gives a"b. A value not wholly quoted comes back only
// trimmed.
QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"')) return value;
    QByteArray out;
    // The loop stops before the closing quote, and a backslash just before that quote is kept as
    // it is.
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value.at(i) == '\\' && i + 2 < value.size()) ++i;
        out += value.at(i);
    }
    return out;
}

// The challenges of every header of that name: a scheme, then its parameters, commas between them
// (and inside quoted values).
QList<Challenge> challenges(const THttpHeaders& headers, const QByteArray& name)
{
    QList<Challenge> list;
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0) continue;
        // Splits the header value at commas outside quotes. A backslash inside quotes also copies
        // the next character, so an escaped quote does not end the quoted run.
        QList<QByteArray> parts{QByteArray()};
        bool quoted = false;
        for (qsizetype i = 0; i < h.second.size(); ++i) {
            const char c = h.second.at(i);
            if (c == ',' && !quoted) {
                parts.append(QByteArray());
                continue;
            }
            if (c == '"') quoted = !quoted;
            parts.last() += c;
            if (c == '\\' && quoted && i + 1 < h.second.size()) parts.last() += h.second.at(++i);
        }
        for (const QByteArray& raw : parts) {
            const QByteArray part = raw.trimmed();
            if (part.isEmpty()) continue;
            const qsizetype space = part.indexOf(' ');
            const qsizetype equals = part.indexOf('=');
            QByteArray parameter = part;
            // A part with no "=", or with a space before its "=", starts a new challenge: the word
            // before the space is the scheme, and the rest is its first parameter. For example,
            // Digest realm="x", qop="auth" splits into two parts. The first makes a Digest
            // challenge whose parameter is realm="x"; the second is a further parameter of it.
            if (equals < 0 || (space >= 0 && space < equals)) {
                list.append({space < 0 ? part : part.left(space), QString()});
                parameter = space < 0 ? QByteArray() : part.mid(space + 1).trimmed();
            }
            const qsizetype at = parameter.indexOf('=');
            // Parameters that come before any scheme, and tokens without "=", are skipped. Only
            // realm is kept, and it is attached to the latest challenge.
            if (list.isEmpty() || at < 0) continue;
            if (parameter.left(at).trimmed().compare("realm", Qt::CaseInsensitive) == 0)
                list.last().realm = QString::fromUtf8(unquoted(parameter.mid(at + 1)));
        }
    }
    return list;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// TCredentialsStorage

const TCredential* TCredentialsStorage::FindCredential(TAuthTargetType target, const QString& realm,
                                                       const QString& url) const
{
    // Credentials are tried in the order they were added, so an earlier, broader entry wins over a
    // later, exact one. The stored URL is a case-insensitive prefix of the request address.
    for (const TCredential& c : FCredentials) {
        if (c.AuthTarget != target) continue;
        if (!c.Realm.isEmpty() && c.Realm.compare(realm, Qt::CaseInsensitive) != 0) continue;
        if (!c.URL.isEmpty() && !url.startsWith(c.URL, Qt::CaseInsensitive)) continue;
        return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// THTTPResponse

THTTPResponse::THTTPResponse(int statusCode, QString statusText, QList<QPair<QByteArray, QByteArray>> headers,
                             QByteArray content)
    : FStatusCode(statusCode), FStatusText(std::move(statusText)), FHeaders(std::move(headers)),
      FContent(std::move(content))
{
}

QByteArray THTTPResponse::HeaderValue(const QByteArray& name) const
{
    return ::HeaderValue(FHeaders, name);
}

QString THTTPResponse::ContentAsString() const
{
    return QString::fromUtf8(FContent);
}

// ---------------------------------------------------------------------------------------------------------------
// TNetHTTPClient

TNetHTTPClient::TNetHTTPClient(QObject* owner) : QObject(owner) {}

TNetHTTPClient::~TNetHTTPClient() = default;

QByteArray TNetHTTPClient::FormBody(const QStringList& source)
{
    // Every byte outside the unreserved set is escaped: a "+" in a telephone number must not arrive
    // as a blank, nor an "&" or "=" in a message start a new field.
    THttpQueryItems fields;
    for (const QString& line : source) {
        // Splits at the first "=", so a value may itself hold "=": msg=a=b gives name msg and
        // value a=b. A line without "=" becomes a field with an empty value.
        const int eq = line.indexOf(QLatin1Char('='));
        fields.append({eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
    }
    return EncodeQuery(fields);
}

IHTTPResponse TNetHTTPClient::Post(const QString& url, const QStringList& source)
{
    // Parsed strictly. An address Qt marks invalid, one without a host, or any scheme other than
    // http or https (compared in lower case) is refused before anything is sent.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ENetHTTPClientException(QStringLiteral("The request address is not a valid web address"));

    THttpRequest request;
    request.Verb = "POST";
    request.URL = address;
    request.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.Body = FormBody(source);
    // Time-out and size cap are copied per request, so changing them on the client affects only
    // later posts.
    request.Timeout = FTimeout;
    request.MaxReplySize = FMaxReplySize;

    // Answers the challenge of one target once; false leaves the reply as the response.
    const auto answer = [&](TAuthTargetType target, const THttpReply& reply, THttpLogin& login) {
        const QList<Challenge> offered = challenges(
            reply.Headers, target == TAuthTargetType::Server ? "WWW-Authenticate" : "Proxy-Authenticate");
        // Digest is taken as soon as it appears; otherwise the first Basic offered is kept. A
        // reply offering only other schemes is left unanswered.
        const Challenge* chosen = nullptr;
        for (const Challenge& c : offered) {
            if (c.scheme.compare("Digest", Qt::CaseInsensitive) == 0) {
                chosen = &c;
                break;
            }
            if (!chosen && c.scheme.compare("Basic", Qt::CaseInsensitive) == 0) chosen = &c;
        }
        if (!chosen) return false;
        QString user, password;
        bool abort = false;
        TAuthPersistenceType persistence = TAuthPersistenceType::Request;
        // Stored credentials are matched against the challenge's realm and the address as the
        // caller gave it. The event is raised only when none fits.
        if (const TCredential* stored = FCredentialsStorage.FindCredential(target, chosen->realm, url)) {
            user = stored->UserName;
            password = stored->Password;
        } else if (FOnAuthEvent) {
            FOnAuthEvent(this, target, chosen->realm, url, user, password, abort, persistence);
            // Stored with an empty URL, so later it fits any address for this target and realm.
            if (!abort && !user.isEmpty() && persistence == TAuthPersistenceType::Client)
                FCredentialsStorage.AddCredential({target, chosen->realm, QString(), user, password});
        }
        // An empty user name counts as declining, whether it came from storage or from the event.
        if (abort || user.isEmpty()) return false;
        login.User = user;
        login.Password = password;
        login.Scheme = chosen->scheme.compare("Digest", Qt::CaseInsensitive) == 0
                           ? THttpLogin::TScheme::Digest
                           : THttpLogin::TScheme::Basic;
        return true;
    };

    // Each flag is set before answering, so a second 401 or 407 for the same target falls through
    // to the return. The transfer therefore runs at most three times: once plain, then once per
    // answered target, in whichever order they come.
    bool answeredServer = false, answeredProxy = false;
    for (;;) {
        const THttpReply reply = THttpTransfer::Run(request);
        // A status of 0 without a flagged failure is treated as a transport failure too.
        if (reply.Failure != THttpReply::TFailure::None || reply.Status == 0)
            throw ENetHTTPClientException(TransferFailureText(request, reply, QStringLiteral("server")));
        // A second challenge for the same target means the answer was refused: the challenge's reply
        // becomes the response.
        if (reply.Status == 401 && !answeredServer) {
            answeredServer = true;
            // The login is written into request.ServerLogin in place, so the next Run sends the
            // same body with it.
            if (answer(TAuthTargetType::Server, reply, request.ServerLogin)) continue;
        } else if (reply.Status == 407 && !answeredProxy) {
            answeredProxy = true;
            if (answer(TAuthTargetType::Proxy, reply, request.ProxyLogin)) continue;
        }
        // Any other status, including a 401 or 407 that was not answered, is returned like any
        // other reply.
        return std::make_shared<const THTTPResponse>(reply.Status, QString::fromLatin1(reply.ReasonPhrase),
                                                     reply.Headers, reply.Body);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TNetHTTPRequest

TNetHTTPRequest::TNetHTTPRequest(QObject* owner) : QObject(owner) {}

TNetHTTPRequest::~TNetHTTPRequest() = default;

IHTTPResponse TNetHTTPRequest::Post(const QString& url, const QStringList& source)
{
    // The client is held by a QPointer, so a client that has been deleted reads as null here and
    // raises.
    if (!FClient) throw ENetHTTPClientException(QStringLiteral("The request has no HTTP client"));
    return FClient->Post(url, source);
}
