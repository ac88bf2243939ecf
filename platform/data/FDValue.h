#pragma once
// Field types of the dataset layer and the conversions between field values.
//
// Every field value is held in a QVariant of one storage type per field type (see StorageTypeOf);
// a null value is a null QVariant. Conversions raise EConvertError naming the bad value.
//
// Dates and times are wall-clock values without a zone, as the documents carry them: a date-time is
// held as a QDateTime in UTC whose fields are the wall-clock fields, so no zone rule (a daylight-saving
// gap, a repeated hour) changes or rejects one. Convert(value, ftDateTime) makes one from any
// QDateTime by keeping its fields.
#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

// An exact decimal, the value of BCD and FmtBCD fields: its digits as they were read, so that a
// value goes back to the server as it came. Arithmetic converts at the point of use (ToDouble).
class TBcd
{
public:
    TBcd() : FText("0") {}
    // Decimal text ("-12.50", "1.5E3"); false for anything else, and for more than MaxDigits digits.
    static bool FromText(const char* text, qsizetype length, TBcd& out);
    static bool FromText(const QString& text, TBcd& out);
    static TBcd FromInt64(qint64 value);
    // The shortest decimal that reads back as `value`; false for infinities, NaN and huge values.
    static bool FromDouble(double value, TBcd& out);

    static constexpr int MaxDigits = 64;

    // Plain decimal text, '.' as the point, no exponent, trailing zeros kept: a JSON number.
    const QByteArray& Text() const { return FText; }
    QString ToString() const { return QString::fromLatin1(FText); }
    double ToDouble() const;
    // Rounded half away from zero; false when out of range.
    bool ToInt64(qint64& value) const;
    // The value rounded (half away from zero) to `decimals` places, as plain text.
    QByteArray ToFixed(int decimals) const;
    bool IsZero() const;
    bool IsNegative() const { return FText.startsWith('-'); }

    int Compare(const TBcd& other) const;
    friend bool operator==(const TBcd& a, const TBcd& b) { return a.Compare(b) == 0; }
    friend bool operator!=(const TBcd& a, const TBcd& b) { return a.Compare(b) != 0; }

private:
    QByteArray FText;
};
Q_DECLARE_METATYPE(TBcd)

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
bool IsBcdType(TFieldType type);     // exact decimals: BCD and FmtBCD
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
// A number with `decimals` places and the region's decimal separator (display formats like "0.00");
// exact decimals are rounded as decimals.
QString ToFixedText(const QVariant& value, int decimals);
bool ToBoolean(const QVariant& value);

// The platform's zero date-time, what a null date-time reads as: 30 December 1899, midnight.
QDateTime ZeroDateTime();
// A date, or a date and time, typed in the device's short date format (or as yyyy-MM-dd).
bool ParseDateText(const QString& text, QDateTime& out, bool& hasTime);

} // namespace FDValue
