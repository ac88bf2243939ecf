#pragma once
// The run-time library's JSON reader: any JSON text (object, array or a bare value) to one value.
#include <QJsonValue>
#include <QString>
#include <optional>

using TJSONValue = QJsonValue;

// The value of a whole JSON text; nothing when the text is not JSON (never raises). Blanks around
// the value are allowed, anything else after it is not.
std::optional<TJSONValue> ParseJSONValue(const QString& text);
