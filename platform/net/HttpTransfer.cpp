#include "net/HttpTransfer.h"

#include "Application.h"
#include "SysUtils.h"
#include "Threading.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibrary>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QTextDocumentFragment>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

using TFailure = THttpReply::TFailure;

struct THttpTransfer::Job
{
    THttpRequest Request;
    QByteArray Proxy; // the application's proxy as libcurl names it; empty: none
    THttpLogin ConfiguredProxyLogin;

    // The network thread's alone while the transfer runs.
    CURL* Easy = nullptr;
    curl_slist* HeaderList = nullptr;
    THttpReply Reply;
    int HeaderStatus = 0; // of the reply whose headers are coming in
    bool TooLarge = false;
    qint64 SentTo = 0; // of a BodySource
    bool BodyShort = false;

    std::mutex Lock;
    std::condition_variable DoneSignal;
    bool Done = false;
    THttpTransfer* Notify = nullptr; // cleared when the transfer object goes

    // Hands the finished job to whoever waits for it: Run() through the condition, a transfer
    // object through its own thread's event loop.
    static void HandOver(const std::shared_ptr<Job>& job)
    {
        std::lock_guard<std::mutex> lock(job->Lock);
        job->Done = true;
        job->DoneSignal.notify_all();
        if (THttpTransfer* owner = job->Notify)
            QMetaObject::invokeMethod(
                owner, [owner] { owner->takeReply(); }, Qt::QueuedConnection);
    }
};

using Job = THttpTransfer::Job;
using JobPtr = std::shared_ptr<Job>;

namespace {
std::atomic<qint64> receivedBodyBytes{0};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}
} // namespace

QByteArray EncodePathSegment(const QString& value)
{
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw Exception(QStringLiteral("\"%1\" cannot be sent as part of a web address").arg(value));
    return QUrl::toPercentEncoding(value);
}

QByteArray EncodeQuery(const THttpQueryItems& items)
{
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return query;
}

void SetQueryItem(THttpQueryItems& items, const QString& name, const QString& value)
{
    for (auto& item : items)
        if (item.first == name) {
            item.second = value;
            return;
        }
    items.append({name, value});
}

QByteArray HeaderValue(const THttpHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return QByteArray();
}

QByteArray THttpReply::Header(const QByteArray& name) const
{
    return HeaderValue(Headers, name);
}

QString ServerReplyText(const QByteArray& body, const QByteArray& contentType, int maxChars)
{
    // Reading (and reducing) megabytes to show a few lines would hold the user interface for seconds.
    QString text = QString::fromUtf8(body.left(qsizetype(maxChars) * 64));
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    if (media.contains("html") || text.trimmed().startsWith(QLatin1Char('<')))
        text = QTextDocumentFragment::fromHtml(text).toPlainText().simplified();
    if (text.size() <= maxChars) return text;
    qsizetype cut = maxChars;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("...");
}

QString WithoutSecret(QString text, const QString& secret)
{
    if (secret.isEmpty()) return text;
    text.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QStringLiteral("***"));
    return text.replace(secret, QStringLiteral("***"));
}

namespace {
// The server as a person reads it: host and port, the scheme's own port where the address names
// none, an IPv6 address in brackets so that its port stands apart.
QString serverText(const QUrl& url)
{
    const QString host =
        url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
    const int port =
        url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 MB = 1024 * 1024;
    if (bytes % MB == 0) return QStringLiteral("%1 MB").arg(bytes / MB);
    if (bytes > MB) return QStringLiteral("%1 MB").arg(double(bytes) / MB, 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}
} // namespace

QString TransferFailureText(const THttpRequest& request, const THttpReply& reply, const QString& what)
{
    const QString server = what + QLatin1Char(' ') + serverText(request.URL);
    const auto withReason = [&reply](QString text) {
        if (!reply.FailureText.isEmpty()) text += QStringLiteral(": ") + reply.FailureText;
        return text;
    };
    const int timeout = request.Timeout > 0 ? request.Timeout : THttpRequest::DefaultTimeout;
    switch (reply.Failure) {
    case TFailure::Refused:
        return QStringLiteral("The %1 refused the connection").arg(server);
    case TFailure::HostNotFound:
        return QStringLiteral("The %1 %2 was not found").arg(what, request.URL.host());
    case TFailure::Proxy:
        return QStringLiteral("The proxy for the %1 could not be used").arg(server);
    case TFailure::Secure:
        return withReason(
            QStringLiteral("The secure connection to the %1 could not be established").arg(server));
    case TFailure::None: // no status: nothing that could be read as an answer came
    case TFailure::Closed:
        return QStringLiteral("The %1 closed the connection before it answered").arg(server);
    case TFailure::CutShort:
        return QStringLiteral("The %1 closed the connection before its answer was complete").arg(server);
    case TFailure::TimedOut:
        return (reply.AnswerStarted ? QStringLiteral("The %1 did not finish its answer within %2 s")
                                    : QStringLiteral("The %1 did not answer within %2 s"))
            .arg(server)
            .arg(timeout / 1000.0);
    case TFailure::TooLarge: {
        // An answer that announces its length says how much too large it is.
        bool announced = false;
        const qint64 size = reply.Header("Content-Length").trimmed().toLongLong(&announced);
        if (announced && size > request.MaxReplySize)
            return QStringLiteral("The answer of the %1 is %2, larger than %3, the limit; it was stopped")
                .arg(server, sizeText(size), sizeText(request.MaxReplySize));
        return QStringLiteral("The answer of the %1 is larger than %2; it was stopped")
            .arg(server, sizeText(request.MaxReplySize));
    }
    case TFailure::NotHttp:
        return QStringLiteral("The %1 did not answer in HTTP").arg(server);
    case TFailure::HeaderTooLarge:
        return QStringLiteral(
                   "The answer of the %1 has a header larger than the client takes; it was stopped")
            .arg(server);
    case TFailure::Cancelled:
        return QStringLiteral("The request to the %1 was cancelled").arg(server);
    case TFailure::Other:
        break;
    }
    return withReason(QStringLiteral("Network error talking to the %1").arg(server));
}

namespace {

void finishUnstarted(const JobPtr& job, TFailure failure, const QString& text = QString())
{
    job->Reply.Failure = failure;
    job->Reply.FailureText = text;
    Job::HandOver(job);
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    job->Reply.AnswerStarted = true;
    if (line.startsWith("HTTP/")) {
        // A status line starts a reply: an interim one ("100 Continue") is followed by the real one.
        job->Reply.Headers.clear();
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        job->HeaderStatus = first < 0 ? 0 : line.mid(first + 1, second < 0 ? -1 : second - first - 1).toInt();
        job->Reply.ReasonPhrase = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        job->Reply.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    } else if (line.isEmpty() && isSuccess(job->HeaderStatus)) {
        // A good answer announced larger than the cap is refused before its body; the start of an
        // error answer is read all the same, for its message.
        bool known = false;
        const qint64 announced =
            HeaderValue(job->Reply.Headers, "Content-Length").trimmed().toLongLong(&known);
        if (known && announced > job->Request.MaxReplySize) {
            job->TooLarge = true;
            return 0;
        }
        // Taken in one piece: grown by doubling, a large reply touched about twice its size in fresh
        // pages.
        if (known && announced > job->Reply.Body.capacity()) job->Reply.Body.reserve(qsizetype(announced));
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t length = size * count;
    receivedBodyBytes += qint64(length);
    job->Reply.AnswerStarted = true;
    QByteArray& body = job->Reply.Body;
    const qint64 cap = job->Request.MaxReplySize;
    const qint64 room = std::max<qint64>(0, cap - body.size());
    const qint64 take = std::min<qint64>(room, qint64(length));
    if (take > 0) {
        // Grown by doubling as usual, but never past the cap.
        const qint64 needed = body.size() + take;
        if (needed > body.capacity())
            body.reserve(qsizetype(std::min(std::max(needed, 2 * qint64(body.capacity())), cap)));
        body.append(data, qsizetype(take));
    }
    if (qint64(length) > room) {
        job->TooLarge = true;
        return 0; // anything but length stops the transfer
    }
    return length;
}

size_t onUpload(char* to, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const THttpBodySource& source = *job->Request.BodySource;
    const qsizetype n = source.Read(job->SentTo, to, qsizetype(size * count));
    job->SentTo += n;
    // Ending early would leave the server waiting for the rest until the time-out.
    if (n == 0 && job->SentTo < source.Size()) {
        job->BodyShort = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(n);
}

// libcurl sends a body again from the start when a kept-alive connection turns out to be closed.
int onUploadSeek(void* user, curl_off_t offset, int origin)
{
    auto* job = static_cast<Job*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > job->Request.BodySource->Size())
        return CURL_SEEKFUNC_FAIL;
    job->SentTo = offset;
    return CURL_SEEKFUNC_OK;
}

// libcurl, loaded when the first request is made: linked into the program, it and the TLS,
// Kerberos and LDAP libraries it brings were mapped and set up at every start, which took longer
// than showing the first window.
struct CurlApi
{
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    QString Error; // why it could not be loaded; empty once loaded

    void load()
    {
        QLibrary library(QStringLiteral("curl"), 4);
        if (!library.load()) {
            Error = library.errorString();
            return;
        }
        bool complete = true;
        const auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            if (!function && complete) {
                complete = false;
                Error = QStringLiteral("%1 lacks %2").arg(library.fileName(), QLatin1String(name));
            }
        };
        resolve(global_init, "curl_global_init");
        resolve(multi_init, "curl_multi_init");
        resolve(multi_cleanup, "curl_multi_cleanup");
        resolve(multi_wakeup, "curl_multi_wakeup");
        resolve(multi_perform, "curl_multi_perform");
        resolve(multi_info_read, "curl_multi_info_read");
        resolve(multi_poll, "curl_multi_poll");
        resolve(multi_add_handle, "curl_multi_add_handle");
        resolve(multi_remove_handle, "curl_multi_remove_handle");
        resolve(easy_init, "curl_easy_init");
        resolve(easy_cleanup, "curl_easy_cleanup");
        resolve(easy_setopt, "curl_easy_setopt");
        resolve(easy_getinfo, "curl_easy_getinfo");
        resolve(easy_strerror, "curl_easy_strerror");
        resolve(slist_append, "curl_slist_append");
        resolve(slist_free_all, "curl_slist_free_all");
        // The library stays loaded for the rest of the program (QLibrary does not unload on its
        // destruction); a partial one is never used.
    }
};

bool safeHeaderText(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

class Engine
{
public:
    static Engine& instance()
    {
        // Never deleted: transfer objects may outlive main(); the thread is stopped by stop().
        static Engine* engine = new Engine;
        return *engine;
    }

    void start(const JobPtr& job)
    {
        QString failed;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (!FClosed && !FFailed) {
                // While the library loads the job waits here; the network thread takes it up after.
                FIncoming.push_back(job);
                if (FMulti) FCurl.multi_wakeup(FMulti);
                return;
            }
            if (FFailed) failed = FCurl.Error;
        }
        if (!failed.isEmpty())
            finishUnstarted(job, TFailure::Other,
                            QStringLiteral("the network library could not be loaded (%1)").arg(failed));
        else
            finishUnstarted(job, TFailure::Cancelled);
    }

    void cancel(const JobPtr& job)
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FStopped || FFailed) return; // every job has been handed over already
        FCancelled.push_back(job);
        if (FMulti) FCurl.multi_wakeup(FMulti);
    }

    void shutdown()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
        if (!FStopped && FMulti) FCurl.multi_wakeup(FMulti);
    }

    // At the application object's end: nothing may run on after it.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FClosed = true;
            if (FStopped) return;
            FStopping = true;
            if (FMulti) FCurl.multi_wakeup(FMulti);
        }
        FThread.join();
        std::lock_guard<std::mutex> lock(FLock);
        FStopped = true;
        if (FMulti) FCurl.multi_cleanup(FMulti);
        FMulti = nullptr;
    }

private:
    Engine()
    {
        // The library is loaded on the network thread: the first request's caller, often the user
        // interface, does not wait for it.
        FThread = std::thread([this] {
            if (load()) run();
        });
        if (QCoreApplication* app = QCoreApplication::instance()) {
            qAddPostRoutine([] { Engine::instance().stop(); });
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { Engine::instance().shutdown(); });
        }
    }

    // Loads and starts libcurl; where that fails, every job so far and from now on fails with the reason.
    bool load()
    {
        FCurl.load();
        CURLM* multi = nullptr;
        if (FCurl.Error.isEmpty() && FCurl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
            multi = FCurl.multi_init();
        std::vector<JobPtr> waiting;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (multi) {
                FMulti = multi;
                return true;
            }
            if (FCurl.Error.isEmpty()) FCurl.Error = QStringLiteral("it did not start");
            FFailed = true;
            waiting.swap(FIncoming);
            FCancelled.clear();
        }
        for (const JobPtr& job : waiting)
            finishUnstarted(job, TFailure::Other,
                            QStringLiteral("the network library could not be loaded (%1)").arg(FCurl.Error));
        return false;
    }

    void run()
    {
        for (;;) {
            std::vector<JobPtr> incoming, cancelled;
            bool closed = false, stopping = false;
            {
                std::lock_guard<std::mutex> lock(FLock);
                incoming.swap(FIncoming);
                cancelled.swap(FCancelled);
                closed = FClosed;
                stopping = FStopping;
            }
            for (const JobPtr& job : incoming) {
                if (closed)
                    finishUnstarted(job, TFailure::Cancelled);
                else
                    add(job);
            }
            for (const JobPtr& job : cancelled) {
                if (job->Easy && FRunning.count(job->Easy)) complete(job, TFailure::Cancelled);
            }
            if (closed) {
                while (!FRunning.empty()) {
                    const JobPtr job = FRunning.begin()->second;
                    complete(job, TFailure::Cancelled);
                }
            }
            if (stopping) break;

            int running = 0;
            FCurl.multi_perform(FMulti, &running);
            int left = 0;
            while (CURLMsg* message = FCurl.multi_info_read(FMulti, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto found = FRunning.find(message->easy_handle);
                if (found == FRunning.end()) continue;
                const JobPtr job = found->second;
                complete(job, failureOf(*job, message->data.result), message->data.result);
            }
            // Waits for sockets, curl's own timers (the time-outs) or a wake-up from start/cancel.
            FCurl.multi_poll(FMulti, nullptr, 0, 1000, nullptr);
        }
    }

    void add(const JobPtr& job)
    {
        const THttpRequest& r = job->Request;
        CURL* easy = FCurl.easy_init();
        if (!easy) {
            finishUnstarted(job, TFailure::Other,
                            QStringLiteral("the network library could not start a request"));
            return;
        }
        curl_slist* headers = nullptr;
        bool hasContentType = false;
        for (const auto& h : r.Headers) {
            // A line break in a value (a token from a hostile reply) would add headers of its own.
            if (h.first.isEmpty() || !safeHeaderText(h.first) || !safeHeaderText(h.second)) {
                FCurl.slist_free_all(headers);
                FCurl.easy_cleanup(easy);
                finishUnstarted(job, TFailure::Other, QStringLiteral("a request header holds a line break"));
                return;
            }
            hasContentType |= h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            // "Name;" is libcurl's way of sending a header with an empty value.
            const QByteArray line = h.second.isEmpty() ? h.first + ';' : h.first + ": " + h.second;
            headers = FCurl.slist_append(headers, line.constData());
        }
        headers = FCurl.slist_append(headers, "Expect:");
        if (r.Verb != "GET" && !hasContentType) headers = FCurl.slist_append(headers, "Content-Type:");

        const QByteArray url = r.URL.toEncoded();
        FCurl.easy_setopt(easy, CURLOPT_URL, url.constData());
        FCurl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        FCurl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // An empty proxy also keeps libcurl from taking one from the environment. libcurl copies
        // every text it is given.
        FCurl.easy_setopt(easy, CURLOPT_PROXY, job->Proxy.constData());
        if (!job->Proxy.isEmpty()) {
            const THttpLogin& proxyLogin =
                r.ProxyLogin.User.isEmpty() ? job->ConfiguredProxyLogin : r.ProxyLogin;
            if (!proxyLogin.User.isEmpty()) {
                FCurl.easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyLogin.User.toUtf8().constData());
                FCurl.easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyLogin.Password.toUtf8().constData());
                FCurl.easy_setopt(easy, CURLOPT_PROXYAUTH, authScheme(proxyLogin));
            }
        }
        if (!r.ServerLogin.User.isEmpty()) {
            FCurl.easy_setopt(easy, CURLOPT_USERNAME, r.ServerLogin.User.toUtf8().constData());
            FCurl.easy_setopt(easy, CURLOPT_PASSWORD, r.ServerLogin.Password.toUtf8().constData());
            FCurl.easy_setopt(easy, CURLOPT_HTTPAUTH, authScheme(r.ServerLogin));
        }
        FCurl.easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        FCurl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        FCurl.easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                          long(r.Timeout > 0 ? r.Timeout : THttpRequest::DefaultTimeout));
        FCurl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        FCurl.easy_setopt(easy, CURLOPT_HEADERDATA, job.get());
        FCurl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        FCurl.easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
        FCurl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (r.Verb == "GET") {
            FCurl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            // The body stays in the request, which the job keeps until the end.
            if (r.BodySource) {
                FCurl.easy_setopt(easy, CURLOPT_POST, 1L);
                FCurl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.BodySource->Size()));
                FCurl.easy_setopt(easy, CURLOPT_READFUNCTION, onUpload);
                FCurl.easy_setopt(easy, CURLOPT_READDATA, job.get());
                FCurl.easy_setopt(easy, CURLOPT_SEEKFUNCTION, onUploadSeek);
                FCurl.easy_setopt(easy, CURLOPT_SEEKDATA, job.get());
            } else {
                FCurl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.Body.size()));
                FCurl.easy_setopt(easy, CURLOPT_POSTFIELDS, r.Body.constData());
            }
            if (r.Verb != "POST") FCurl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.Verb.constData());
        }
        job->Easy = easy;
        job->HeaderList = headers;
        FRunning.emplace(easy, job);
        FCurl.multi_add_handle(FMulti, easy);
    }

    static long authScheme(const THttpLogin& login)
    {
        return login.Scheme == THttpLogin::TScheme::Digest ? long(CURLAUTH_DIGEST) : long(CURLAUTH_BASIC);
    }

    TFailure failureOf(const Job& job, CURLcode code)
    {
        // A header past libcurl's limits: one line past its buffer reads "out of memory", many lines
        // past its total a receive error, and libcurl 8.6 on has a code of its own (100).
        const bool inHeader = job.Reply.Body.isEmpty() && !job.TooLarge;
        if (inHeader && (code == CURLE_OUT_OF_MEMORY || int(code) == 100)) return TFailure::HeaderTooLarge;
        if (inHeader && code == CURLE_RECV_ERROR) {
            long headerBytes = 0;
            FCurl.easy_getinfo(job.Easy, CURLINFO_HEADER_SIZE, &headerBytes);
            if (headerBytes >= CURL_MAX_HTTP_HEADER) return TFailure::HeaderTooLarge;
        }
        switch (code) {
        case CURLE_OK:
            return TFailure::None;
        case CURLE_COULDNT_CONNECT:
            return job.Proxy.isEmpty() ? TFailure::Refused : TFailure::Proxy;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TFailure::HostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return TFailure::Proxy;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_USE_SSL_FAILED:
            return TFailure::Secure;
        case CURLE_OPERATION_TIMEDOUT:
            return TFailure::TimedOut;
        case CURLE_WRITE_ERROR:
            return job.TooLarge ? TFailure::TooLarge : TFailure::Other;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return job.Reply.AnswerStarted ? TFailure::CutShort : TFailure::Closed;
        case CURLE_PARTIAL_FILE:
            return TFailure::CutShort;
        case CURLE_WEIRD_SERVER_REPLY:
            return TFailure::NotHttp;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // Only http and https are asked for: for those it is the answer that libcurl did not take
            // (HTTP/0.9, an unknown version).
            const QString scheme = job.Request.URL.scheme().toLower();
            return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? TFailure::NotHttp
                                                                                       : TFailure::Other;
        }
        case CURLE_ABORTED_BY_CALLBACK:
            return job.BodyShort ? TFailure::Other : TFailure::Cancelled;
        default:
            return TFailure::Other;
        }
    }

    void complete(const JobPtr& job, TFailure failure, CURLcode code = CURLE_OK)
    {
        CURL* easy = job->Easy;
        long status = 0;
        FCurl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        job->Reply.Status = int(status);
        if (failure == TFailure::TooLarge && status != 0 && !isSuccess(int(status))) {
            // An error answer is reported as the server's, with what came of its text.
            failure = TFailure::None;
            job->Reply.Truncated = true;
        }
        job->Reply.Failure = failure;
        if (failure == TFailure::Other || failure == TFailure::Secure)
            job->Reply.FailureText =
                job->BodyShort ? QStringLiteral("the request body ended before its announced length")
                               : QString::fromUtf8(FCurl.easy_strerror(code));
        if (failure != TFailure::None) job->Reply.Body.clear(); // a part of a reply is no reply
        FCurl.multi_remove_handle(FMulti, easy);
        FCurl.easy_cleanup(easy);
        FCurl.slist_free_all(job->HeaderList);
        job->Easy = nullptr;
        job->HeaderList = nullptr;
        FRunning.erase(easy);
        Job::HandOver(job);
    }

    std::mutex FLock;
    std::vector<JobPtr> FIncoming;
    std::vector<JobPtr> FCancelled;
    bool FClosed = false;
    bool FStopping = false;
    bool FStopped = false;
    CurlApi FCurl;           // written by the network thread before FMulti or FFailed is set
    CURLM* FMulti = nullptr; // set once the library is loaded
    bool FFailed = false;    // the library could not be loaded
    std::thread FThread;
    std::unordered_map<CURL*, JobPtr> FRunning; // the network thread's alone
};

} // namespace

THttpTransfer::THttpTransfer(THttpRequest request, QObject* parent)
    : QObject(parent), FJob(std::make_shared<Job>())
{
    FJob->Request = std::move(request);
    // Read here, in the caller's thread: the application's setting at the time of the request. While
    // the application has set none, Qt answers with the system's (the environment's), which is not
    // used.
    const QNetworkProxy proxy = QNetworkProxyFactory::usesSystemConfiguration()
                                    ? QNetworkProxy(QNetworkProxy::NoProxy)
                                    : QNetworkProxy::applicationProxy();
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) {
        QUrl address;
        address.setScheme(proxy.type() == QNetworkProxy::HttpProxy ? QStringLiteral("http")
                                                                   : QStringLiteral("socks5h"));
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        FJob->Proxy = address.toEncoded();
        FJob->ConfiguredProxyLogin.User = proxy.user();
        FJob->ConfiguredProxyLogin.Password = proxy.password();
    }
    FJob->Notify = this;
    Engine::instance().start(FJob);
}

THttpTransfer::~THttpTransfer()
{
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(FJob->Lock);
        FJob->Notify = nullptr;
        done = FJob->Done;
    }
    if (!done) Engine::instance().cancel(FJob);
}

const THttpRequest& THttpTransfer::Request() const
{
    return FJob->Request; // never changed once the transfer has started
}

void THttpTransfer::Abort()
{
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(FJob->Lock);
        done = FJob->Done;
    }
    if (done)
        takeReply();
    else
        Engine::instance().cancel(FJob);
}

void THttpTransfer::takeReply()
{
    if (FFinished) return;
    {
        std::lock_guard<std::mutex> lock(FJob->Lock);
        if (!FJob->Done) return;
        FReply = std::move(FJob->Reply);
    }
    FFinished = true;
    Q_EMIT Finished();
}

THttpReply THttpTransfer::Run(THttpRequest request)
{
    THttpTransfer transfer(std::move(request));
    if (!transfer.IsFinished()) {
        QEventLoop loop;
        connect(&transfer, &THttpTransfer::Finished, &loop, &QEventLoop::quit);
        WaitInEventLoop(loop);
    }
    if (!transfer.IsFinished()) {
        // Only an application that is ending stops the loop before the reply: nothing may be sent
        // after that, on this request or any other.
        if (IsMainThread())
            Shutdown();
        else
            Engine::instance().cancel(transfer.FJob);
        {
            std::unique_lock<std::mutex> lock(transfer.FJob->Lock);
            transfer.FJob->DoneSignal.wait(lock, [&] { return transfer.FJob->Done; });
        }
        transfer.takeReply();
    }
    return transfer.FReply;
}

void THttpTransfer::Shutdown()
{
    Engine::instance().shutdown();
}

qint64 THttpTransfer::ReceivedBodyBytes()
{
    return receivedBodyBytes.load();
}
