/*
 * Builds the address of one backend resource from the provider's settings plus the endpoint's own
 * parameters, then fetches it with a single GET through the shared session request and keeps the
 * reply's status, content type and body as they came.
 */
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

namespace {
QUrl requestURL(const TEMSProviderSettings& settings, const QString& resource,
                const THttpQueryItems& parameters)
{
    QUrl url = settings.ResourceURL(resource);
    // Every byte outside the unreserved set is escaped, so a name with "&", "+" or "#" arrives whole.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray added = EncodeQuery(parameters);
    // The resource's own query comes first and the parameters follow with no merging, so a name in
    // both appears twice; the '&' goes in only when both sides have items.
    if (!query.isEmpty() && !added.isEmpty()) query += '&';
    query += added;
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}
} // namespace

QUrl TBackendEndpoint::RequestURL() const
{
    return requestURL(EMSRequestSettings(FProvider), FResource, FParameters);
}

void TBackendEndpoint::Execute()
{
    FStatus = 0;
    FContentType.clear();
    FBody.clear();
    const TEMSProviderSettings settings = EMSRequestSettings(FProvider);
    const THttpReply reply = EMSSessionRequest(
        settings, FAuth, "GET", requestURL(settings, FResource, FParameters), {}, QByteArray());
    FStatus = reply.Status;
    FContentType = reply.Header("Content-Type");
    FBody = reply.Body;
}
