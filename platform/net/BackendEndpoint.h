#pragma once
// A backend endpoint: one custom resource of the application server, asked with named parameters
// in the query string, whose reply is taken as it comes (any content type, raw bytes).
//
// It speaks the session protocol of the dataset client (API version, session token) through the
// client's one HTTP stack, with the provider's address, time-out and reply cap. Synchronous for the
// caller like the dataset client. Failures raise the same types: ENetHTTPClientException for
// transport failures, time-outs and oversized replies, EEMSHTTPError with the server's text for a
// status of 300 or more.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <utility>

class TEMSProvider;
class TBackendAuth;

class TBackendEndpoint : public QObject
{
    Q_OBJECT
public:
    explicit TBackendEndpoint(QObject* owner = nullptr);
    ~TBackendEndpoint() override;

    TEMSProvider* Provider() const { return FProvider; }
    void SetProvider(TEMSProvider* provider) { FProvider = provider; }
    TBackendAuth* Auth() const { return FAuth; }
    void SetAuth(TBackendAuth* auth) { FAuth = auth; }
    QString Resource() const { return FResource; }
    void SetResource(const QString& value) { FResource = value; }

    // Parameters travel in the query string; a name already present gets the new value in its place.
    void AddParameter(const QString& name, const QString& value);
    void ClearParameters() { FParameters.clear(); }
    QList<QPair<QString, QString>> Parameters() const { return FParameters; }

    // GET the resource; on success the reply is in Response*, and after a failure they are empty.
    void Execute();
    int ResponseStatus() const { return FStatus; }
    QByteArray ResponseContentType() const { return FContentType; }
    QByteArray ResponseBytes() const { return FBody; }
    // The reply's bytes handed over, none kept here: a large document then has a single copy.
    QByteArray TakeResponseBytes() { return std::exchange(FBody, QByteArray()); }

    // The address Execute asks, parameters included.
    QUrl RequestURL() const;

private:
    QPointer<TEMSProvider> FProvider;
    QPointer<TBackendAuth> FAuth;
    QString FResource;
    QList<QPair<QString, QString>> FParameters;
    int FStatus = 0;
    QByteArray FContentType;
    QByteArray FBody;
};
