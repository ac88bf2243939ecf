#pragma once
// Field types of the dataset layer and the conversions between field values.
//
// Every field value is held in a QVariant of one storage type per field type (see StorageTypeOf);
// a null value is a null QVariant. Conversions raise EConvertError naming the bad value.
#include <QDateTime>
#include <QString>
#include <QVariant>

enum TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftFixedChar,
    ftFixedWideChar,
    ftShortint,
    ftByte,
    ftSmallint,
    ftWord,
    ftInteger,
    ftLongWord,
    ftAutoInc,
    ftLargeint,
    ftBoolean,
    ftSingle,
    ftFloat,
    ftExtended,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftMemo,
    ftWideMemo,
    ftBlob,
    ftBytes,
    ftGuid
};

namespace FDValue {

// The QMetaType id a value of the field type is stored as.
int StorageTypeOf(TFieldType type);
bool IsStringType(TFieldType type);  // sized texts and memos
bool IsIntegerType(TFieldType type); // also LargeInt
bool IsFloatType(TFieldType type);   // binary and decimal fractions
bool IsDateTimeType(TFieldType type);
bool IsBlobType(TFieldType type); // blobs, bytes and memos: not compared in updates
QString TypeName(TFieldType type);

// Converts any value to the storage of `type`; a null stays null. An empty text converts to null for
// every type but the texts. Raises EConvertError when the value does not convert or is out of range.
QVariant Convert(const QVariant& value, TFieldType type);

// Three-way comparison of two non-null stored values (numbers across their kinds, texts, dates, bytes).
int Compare(const QVariant& a, const QVariant& b, bool caseInsensitive = false);
// The stored values are equal; a null equals only a null.
bool Same(const QVariant& a, const QVariant& b);

// Texts of the old run-time: "True"/"False", decimal numbers, dates in the short date format.
QString ToText(const QVariant& value);
bool ToBoolean(const QVariant& value);

// The platform's zero date-time, what a null date-time reads as: 30 December 1899, midnight.
QDateTime ZeroDateTime();
// A date, or a date and time, typed in the device's short date format (or as yyyy-MM-dd).
bool ParseDateText(const QString& text, QDateTime& out, bool& hasTime);

} // namespace FDValue
