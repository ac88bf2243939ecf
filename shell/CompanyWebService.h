#pragma once
// The company web service that turns a purchase-order number into the purchase order's id.
#include "net/POIDReply.h"

#include <QString>

// The whole look-up may take this long before it counts as failed; the interface waits meanwhile.
constexpr int POLookupTimeoutMs = 30000;

struct TPOIDLookup
{
    int StatusCode = 0;
    TPOIDReply Reply; // read only when the status is 200
};

// GET baseURL + "/AP/GetPOID/" + number with "ID" = companyId. The number travels as one path segment
// whatever it holds. Transport failures and time-outs raise ENetHTTPClientException, a base address
// that is not http or https raises Exception.
TPOIDLookup LookUpPOID(const QString& baseURL, const QString& companyId, const QString& number);
