#pragma once
// The REST client for plain web services (not the application server's backend): a client that knows
// the base address, a request that names a resource below it with its parameters, and a response.
//
// Execute is synchronous for the caller and goes through the client's one HTTP stack (HttpTransfer): a
// local event loop that excludes user input runs until the reply, the time-out or the size limit.
// Every status is a result, not a failure; transport failures, time-outs and oversized replies raise
// ENetHTTPClientException. Redirects are not followed: a 3xx is returned as it came.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class TRESTClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeout = 30000;               // ms, for each request as a whole
    static constexpr qint64 DefaultMaxReplySize = 1024 * 1024; // bytes of body

    explicit TRESTClient(const QString& baseURL = QString(), QObject* owner = nullptr);
    ~TRESTClient() override;

    QString BaseURL() const { return FBaseURL; }
    void SetBaseURL(const QString& value) { FBaseURL = value; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms > 0 ? ms : DefaultTimeout; }
    qint64 MaxReplySize() const { return FMaxReplySize; }
    void SetMaxReplySize(qint64 bytes) { FMaxReplySize = bytes > 0 ? bytes : DefaultMaxReplySize; }

private:
    QString FBaseURL;
    int FTimeout = DefaultTimeout;
    qint64 FMaxReplySize = DefaultMaxReplySize;
};

class TRESTResponse : public QObject
{
    Q_OBJECT
public:
    explicit TRESTResponse(QObject* owner = nullptr) : QObject(owner) {}

    int StatusCode() const { return FStatusCode; }
    QString StatusText() const { return FStatusText; }
    QByteArray ContentType() const { return FContentType; }
    QByteArray RawBytes() const { return FRawBytes; }
    QString Content() const { return QString::fromUtf8(FRawBytes); }

private:
    friend class TRESTRequest;
    int FStatusCode = 0;
    QString FStatusText;
    QByteArray FContentType;
    QByteArray FRawBytes;
};

// Query parameters travel in the query string; a URL segment replaces "{name}" in the resource as one
// percent-encoded path segment, so its value can never add a segment, a query or a fragment (a value
// of "." or ".." is refused).
enum class TRESTRequestParameterKind { GetOrPost, URLSegment };

class TRESTRequest : public QObject
{
    Q_OBJECT
public:
    explicit TRESTRequest(QObject* owner = nullptr) : QObject(owner) {}

    TRESTClient* Client() const { return FClient; }
    void SetClient(TRESTClient* client) { FClient = client; }
    TRESTResponse* Response() const { return FResponse; }
    void SetResponse(TRESTResponse* response) { FResponse = response; }
    // A path below the client's base address, e.g. "AP/GetPOID/{PO}"; a leading "/" changes nothing.
    QString Resource() const { return FResource; }
    void SetResource(const QString& value) { FResource = value; }

    // A name already present gets the new value.
    void AddParameter(const QString& name, const QString& value,
                      TRESTRequestParameterKind kind = TRESTRequestParameterKind::GetOrPost);

    // The address the request goes to. Raises Exception for a base address that is not http or https,
    // for a resource placeholder without its parameter and for a segment of only dots.
    QUrl FullRequestURL() const;
    // GET the address and fill the response.
    void Execute();

private:
    struct Parameter
    {
        QString name;
        QString value;
        TRESTRequestParameterKind kind;
    };
    QPointer<TRESTClient> FClient;
    QPointer<TRESTResponse> FResponse;
    QString FResource;
    QList<Parameter> FParameters;
};
