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

// Watches one connection. It sees each chunk before the HTTP server does (its readyRead slot is
// connected first), and the HTTP server reads everything available each time, so the bytes the guard
// peeks at are exactly the ones that arrived since its last look.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket* socket, std::shared_ptr<const void> keep, const GuardHooks& hooks,
                    const ServerLimits& limits)
        : QObject(socket), socket(socket), keep(std::move(keep)), hooks(hooks), limits(limits)
    {
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = this;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::readyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
        toIdle();
    }

private:
    enum class State { Idle, Head, Body, Handling, Closing };

    QTcpSocket* socket;
    std::shared_ptr<const void> keep;
    const GuardHooks& hooks;
    const ServerLimits limits;
    http_parser parser;
    State state = State::Idle;
    QTimer timer;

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

    void readyRead()
    {
        if (state == State::Closing) {
            socket->readAll(); // drained; nobody else reads it any more
            return;
        }
        const QByteArray fresh = socket->peek(socket->bytesAvailable());
        if (fresh.isEmpty()) return;
        // In slices, so that the callbacks, which check the limits, come often enough for those limits
        // to bite before the parser's own cap on a head (80 KB) does.
        qsizetype parsed = 0;
        while (parsed < fresh.size() && refusal == 0 && HTTP_PARSER_ERRNO(&parser) == HPE_OK &&
               !parser.upgrade) {
            const qsizetype slice = qMin<qsizetype>(fresh.size() - parsed, SliceBytes);
            const size_t done =
                http_parser_execute(&parser, &settings, fresh.constData() + parsed, size_t(slice));
            parsed += qsizetype(done);
            if (qsizetype(done) != slice) break;
        }
        if (refusal != 0) {
            refuse(refusal, refusalText, refusalAnswer);
            return;
        }
        if (parsed != fresh.size() || HTTP_PARSER_ERRNO(&parser) != HPE_OK) {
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
        case State::Handling:
            break;
        }
    }

    // Answers and closes; the HTTP server never sees the rest of this connection.
    void refuse(int status, const QString& description, GuardAnswer answer = GuardAnswer())
    {
        if (state == State::Closing) return;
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
        timer.stop();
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

} // namespace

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
