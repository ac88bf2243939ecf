#pragma once
// The reply of the company web service that turns a purchase-order number into the purchase order's
// id. Read by a pure function (bytes in, result out), so it can be tried on any bytes.
#include <QByteArray>
#include <QString>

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
