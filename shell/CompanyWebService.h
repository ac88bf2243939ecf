#pragma once
// The company web service that turns a purchase-order number into the purchase order's id.
#include <QByteArray>
#include <QString>

// The whole look-up may take this long before it counts as failed; the interface waits meanwhile.
constexpr int POLookupTimeoutMs = 30000;

struct TPOIDReply
{
    enum Kind {
        Found,    // POID holds the id's text
        NotFound, // a JSON object without "PO_ID"
        Invalid   // Error says why the body cannot be used
    };
    Kind Result = Invalid;
    QString POID;
    QString Error;
};

// Reads a reply body. "PO_ID" is matched exactly; a number gives its digits, a string its content.
// Where a body names "PO_ID" twice, the first one counts.
TPOIDReply ReadPOIDReply(const QByteArray& body);

struct TPOIDLookup
{
    int StatusCode = 0;
    TPOIDReply Reply; // read only when the status is 200
};

// GET baseURL + "/AP/GetPOID/" + number with "ID" = companyId. The number travels as one path segment
// whatever it holds. Transport failures and time-outs raise ENetHTTPClientException, a base address
// that is not http or https raises Exception.
TPOIDLookup LookUpPOID(const QString& baseURL, const QString& companyId, const QString& number);
