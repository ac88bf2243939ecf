/*
 * Asks the company web service for a purchase order's id and returns the HTTP status together
 * with, on success, the decoded reply.
 */
#include "CompanyWebService.h"

#include "net/RESTClient.h"

TPOIDLookup LookUpPOID(const QString& baseURL, const QString& companyId, const QString& number)
{
    TRESTClient client(baseURL);
    client.SetTimeout(POLookupTimeoutMs);
    TRESTResponse response;
    TRESTRequest request;
    request.SetClient(&client);
    request.SetResponse(&response);
    request.SetResource(QStringLiteral("AP/GetPOID/{PO}"));
    request.AddParameter(QStringLiteral("PO"), number, TRESTRequestParameterKind::URLSegment);
    request.AddParameter(QStringLiteral("ID"), companyId);
    request.Execute();
    TPOIDLookup lookup;
    lookup.StatusCode = response.StatusCode();
    // Any other status leaves Reply at its default, so callers check StatusCode before reading it.
    if (lookup.StatusCode == 200) lookup.Reply = ReadPOIDReply(response.RawBytes());
    return lookup;
}
