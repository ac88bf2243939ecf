#include "JSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

std::optional<TJSONValue> ParseJSONValue(const QString& text)
{
    // QJsonDocument takes only an object or an array at the top; wrapping the text in one array
    // reads bare values too, and "exactly one element" rejects "1,2" and an empty text.
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("\n]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}
