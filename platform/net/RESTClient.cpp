/*
 * Builds a GET address from a base URL, a resource template and named parameters, sends it through
 * THttpTransfer, and copies the status, reason phrase, content type and body into the bound
 * response. TRESTClient only holds the base address, time-out and size cap; TRESTRequest reads
 * them at Execute, so the client must be set first. The response is optional: without one the
 * reply is dropped after its transport check. URLSegment parameters fill "{name}" placeholders in
 * the resource, and GetOrPost parameters are appended to the query.
 */
#include "net/RESTClient.h"

#include "SysUtils.h"
#include "net/HttpTransfer.h"

// ---------------------------------------------------------------------------------------------------------------
// TRESTClient

TRESTClient::TRESTClient(const QString& baseURL, QObject* owner) : QObject(owner), FBaseURL(baseURL) {}

TRESTClient::~TRESTClient() = default;

// ---------------------------------------------------------------------------------------------------------------
// TRESTRequest

void TRESTRequest::AddParameter(const QString& name, const QString& value, TRESTRequestParameterKind kind)
{
    // Matches on name and kind together, so one name may exist once as a segment and once as a
    // query parameter. Names compare case-sensitively.
    for (Parameter& p : FParameters) {
        if (p.name == name && p.kind == kind) {
            p.value = value;
            return;
        }
    }
    FParameters.append({name, value, kind});
}

QUrl TRESTRequest::FullRequestURL() const
{
    // With no client, the empty base has no host and fails the check below.
    QUrl url(FClient ? FClient->BaseURL() : QString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Exception(QStringLiteral("The web service address is not a valid http or https address"));

    // The resource's own text keeps its "/"; each "{name}" becomes that URL segment's escaped value.
    QByteArray path;
    // Only one leading "/" is dropped; the join below puts exactly one "/" between the base path
    // and the resource.
    const QString resource = FResource.startsWith(QLatin1Char('/')) ? FResource.mid(1) : FResource;
    int from = 0;
    while (from < resource.size()) {
        const int open = resource.indexOf(QLatin1Char('{'), from);
        if (open < 0) {
            path += QUrl::toPercentEncoding(resource.mid(from), "/");
            break;
        }
        // A "{" without a later "}" throws, while a stray "}" outside a placeholder is
        // percent-encoded as literal text.
        const int close = resource.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            throw Exception(QStringLiteral("The resource %1 has an open placeholder").arg(resource));
        // Literal text is percent-encoded except "/", and the parameter value goes through
        // EncodePathSegment. For example, AP/GetPOID/{PO} keeps AP/GetPOID/ and then appends the
        // encoded value of PO.
        path += QUrl::toPercentEncoding(resource.mid(from, open - from), "/");
        const QString name = resource.mid(open + 1, close - open - 1);
        bool found = false;
        for (const Parameter& p : FParameters) {
            if (p.kind == TRESTRequestParameterKind::URLSegment && p.name == name) {
                path += EncodePathSegment(p.value);
                found = true;
                break;
            }
        }
        if (!found) throw Exception(QStringLiteral("No value for the URL segment %1").arg(name));
        from = close + 1;
    }
    QString base = url.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + QString::fromLatin1(path), QUrl::StrictMode);

    // A query already present in the base address is kept, and the parameters follow it after an
    // "&".
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    THttpQueryItems items;
    for (const Parameter& p : FParameters)
        if (p.kind == TRESTRequestParameterKind::GetOrPost) items.append({p.name, p.value});
    const QByteArray added = EncodeQuery(items);
    if (!query.isEmpty() && !added.isEmpty()) query += '&';
    query += added;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

void TRESTRequest::Execute()
{
    if (!FClient) throw Exception(QStringLiteral("The REST request has no client"));
    THttpRequest request;
    request.URL = FullRequestURL();
    request.Headers = {{"Accept", "application/json"}};
    request.Timeout = FClient->Timeout();
    request.MaxReplySize = FClient->MaxReplySize();
    const THttpReply reply = THttpTransfer::Run(request);
    if (reply.Failure != THttpReply::TFailure::None || reply.Status == 0)
        throw ENetHTTPClientException(TransferFailureText(request, reply, QStringLiteral("web service")));
    // The transport check comes first, so a failure still throws when no response is bound.
    if (!FResponse) return;
    FResponse->FStatusCode = reply.Status;
    FResponse->FStatusText = QString::fromLatin1(reply.ReasonPhrase);
    FResponse->FContentType = reply.Header("Content-Type");
    FResponse->FRawBytes = reply.Body;
}
