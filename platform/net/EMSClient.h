#pragma once
// The application-server client: the provider (where the server is), the authentication (the
// session) and the dataset client that fills schema adapters from resources and posts their changes.
//
// Requests are synchronous for the caller and go through the client's one HTTP stack (HttpTransfer):
// on the main thread the event loop keeps running while it waits, user input dropped. Every request
// has the provider's time-out and reply cap; both abort the transfer. Failures raise:
// ENetHTTPClientException for transport failures, time-outs and oversized replies, EEMSHTTPError for a
// status of 300 or more (with the server's text, cut short and markup reduced to text), Exception for a
// reply the client cannot use.
#include "data/FDMemTable.h"
#include "net/HttpTransfer.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>

class TBackendAuth;

// Where the application server is and how a request to it is bounded.
struct TEMSProviderSettings
{
    static constexpr int DefaultTimeout = 30000; // ms, for each request as a whole
    static constexpr qint64 DefaultMaxReplySize =
        THttpRequest::DefaultMaxReplySize; // bytes of one reply body

    QString URLProtocol = QStringLiteral("http");
    QString URLHost;
    int URLPort = 0;
    QString URLBasePath;
    QString ApiVersion = QStringLiteral("1");
    int Timeout = DefaultTimeout;
    qint64 MaxReplySize = DefaultMaxReplySize;

    // protocol://host:port/base path/resource, the resource's own query string kept.
    QUrl ResourceURL(const QString& resource) const;
};

// The settings are read and written as one under one lock: the sign-in task makes its requests on a
// worker thread, and each request takes one consistent set (never a new host with an old port).
class TEMSProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeout = TEMSProviderSettings::DefaultTimeout;
    static constexpr qint64 DefaultMaxReplySize = TEMSProviderSettings::DefaultMaxReplySize;

    explicit TEMSProvider(QObject* owner = nullptr);
    ~TEMSProvider() override;

    TEMSProviderSettings Settings() const;
    // A time-out or reply cap of 0 or less is the default.
    void SetSettings(TEMSProviderSettings value);

    // One setting each, for the units that set one at a time.
    QString URLProtocol() const { return Settings().URLProtocol; }
    void SetURLProtocol(const QString& value);
    QString URLHost() const { return Settings().URLHost; }
    void SetURLHost(const QString& value);
    int URLPort() const { return Settings().URLPort; }
    void SetURLPort(int value);
    QString URLBasePath() const { return Settings().URLBasePath; }
    void SetURLBasePath(const QString& value);
    QString ApiVersion() const { return Settings().ApiVersion; }
    void SetApiVersion(const QString& value);
    int Timeout() const { return Settings().Timeout; }
    void SetTimeout(int ms);
    qint64 MaxReplySize() const { return Settings().MaxReplySize; }
    void SetMaxReplySize(qint64 bytes);

    QUrl ResourceURL(const QString& resource) const { return Settings().ResourceURL(resource); }

private:
    template <typename Change> void change(Change&& apply);

    mutable QMutex FLock;
    TEMSProviderSettings FSettings;
};

enum class TBackendAuthentication { Default, Root, Application, Session, None };

class TBackendAuth : public QObject
{
    Q_OBJECT
public:
    explicit TBackendAuth(QObject* owner = nullptr);
    ~TBackendAuth() override;

    TEMSProvider* Provider() const { return FProvider; }
    void SetProvider(TEMSProvider* provider) { FProvider = provider; }
    QString UserName() const;
    void SetUserName(const QString& value);
    QString Password() const;
    void SetPassword(const QString& value);
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }

    TBackendAuthentication Authentication() const { return FAuthentication.load(); }
    void SetAuthentication(TBackendAuthentication value) { FAuthentication.store(value); }
    TBackendAuthentication DefaultAuthentication() const { return FDefaultAuthentication; }
    void SetDefaultAuthentication(TBackendAuthentication value) { FDefaultAuthentication = value; }

    // A free integer; the sign-in uses it as its busy flag from two threads, hence atomic.
    int Tag() const { return FTag.load(); }
    void SetTag(int value) { FTag.store(value); }

    // Signs in with UserName and Password (POST users/login). A refusal, a failure or a reply that is
    // no JSON object raises; a JSON reply without a session token leaves the user signed out. Any earlier
    // token is dropped first, so a failed login never leaves an older session looking valid.
    void Login();
    // Ends the session (POST users/logout with the token). The token is dropped and Authentication
    // goes back to Default even when the request fails; the failure is raised afterwards.
    void Logout();
    bool LoggedIn() const;
    QString LoggedInToken() const;
    QString LoggedInUserName() const;

    // The session header a client sends: only with Session authentication and a token held.
    QString SessionTokenForRequests() const;

private:
    QPointer<TEMSProvider> FProvider;
    mutable QMutex FLock;
    QString FUserName;
    QString FPassword;
    QString FToken;
    QString FLoggedInUserName;
    bool FLoginPrompt = false;
    std::atomic<TBackendAuthentication> FAuthentication{TBackendAuthentication::Session};
    TBackendAuthentication FDefaultAuthentication = TBackendAuthentication::Application;
    std::atomic<int> FTag{0};
};

class TEMSFireDACClient : public QObject
{
    Q_OBJECT
public:
    static const char* const ContentType; // "application/vnd.embarcadero.firedac+json"

    explicit TEMSFireDACClient(QObject* owner = nullptr);
    ~TEMSFireDACClient() override;

    TEMSProvider* Provider() const { return FProvider; }
    void SetProvider(TEMSProvider* provider) { FProvider = provider; }
    TBackendAuth* Auth() const { return FAuth; }
    void SetAuth(TBackendAuth* auth) { FAuth = auth; }
    TFDSchemaAdapter* SchemaAdapter() const { return FSchemaAdapter; }
    void SetSchemaAdapter(TFDSchemaAdapter* adapter) { FSchemaAdapter = adapter; }
    // A resource path, optionally with its own query string ("Capture/PostHazards?Database=X").
    QString Resource() const { return FResource; }
    void SetResource(const QString& value) { FResource = value; }

    // Request parameters travel in the query string and stay between requests; a name already
    // present gets the new value in its old place.
    void AddParameter(const QString& name, const QString& value);
    void ClearParameters() { FParameters.clear(); }
    QList<QPair<QString, QString>> Parameters() const { return FParameters; }

    // GET the resource and load the reply document into the schema adapter.
    void GetData();
    // GET the resource: its reply document, checked as GetData checks it, for the caller to load.
    QByteArray FetchData();
    // POST the schema adapter's cached changes; an empty reply commits them, any other reply (white
    // space too) keeps them.
    void PostUpdates();

private:
    QUrl requestURL(const TEMSProviderSettings& settings) const;

    QPointer<TEMSProvider> FProvider;
    QPointer<TBackendAuth> FAuth;
    QPointer<TFDSchemaAdapter> FSchemaAdapter;
    QString FResource;
    QList<QPair<QString, QString>> FParameters;
};

// One get of a table's rows, as the units make it: the table is bound to its adapter, the adapter
// names the reply's dataset, and the request carries exactly params. A client keeps its parameters
// between requests, so without the clearing a key of an earlier get through the same client (another
// kind of job) would reach the server with this one.
void GetInto(TFDMemTable* table, TFDTableAdapter* adapter, const QString& dataSet, TEMSFireDACClient* client,
             const QString& resource, const QList<QPair<QString, QString>>& params);
// The same get readied but not sent, for a caller that fetches the reply itself (FetchData).
void PrepareGet(TFDTableAdapter* adapter, const QString& dataSet, TEMSFireDACClient* client,
                const QString& resource, const QList<QPair<QString, QString>>& params);
// The provider's settings, taken once for a whole request and its address; raises
// ENetHTTPClientException when there is no provider.
TEMSProviderSettings EMSRequestSettings(const TEMSProvider* provider);

// One synchronous request of the session protocol, as every client of the application server makes
// it: the API version and, where auth holds a session, its token join headers; the time-out and reply
// cap of settings (the provider's, taken once for the request and its address) apply; failures raise
// as described at the top of this file. A bodySource, where given, is sent instead of body.
THttpReply EMSSessionRequest(const TEMSProviderSettings& settings, TBackendAuth* auth, const QByteArray& verb,
                             const QUrl& url, THttpHeaders headers, const QByteArray& body,
                             std::shared_ptr<const THttpBodySource> bodySource = nullptr);
