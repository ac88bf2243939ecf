#include "net/BackendEndpoint.h"

#include "SysUtils.h"
#include "net/EMSClient.h"
#include "net/HttpTransfer.h"

TBackendEndpoint::TBackendEndpoint(QObject* owner) : QObject(owner) {}

TBackendEndpoint::~TBackendEndpoint() = default;

void TBackendEndpoint::AddParameter(const QString& name, const QString& value)
{
    SetQueryItem(FParameters, name, value);
}

QUrl TBackendEndpoint::RequestURL() const
{
    if (!FProvider) throw ENetHTTPClientException(QStringLiteral("No backend provider is set"));
    QUrl url = FProvider->ResourceURL(FResource);
    // Every byte outside the unreserved set is escaped, so a name with "&", "+" or "#" arrives whole.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray added = EncodeQuery(FParameters);
    if (!query.isEmpty() && !added.isEmpty()) query += '&';
    query += added;
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void TBackendEndpoint::Execute()
{
    FStatus = 0;
    FContentType.clear();
    FBody.clear();
    const THttpReply reply = EMSSessionRequest(FProvider, FAuth, "GET", RequestURL(), {}, QByteArray());
    FStatus = reply.Status;
    FContentType = reply.Header("Content-Type");
    FBody = reply.Body;
}
