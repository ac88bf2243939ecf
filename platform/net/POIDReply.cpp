#include "net/POIDReply.h"

#include "JSON.h"

#include <QLocale>

namespace {
// Where the JSON value that begins at `at` ends. The text is known to be valid JSON.
qsizetype valueEnd(const QByteArray& text, qsizetype at)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            return i;
        }
    }
    return text.size();
}

qsizetype skipBlanks(const QByteArray& text, qsizetype at)
{
    while (at < text.size() &&
           (text.at(at) == ' ' || text.at(at) == '\t' || text.at(at) == '\r' || text.at(at) == '\n'))
        ++at;
    return at;
}

// The value of the first pair named `name` among the pairs of the object that `text` holds (valid
// JSON). QJsonObject keeps only the last of pairs that share a name.
std::optional<QJsonValue> firstPair(const QByteArray& text, const QString& name)
{
    qsizetype at = skipBlanks(text, text.indexOf('{') + 1);
    while (at < text.size() && text.at(at) == '"') {
        const qsizetype keyEnd = valueEnd(text, at);
        const std::optional<TJSONValue> key = ParseJSONValue(QString::fromUtf8(text.mid(at, keyEnd - at)));
        at = skipBlanks(text, skipBlanks(text, keyEnd) + 1); // past the colon
        const qsizetype end = valueEnd(text, at);
        if (key && key->toString() == name) return ParseJSONValue(QString::fromUtf8(text.mid(at, end - at)));
        at = skipBlanks(text, end);
        if (at >= text.size() || text.at(at) != ',') break;
        at = skipBlanks(text, at + 1);
    }
    return std::nullopt;
}
} // namespace

TPOIDReply ReadPOIDReply(const QByteArray& body)
{
    TPOIDReply reply;
    if (body.trimmed().isEmpty()) {
        reply.Error = QStringLiteral("The purchase-order reply is empty");
        return reply;
    }
    const QString text = QString::fromUtf8(body);
    const std::optional<TJSONValue> doc = ParseJSONValue(text);
    if (!doc) {
        reply.Error = QStringLiteral("The purchase-order reply is not valid JSON");
        return reply;
    }
    if (!doc->isObject()) {
        reply.Error = QStringLiteral("The purchase-order reply is not a JSON object");
        return reply;
    }
    // A reply that names "PO_ID" twice is answered by the first pair.
    const std::optional<QJsonValue> found = firstPair(text.toUtf8(), QStringLiteral("PO_ID"));
    if (!found) {
        reply.Result = TPOIDReply::NotFound;
        return reply;
    }
    const QJsonValue value = *found;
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
