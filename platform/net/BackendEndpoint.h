#pragma once
// A backend endpoint: one custom resource of the application server, asked with named parameters
// in the query string, whose reply is taken as it comes (any content type, raw bytes).
//
// It speaks the session protocol of the dataset client (API version, session token) over the
// provider's address and time-out. Synchronous for the caller like the dataset client: a local
// event loop that excludes user input runs until the reply. Failures raise the same types:
// ENetHTTPClientException for transport failures, time-outs and replies over the size limit,
// EEMSHTTPError with the server's text for a status of 300 or more.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class TEMSProvider;
class TBackendAuth;

class TBackendEndpoint : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaxReplyBytes = 64 * 1024 * 1024;

    explicit TBackendEndpoint(QObject* owner = nullptr);
    ~TBackendEndpoint() override;

    TEMSProvider* Provider() const { return FProvider; }
    void SetProvider(TEMSProvider* provider) { FProvider = provider; }
    TBackendAuth* Auth() const { return FAuth; }
    void SetAuth(TBackendAuth* auth) { FAuth = auth; }
    QString Resource() const { return FResource; }
    void SetResource(const QString& value) { FResource = value; }
    // A reply longer than this is abandoned and raised as a failure.
    qint64 MaxReplyBytes() const { return FMaxReplyBytes; }
    void SetMaxReplyBytes(qint64 value) { FMaxReplyBytes = value; }

    // Parameters travel in the query string; a name already present gets the new value in its place.
    void AddParameter(const QString& name, const QString& value);
    void ClearParameters() { FParameters.clear(); }
    QList<QPair<QString, QString>> Parameters() const { return FParameters; }

    // GET the resource; on success the reply is in Response*.
    void Execute();
    int ResponseStatus() const { return FStatus; }
    QByteArray ResponseContentType() const { return FContentType; }
    QByteArray ResponseBytes() const { return FBody; }

    // The address Execute asks, parameters included.
    QUrl RequestURL() const;

private:
    QPointer<TEMSProvider> FProvider;
    QPointer<TBackendAuth> FAuth;
    QString FResource;
    QList<QPair<QString, QString>> FParameters;
    qint64 FMaxReplyBytes = DefaultMaxReplyBytes;
    QNetworkAccessManager* FManager = nullptr;
    int FStatus = 0;
    QByteArray FContentType;
    QByteArray FBody;
};
