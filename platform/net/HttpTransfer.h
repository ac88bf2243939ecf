#pragma once
// The one HTTP stack of the client: every request to the application server and to the map web
// services goes through here. libcurl does the protocol on a network thread of its own; callers get
// the outcome back in their own thread, or wait for it with Run().
//
// Why libcurl and not Qt's network manager: Qt 6.4 leaves Nagle's algorithm on for its sockets, so
// the last segment of every upload waits for a delayed acknowledgement (40 ms on loopback, per post).
// libcurl sets TCP_NODELAY; "Expect: 100-continue" is switched off as well, which would otherwise
// hold a large post for up to a second.
//
// Policy for every request: a time-out for the whole exchange, a cap on the reply body checked as the
// bytes arrive (both abort the transfer where it stands, so memory never holds more than the cap and
// libcurl's one receive buffer), redirects never followed (a 3xx is a reply like any other), no proxy
// unless the application sets one (QNetworkProxy::setApplicationProxy; the environment's proxy
// variables are not used), and only http and https. At the program's end every transfer under way is
// aborted and no new one starts.
//
// libcurl is loaded with the first request, not at start-up; where it cannot be loaded, every request
// fails with the loader's reason (TFailure::Other).
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// The first header of that name, matched without regard to case; empty when absent.
QByteArray HeaderValue(const THttpHeaders& headers, const QByteArray& name);
// Query or form fields, names and values as the user wrote them.
using THttpQueryItems = QList<QPair<QString, QString>>;

// "name=value&..." with every byte outside the unreserved set escaped, so "&", "=", "+", "#", blanks
// and non-ASCII text reach the server as they were.
QByteArray EncodeQuery(const THttpQueryItems& items);
// One path segment: every byte outside the unreserved set escaped, so the value can never add a
// segment, a query or a fragment. "." and ".." cannot be escaped (addresses read "%2E" as "."), and as
// a segment they would move up the path, so they raise Exception.
QByteArray EncodePathSegment(const QString& value);
// A name already present gets the new value in its place; a new one goes at the end.
void SetQueryItem(THttpQueryItems& items, const QString& name, const QString& value);

// A body read out as it is sent, for one too large to hold whole a second time. Read is called on the
// network thread, and again from an earlier position when a transfer starts over, so the source
// must not change once handed over.
class THttpBodySource
{
public:
    virtual ~THttpBodySource() = default;
    virtual qint64 Size() const = 0;
    // Up to max bytes from position at; how many, 0 past the end.
    virtual qsizetype Read(qint64 at, char* to, qsizetype max) const = 0;
};

// Credentials for a challenge that was made: libcurl answers it in the scheme the server named.
struct THttpLogin
{
    enum class TScheme { Basic, Digest };
    QString User; // empty: none
    QString Password;
    TScheme Scheme = TScheme::Basic;
};

struct THttpRequest
{
    static constexpr int DefaultTimeout = 30000; // ms, for the whole exchange
    // Well above the largest dataset the server sends; a reply past it is cut off, not kept.
    static constexpr qint64 DefaultMaxReplySize = qint64(256) * 1024 * 1024;

    QByteArray Verb = "GET";
    QUrl URL;
    THttpHeaders Headers;
    QByteArray Body;                                   // sent for every verb but GET
    std::shared_ptr<const THttpBodySource> BodySource; // sent instead of Body where set
    int Timeout = DefaultTimeout;
    qint64 MaxReplySize = DefaultMaxReplySize;
    THttpLogin ServerLogin;
    THttpLogin ProxyLogin;
};

struct THttpReply
{
    enum class TFailure {
        None,
        Refused, // no connection could be made
        HostNotFound,
        Proxy,    // the configured proxy could not be reached
        Secure,   // no secure connection could be made (TLS, the server's certificate)
        Closed,   // the connection ended before a reply came
        CutShort, // the connection ended in the middle of the reply
        TimedOut,
        TooLarge,       // a 2xx reply passed MaxReplySize (or announced that it would)
        NotHttp,        // what came back is not an HTTP answer
        HeaderTooLarge, // the answer's header passed what libcurl takes of one
        Cancelled,      // aborted, or refused because the program is ending
        Other
    };

    TFailure Failure = TFailure::None;
    QString FailureText;        // libcurl's own words for Other; never holds the URL
    bool AnswerStarted = false; // some of the reply had arrived when it failed
    int Status = 0;
    QByteArray ReasonPhrase;
    THttpHeaders Headers; // of the final reply, names as sent
    // Empty after a failure: a part of a reply is no reply. An answer that is not 2xx is no failure
    // whatever its size: what came up to MaxReplySize is kept, so that the server's own words can be
    // shown, and Truncated says that there was more.
    QByteArray Body;
    bool Truncated = false;

    QByteArray Header(const QByteArray& name) const; // first one, name without regard to case
};

// A server's reply body as a message a person can read: only its start is looked at, markup (an
// HTML error page) is reduced to its text, and the result is cut to maxChars with "..." at the end.
QString ServerReplyText(const QByteArray& body, const QByteArray& contentType, int maxChars);
// The text with a secret sent in a query (a service's key) shown as "***", as written and as the
// query escaped it: a server may quote the request back in its error text.
QString WithoutSecret(QString text, const QString& secret);

// What a failed transfer means to a person, the same in every client: the server that was asked
// (what names it as the user knows it, "server" or "map service", then its host and port) and
// what went wrong. An answer that came is no failure (its status is the caller's to tell), except
// one without a status, which reads as a connection closed before it answered. Never quotes the
// address's path or query, which may hold a key.
QString TransferFailureText(const THttpRequest& request, const THttpReply& reply, const QString& what);

class THttpTransfer : public QObject
{
    Q_OBJECT
public:
    struct Job;

    // Starts the request at once. Finished is emitted in this object's thread.
    explicit THttpTransfer(THttpRequest request, QObject* parent = nullptr);
    // An unfinished transfer is aborted; Finished never comes.
    ~THttpTransfer() override;

    bool IsFinished() const { return FFinished; }
    const THttpReply& Reply() const { return FReply; }
    const THttpRequest& Request() const;
    // Ends the transfer as Cancelled; Finished follows.
    void Abort();

    // Runs one request to its end in the calling thread; on the main thread in the one wait
    // (WaitInEventLoop), which drops user input. If that loop is told to quit (the application is
    // ending), the transfer is aborted and every other one with it.
    static THttpReply Run(THttpRequest request);

    // The program is ending: aborts every transfer under way and refuses new ones from now on. Runs by
    // itself when the application object announces that it is about to quit.
    static void Shutdown();

    // Reply-body bytes libcurl has handed over since the program started, all transfers together:
    // what the client actually read off the network, caps included (for tests and benchmarks).
    static qint64 ReceivedBodyBytes();

Q_SIGNALS:
    void Finished();

private:
    void takeReply();

    std::shared_ptr<Job> FJob;
    THttpReply FReply;
    bool FFinished = false;
};
