#include "CompanyWebService.h"

#include "JSON.h"
#include "net/RESTClient.h"

#include <QJsonObject>
#include <QLocale>

TPOIDReply ReadPOIDReply(const QByteArray& body)
{
    TPOIDReply reply;
    if (body.trimmed().isEmpty()) {
        reply.Error = QStringLiteral("The purchase-order reply is empty");
        return reply;
    }
    const std::optional<TJSONValue> doc = ParseJSONValue(QString::fromUtf8(body));
    if (!doc) {
        reply.Error = QStringLiteral("The purchase-order reply is not valid JSON");
        return reply;
    }
    if (!doc->isObject()) {
        reply.Error = QStringLiteral("The purchase-order reply is not a JSON object");
        return reply;
    }
    const QJsonObject object = doc->toObject();
    const auto it = object.constFind(QLatin1String("PO_ID"));
    if (it == object.constEnd()) {
        reply.Result = TPOIDReply::NotFound;
        return reply;
    }
    const QJsonValue value = it.value();
    if (value.isString()) {
        reply.POID = value.toString();
    } else if (value.isDouble()) {
        // Whole numbers keep every digit; Qt holds them as 64-bit integers where they fit.
        const QVariant number = value.toVariant();
        reply.POID = number.typeId() == QMetaType::LongLong
                         ? QString::number(number.toLongLong())
                         : QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    } else {
        reply.Error = QStringLiteral("The purchase-order reply's PO_ID is neither a number nor a string");
        return reply;
    }
    reply.Result = TPOIDReply::Found;
    return reply;
}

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
    if (lookup.StatusCode == 200) lookup.Reply = ReadPOIDReply(response.RawBytes());
    return lookup;
}
