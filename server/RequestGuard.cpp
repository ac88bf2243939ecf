#include "RequestGuard.h"

#include "HttpBasics.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <http_parser.h>
#include <limits>
#include <sys/socket.h>

namespace {

// How long a refused connection is drained before it is cut: long enough for the client to read the
// answer instead of a reset, short enough that a client still sending cannot hold it.
constexpr int LingerMs = 2000;
constexpr qsizetype SliceBytes = 8 * 1024;
// Bytes copied out of the socket at a time where the guard must read them (heads, chunked bodies).
constexpr qint64 WindowBytes = 64 * 1024;
// What the parser is given in place of a body of known length, whose bytes it does not look at.
const char BodyStandIn[SliceBytes] = {};
const char* const GuardName = "ConnectionGuard";

// Watches one connection. It sees each chunk before the HTTP server does (its readyRead slot is
// connected first). The HTTP server takes one whole request at a time and leaves those behind it in
// the socket for later, so the guard counts the bytes it has parsed and the requests the server has
// taken (requestTaken), and parses only what it has not seen yet. A request it refuses waits until the
// server has answered every request before it on the connection.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket* socket, std::shared_ptr<const void> keep, const GuardHooks& hooks,
                    const ServerLimits& limits)
        : QObject(socket), socket(socket), keep(std::move(keep)), hooks(hooks), limits(limits)
    {
        setObjectName(QLatin1String(GuardName));
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = this;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::readyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
        toIdle();
    }

    // The HTTP server took the next whole request off the connection, and later answered it (or
    // dropped the connection).
    void requestTaken()
    {
        if (!completeEnds.isEmpty()) takenEnd = completeEnds.takeFirst();
        answeringCloses.append(!completeCloses.isEmpty() && completeCloses.takeFirst());
        ++answering;
    }
    void requestAnswered()
    {
        if (answering > 0) --answering;
        if (!answeringCloses.isEmpty() && answeringCloses.takeFirst()) {
            closeAfterAnswer();
            return;
        }
        if (state == State::Holding && earlierAnswered()) release();
    }
    // The request being answered asked for the connection to end with its answer.
    bool closesAfterAnswer() const { return !answeringCloses.isEmpty() && answeringCloses.first(); }

private:
    // Holding: a refusal waits for the requests before it to be answered.
    enum class State { Idle, Head, Body, Handling, Holding, Closing };

    QTcpSocket* socket;
    std::shared_ptr<const void> keep;
    const GuardHooks& hooks;
    const ServerLimits limits;
    http_parser parser;
    State state = State::Idle;
    QTimer timer;

    // Offsets in the connection's byte stream: how far the guard has parsed, where the requests it
    // saw complete end (those the server has not taken yet), and where the last one taken ends.
    qint64 parsedEnd = 0;
    QList<qint64> completeEnds;
    // Whether each of those requests, and each taken and not yet answered, wants the connection
    // closed after its answer (HTTP/1.0, "Connection: close").
    QList<bool> completeCloses;
    QList<bool> answeringCloses;
    bool lastCloses = false;
    qint64 takenEnd = 0;
    int answering = 0; // requests taken and not yet answered
    int heldStatus = 0;
    QString heldText;
    GuardAnswer heldAnswer;

    RequestHead head;
    QByteArray field, value;
    bool inValue = false;
    qint64 headBytes = 0;
    qint64 bodyBytes = 0;
    qint64 bodyLimit = 0;
    // Set by a callback that found the request must be refused; the parser is stopped then.
    int refusal = 0;
    QString refusalText;
    GuardAnswer refusalAnswer;

    static const http_parser_settings settings;
    static ConnectionGuard* self(http_parser* p) { return static_cast<ConnectionGuard*>(p->data); }

    void toIdle()
    {
        state = State::Idle;
        timer.start(limits.idleTimeoutMs);
    }

    bool earlierAnswered() const { return completeEnds.isEmpty() && answering == 0; }

    // In the body of a request that gave its length: the parser's count of the bytes still to come.
    bool inSizedBody() const
    {
        return state == State::Body && !(parser.flags & F_CHUNKED) && !parser.upgrade &&
               parser.content_length > 0 && parser.content_length != std::numeric_limits<uint64_t>::max();
    }

    void readyRead()
    {
        if (state == State::Closing) {
            socket->readAll(); // drained; nobody else reads it any more
            return;
        }
        // Nothing after a refused request is read: it goes unanswered.
        if (state == State::Holding) {
            if (earlierAnswered()) release();
            return;
        }
        // What is available starts where the server stopped reading: after the last request it took,
        // or, while it has read part of one (in a transaction), after everything it read.
        const qint64 available = socket->bytesAvailable();
        const qint64 seen =
            socket->isTransactionStarted() ? 0 : qBound<qint64>(0, parsedEnd - takenEnd, available);
        if (available == seen) return;
        const qint64 fresh = available - seen;
        // In slices, so that the callbacks, which check the limits, come often enough for those limits
        // to bite before the parser's own cap on a head (80 KB) does.
        QByteArray window; // the bytes looked at, from where the server stopped reading
        qint64 parsed = 0;
        while (parsed < fresh && refusal == 0 && !parser.upgrade) {
            qint64 slice = qMin<qint64>(fresh - parsed, SliceBytes);
            const char* at;
            if (inSizedBody()) {
                // The parser only counts the bytes of a body of known length: they need not be
                // copied out of the socket to be counted.
                slice = qMin<qint64>(slice, qint64(parser.content_length));
                at = BodyStandIn;
            } else {
                if (window.size() < seen + parsed + slice)
                    window = socket->peek(qMin(available, seen + parsed + WindowBytes));
                at = window.constData() + seen + parsed;
            }
            const size_t done = http_parser_execute(&parser, &settings, at, size_t(slice));
            parsed += qint64(done);
            // Paused at the end of a request: note where it ends, go on with the next.
            if (HTTP_PARSER_ERRNO(&parser) == HPE_PAUSED) {
                // An upgrade is refused below, not answered by the server.
                if (!parser.upgrade) {
                    completeEnds.append(parsedEnd + parsed);
                    completeCloses.append(lastCloses);
                }
                http_parser_pause(&parser, 0);
                continue;
            }
            if (qsizetype(done) != slice || HTTP_PARSER_ERRNO(&parser) != HPE_OK) break;
        }
        parsedEnd += parsed;
        if (refusal != 0) {
            refuse(refusal, refusalText, refusalAnswer);
            return;
        }
        // An upgrade ends the parse wherever it stands, at the end of the bytes too.
        if (parsed != fresh || HTTP_PARSER_ERRNO(&parser) != HPE_OK || parser.upgrade) {
            const auto err = http_errno(HTTP_PARSER_ERRNO(&parser));
            if (parser.upgrade)
                refuse(400, QStringLiteral("Protocol upgrades are not served here"));
            else if (err == HPE_HEADER_OVERFLOW)
                refuse(431, QStringLiteral("The request head is too large"));
            else
                refuse(400,
                       QStringLiteral("Malformed request (%1)").arg(QLatin1String(http_errno_name(err))));
            return;
        }
        // A body that keeps coming keeps its connection; a head must be complete in its own time.
        if (state == State::Body) timer.start(limits.idleTimeoutMs);
    }

    void written()
    {
        if (state == State::Handling && socket->bytesToWrite() == 0) toIdle();
        if (state == State::Closing && socket->bytesToWrite() == 0 && socket->socketDescriptor() != -1)
            // The answer is out: say so with a half close, and keep reading until the client is done.
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    }

    void timedOut()
    {
        switch (state) {
        case State::Idle:
            socket->disconnectFromHost();
            break;
        case State::Head:
        case State::Body:
            refuse(408, QStringLiteral("The request was not received in time"));
            break;
        case State::Closing:
            socket->abort();
            break;
        case State::Holding:
            // The server never took the requests before the refused one: refuse all the same.
            if (answering > 0)
                timer.start(limits.idleTimeoutMs);
            else
                release();
            break;
        case State::Handling:
            break;
        }
    }

    // Answers and closes, once the requests before this one are answered; the HTTP server never sees
    // the rest of this connection.
    void refuse(int status, const QString& description, GuardAnswer answer = GuardAnswer())
    {
        if (state == State::Closing || state == State::Holding) return;
        if (!earlierAnswered()) {
            state = State::Holding;
            heldStatus = status;
            heldText = description;
            heldAnswer = answer;
            // What follows stays with the client meanwhile: the buffer takes no more than it holds.
            socket->setReadBufferSize(1);
            timer.start(limits.idleTimeoutMs);
            return;
        }
        answerAndClose(status, description, answer);
    }

    // As HTTP/1.1 asks: the answer goes out, then the connection ends; nothing after the request is
    // read. A client that reads to the end of the connection would otherwise wait for the idle time-out.
    void closeAfterAnswer()
    {
        if (state == State::Closing) return;
        state = State::Closing;
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::readyRead);
        if (socket->isTransactionStarted()) socket->commitTransaction();
        socket->readAll();
        written();
        timer.start(LingerMs);
    }

    void release()
    {
        socket->setReadBufferSize(0);
        answerAndClose(heldStatus, heldText, heldAnswer);
    }

    void answerAndClose(int status, const QString& description, GuardAnswer answer)
    {
        state = State::Closing;
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::readyRead);
        if (socket->isTransactionStarted()) socket->commitTransaction();
        socket->readAll();

        if (answer.status == 0) answer = hooks.error(status, description);
        if (hooks.refused) hooks.refused(head, answer.status);
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + HttpReasonPhrase(answer.status) + "\r\n";
        if (!answer.contentType.isEmpty()) out += "Content-Type: " + answer.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += answer.body;
        socket->write(out);
        timer.start(LingerMs);
    }

    // Parser callbacks. Returning non-zero stops the parser; refusal says why.
    int stop(int status, const QString& description)
    {
        refusal = status;
        refusalText = description;
        return -1;
    }

    int messageBegin()
    {
        state = State::Head;
        head = RequestHead();
        field.clear();
        value.clear();
        inValue = false;
        headBytes = 0;
        bodyBytes = 0;
        timer.start(limits.headerTimeoutMs);
        return 0;
    }

    int url(const char* at, size_t length)
    {
        head.method = http_method_str(http_method(parser.method));
        const qint64 room = limits.maxTargetBytes - head.target.size();
        head.target.append(at, int(qMin<qint64>(qint64(length), qMax<qint64>(room, 0))));
        if (qint64(length) > room) return stop(414, QStringLiteral("The request target is too long"));
        return 0;
    }

    int headerPart(const char* at, size_t length, bool isValue)
    {
        headBytes += qint64(length);
        if (headBytes > limits.maxHeaderBytes)
            return stop(431, QStringLiteral("The request head is too large"));
        if (!isValue && inValue) {
            head.headers.append({field, value});
            field.clear();
            value.clear();
        }
        inValue = isValue;
        (isValue ? value : field).append(at, int(length));
        return 0;
    }

    int headersComplete()
    {
        if (!field.isEmpty() || inValue) head.headers.append({field, value});
        bool trusted = false;
        const GuardAnswer verdict = hooks.screen(head, trusted);
        if (verdict.status != 0) {
            refusalAnswer = verdict;
            return stop(verdict.status, QString());
        }
        bodyLimit = trusted ? limits.maxBodyBytes : limits.maxOpenBodyBytes;
        const bool chunked = parser.flags & F_CHUNKED;
        if (!chunked && parser.content_length != std::numeric_limits<uint64_t>::max() &&
            parser.content_length > uint64_t(bodyLimit))
            return stop(413, QStringLiteral("The request body is larger than %1 bytes").arg(bodyLimit));
        state = State::Body;
        timer.start(limits.idleTimeoutMs);
        return 0;
    }

    int body(size_t length)
    {
        bodyBytes += qint64(length);
        if (bodyBytes > bodyLimit)
            return stop(413, QStringLiteral("The request body is larger than %1 bytes").arg(bodyLimit));
        return 0;
    }

    int messageComplete()
    {
        // The HTTP server answers now; a connection waiting for its answer is not idle.
        state = State::Handling;
        lastCloses = (parser.http_major == 1 && parser.http_minor == 0) || !http_should_keep_alive(&parser);
        timer.stop();
        // Stops the parser right after this request, so that readyRead learns where it ends.
        http_parser_pause(&parser, 1);
        return 0;
    }
};

const http_parser_settings ConnectionGuard::settings = {
    [](http_parser* p) { return self(p)->messageBegin(); },
    [](http_parser* p, const char* at, size_t n) { return self(p)->url(at, n); },
    nullptr, // status: responses only
    [](http_parser* p, const char* at, size_t n) { return self(p)->headerPart(at, n, false); },
    [](http_parser* p, const char* at, size_t n) { return self(p)->headerPart(at, n, true); },
    [](http_parser* p) { return self(p)->headersComplete(); },
    [](http_parser* p, const char*, size_t n) { return self(p)->body(n); },
    [](http_parser* p) { return self(p)->messageComplete(); },
    nullptr, // chunk header
    nullptr, // chunk complete
};

ConnectionGuard* guardOf(QTcpSocket* socket)
{
    return socket ? static_cast<ConnectionGuard*>(
                        socket->findChild<QObject*>(QLatin1String(GuardName), Qt::FindDirectChildrenOnly))
                  : nullptr;
}

} // namespace

void GuardedTcpServer::requestTaken(QTcpSocket* socket)
{
    if (ConnectionGuard* guard = guardOf(socket)) guard->requestTaken();
}

void GuardedTcpServer::requestAnswered(QTcpSocket* socket)
{
    if (ConnectionGuard* guard = guardOf(socket)) guard->requestAnswered();
}

bool GuardedTcpServer::closesAfterAnswer(QTcpSocket* socket)
{
    const ConnectionGuard* guard = guardOf(socket);
    return guard && guard->closesAfterAnswer();
}

GuardedTcpServer::GuardedTcpServer(GuardHooks hooks, const ServerLimits& limits, QObject* parent)
    : QTcpServer(parent), config(std::make_shared<Config>(Config{std::move(hooks), limits}))
{
}

GuardedTcpServer::~GuardedTcpServer()
{
    // Connections first, while the hooks' owner is certainly alive.
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

void GuardedTcpServer::setLimits(const ServerLimits& limits)
{
    config = std::make_shared<Config>(Config{config->hooks, limits});
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Before the HTTP server connects its own handler, so the guard reads first.
    new ConnectionGuard(socket, config, config->hooks, config->limits);
    addPendingConnection(socket);
}
