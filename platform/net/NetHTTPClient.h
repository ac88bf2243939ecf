#pragma once
// The run-time library's HTTP client and request components, for plain web services outside the
// application server: a form post on the client's HTTP stack (HttpTransfer), blocking the calling
// thread until the reply is in.
//
// A reply with any HTTP status, error statuses included, is a response (one that is not 2xx keeps
// its body up to MaxReplySize, whatever its size); only transport failures (refused, unresolved,
// TLS, cut short, timed out, a 2xx reply past MaxReplySize, no valid address) raise
// ENetHTTPClientException, whose text never quotes the address or a credential. Redirects are not
// followed: a 3xx comes back as the response, so credentials are never offered to a host the caller
// did not name.
//
// Credentials are given only when a host challenges (Basic or Digest): first from the credential
// storage, then from the authentication event. Each target is answered once per request; a rejected
// answer leaves the challenge's reply (401 or 407) as the response instead of asking again.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

enum class TAuthTargetType { Proxy, Server };
enum class TAuthPersistenceType { Request, Client };

struct TCredential
{
    TAuthTargetType AuthTarget = TAuthTargetType::Server;
    QString Realm; // empty: any realm
    QString URL;   // empty: any address; else the request's address must begin with it
    QString UserName;
    QString Password;
};

class TCredentialsStorage
{
public:
    void AddCredential(const TCredential& credential) { FCredentials.append(credential); }
    void ClearCredentials() { FCredentials.clear(); }
    // The first credential for the target whose realm and address fit; nullptr when none does.
    const TCredential* FindCredential(TAuthTargetType target, const QString& realm, const QString& url) const;

private:
    QList<TCredential> FCredentials;
};

class THTTPResponse
{
public:
    THTTPResponse(int statusCode, QString statusText, QList<QPair<QByteArray, QByteArray>> headers,
                  QByteArray content);

    int StatusCode() const { return FStatusCode; }
    QString StatusText() const { return FStatusText; }
    const QList<QPair<QByteArray, QByteArray>>& Headers() const { return FHeaders; }
    // Header names match without regard to case; empty when absent.
    QByteArray HeaderValue(const QByteArray& name) const;
    const QByteArray& Content() const { return FContent; }
    // The body as UTF-8 text.
    QString ContentAsString() const;

private:
    int FStatusCode;
    QString FStatusText;
    QList<QPair<QByteArray, QByteArray>> FHeaders;
    QByteArray FContent;
};

// Shared and read-only, like the platform's reference-counted response interface.
using IHTTPResponse = std::shared_ptr<const THTTPResponse>;

// Sender, target, realm, address, user name, password, abort, persistence. Asked only when the
// storage holds no fitting credential; user name and password come in empty, and an empty user name
// or a set abort flag leaves the challenge unanswered. A persistence of Client keeps the answer in
// the storage for later requests of this client.
using TCredentialsAuthEvent = std::function<void(
    QObject* Sender, TAuthTargetType AnAuthTarget, const QString& ARealm, const QString& AURL,
    QString& AUserName, QString& APassword, bool& AbortAuth, TAuthPersistenceType& Persistence)>;

class TNetHTTPClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeout = 60000; // ms, for each request as a whole
    // Far above any answer of a form post; the transfer stops there.
    static constexpr qint64 DefaultMaxReplySize = 1024 * 1024;

    explicit TNetHTTPClient(QObject* owner = nullptr);
    ~TNetHTTPClient() override;

    TCredentialsStorage& CredentialsStorage() { return FCredentialsStorage; }
    const TCredentialsAuthEvent& OnAuthEvent() const { return FOnAuthEvent; }
    void SetOnAuthEvent(TCredentialsAuthEvent handler) { FOnAuthEvent = std::move(handler); }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms > 0 ? ms : DefaultTimeout; }
    qint64 MaxReplySize() const { return FMaxReplySize; }
    void SetMaxReplySize(qint64 bytes) { FMaxReplySize = bytes > 0 ? bytes : DefaultMaxReplySize; }

    // Posts source as an HTML form: content type "application/x-www-form-urlencoded", one field per
    // line, name and value split at the first "=" and each escaped, fields joined by "&" in order.
    IHTTPResponse Post(const QString& url, const QStringList& source);

    // The form body Post sends for source.
    static QByteArray FormBody(const QStringList& source);

private:
    TCredentialsStorage FCredentialsStorage;
    TCredentialsAuthEvent FOnAuthEvent;
    int FTimeout = DefaultTimeout;
    qint64 FMaxReplySize = DefaultMaxReplySize;
};

class TNetHTTPRequest : public QObject
{
    Q_OBJECT
public:
    explicit TNetHTTPRequest(QObject* owner = nullptr);
    ~TNetHTTPRequest() override;

    TNetHTTPClient* Client() const { return FClient.data(); }
    void SetClient(TNetHTTPClient* client) { FClient = client; }

    // TNetHTTPClient::Post through the bound client; raises ENetHTTPClientException without one.
    IHTTPResponse Post(const QString& url, const QStringList& source);

private:
    QPointer<TNetHTTPClient> FClient;
};
