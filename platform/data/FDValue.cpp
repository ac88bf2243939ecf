/*
 * Converts, compares and formats the values held in dataset fields, each kept in a QVariant of the
 * storage type its field type maps to. TBcd keeps a decimal as canonical text: an optional minus,
 * integer digits without leading zeros, and an optional fraction. It parses, rounds and orders
 * those digits itself, and on first use it registers with QMetaType so that plain QVariant
 * conversions see text and double. Convert picks the integer, float, boolean, decimal, date-time,
 * byte or text path from the target's storage type and raises EConvertError when a value does not
 * fit. Compare orders values of mixed kinds, and ToText, ToFixedText and ParseDateText move values
 * to and from the current locale's text, with dates kept without a zone.
 */
#include "data/FDValue.h"

#include "SysUtils.h"

#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Registered on first use, with conversions to text and double so that plain QVariant users see a number.
int bcdTypeId()
{
    // The lambda runs only once, on the first request for the id, so the converters are registered
    // once for the process however many callers reach this.
    static const int id = [] {
        QMetaType::registerConverter<TBcd, QString>(&TBcd::ToString);
        QMetaType::registerConverter<TBcd, double>(&TBcd::ToDouble);
        return qMetaTypeId<TBcd>();
    }();
    return id;
}

// Plain ASCII digits only; neither the locale's digits nor other Unicode digits pass.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The integer digits (no leading zeros, "0" at least) and the fraction digits of canonical text.
void splitDecimal(const QByteArray& text, QByteArray& whole, QByteArray& fraction, bool& negative)
{
    // Relies on canonical text: no '+' and at most one '.'. For "-12.50", negative is true, whole
    // is "12" and fraction is "50".
    negative = text.startsWith('-');
    const QByteArray digits = negative ? text.mid(1) : text;
    const qsizetype point = digits.indexOf('.');
    whole = point < 0 ? digits : digits.left(point);
    fraction = point < 0 ? QByteArray() : digits.mid(point + 1);
}

QByteArray joinDecimal(bool negative, QByteArray whole, const QByteArray& fraction)
{
    // Strips leading zeros but keeps at least one digit: "007" gives "7", and "000" or an empty
    // whole gives "0". The fraction is kept as given, trailing zeros included. A zero such as
    // "-0.00" loses its sign, so zero never compares or prints as negative.
    qsizetype lead = 0;
    while (lead + 1 < whole.size() && whole[lead] == '0')
        ++lead;
    whole.remove(0, lead);
    if (whole.isEmpty()) whole = "0";
    const bool zero =
        whole == "0" && std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
    QByteArray out;
    out.reserve(whole.size() + fraction.size() + 2);
    if (negative && !zero) out += '-';
    out += whole;
    if (!fraction.isEmpty()) out += '.' + fraction;
    return out;
}

// Adds one unit in the last place of a digit string; a carry out of the first digit grows it.
void incrementDigits(QByteArray& digits)
{
    // "199" becomes "200"; "99" runs off the front and becomes "100" through the prepend.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

} // namespace

// Accepts a sign, digits, an optional point with fraction digits, and an optional exponent, with
// nothing before or after (the i != n check). Either digit run may be empty ("5." and ".5" both
// parse), but not both.
bool TBcd::FromText(const char* s, qsizetype n, TBcd& out)
{
    bcdTypeId();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const qsizetype wholeAt = i;
    while (i < n && isDigit(s[i]))
        ++i;
    // Holds the whole and fraction digits run together; wholeDigits remembers where the point
    // stood, so an exponent only shifts that position.
    QByteArray all(s + wholeAt, i - wholeAt);
    const qsizetype wholeDigits = all.size();
    if (i < n && s[i] == '.') {
        const qsizetype at = ++i;
        while (i < n && isDigit(s[i]))
            ++i;
        all.append(s + at, i - at);
    }
    if (all.isEmpty()) return false;
    // Exponents beyond this would only pad zeros past the digit limit.
    constexpr qint64 maxExponent = 4 * MaxDigits;
    qint64 exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        if (i >= n || !isDigit(s[i])) return false;
        for (; i < n && isDigit(s[i]); ++i)
            exponent = std::min<qint64>(exponent * 10 + (s[i] - '0'), maxExponent + 1);
        if (negativeExponent) exponent = -exponent;
    }
    if (i != n) return false;
    const bool zero = std::all_of(all.begin(), all.end(), [](char c) { return c == '0'; });
    if (!zero && (exponent > maxExponent || exponent < -maxExponent)) return false;
    // A zero keeps any exponent but has it clamped to between minus its digit count and 0, so
    // "0e999" stays "0" instead of growing past the digit limit.
    if (zero) exponent = std::clamp<qint64>(exponent, -qint64(all.size()), 0);
    // The point moves by the exponent. "1.25e1": all is "125" and point is 2, giving "12.5".
    // "5e-2": point is -1, so one zero is prepended, point becomes 0 and the result is "0.05".
    qint64 point = qint64(wholeDigits) + exponent;
    if (point > all.size()) all.append(QByteArray(qsizetype(point - all.size()), '0'));
    if (point < 0) {
        all.prepend(QByteArray(qsizetype(-point), '0'));
        point = 0;
    }
    const QByteArray text = joinDecimal(negative, all.left(qsizetype(point)), all.mid(qsizetype(point)));
    // Counts every digit of the canonical text, the leading "0" of a pure fraction included:
    // "0.05" counts 3.
    const qsizetype digitCount = text.size() - (text.startsWith('-') ? 1 : 0) - (text.contains('.') ? 1 : 0);
    if (digitCount > MaxDigits) return false;
    out.FText = text;
    return true;
}

// Text is trimmed, and any non-ASCII character refuses it before the Latin-1 bytes are parsed.
bool TBcd::FromText(const QString& text, TBcd& out)
{
    const QString t = text.trimmed();
    for (QChar c : t)
        if (c.unicode() >= 0x80) return false;
    const QByteArray latin = t.toLatin1();
    return FromText(latin.constData(), latin.size(), out);
}

TBcd TBcd::FromInt64(qint64 value)
{
    bcdTypeId();
    TBcd out;
    // QByteArray::number of a qint64 is already canonical text, so no parsing is needed.
    out.FText = QByteArray::number(value);
    return out;
}

bool TBcd::FromDouble(double value, TBcd& out)
{
    // NaN and infinities are refused. std::to_chars without a format writes the shortest text that
    // reads back to the same double, sometimes with an exponent ("1e+20"), which FromText then
    // expands.
    if (!std::isfinite(value)) return false;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return FromText(buf, r.ptr - buf, out);
}

double TBcd::ToDouble() const
{
    double d = 0;
    // A parse failure leaves d at 0.
    std::from_chars(FText.constData(), FText.constData() + FText.size(), d);
    return d;
}

bool TBcd::ToInt64(qint64& value) const
{
    QByteArray whole, fraction;
    bool negative = false;
    splitDecimal(FText, whole, fraction, negative);
    // Rounds half away from zero on the first fraction digit only, since the sign is applied later
    // to the magnitude: "2.5" gives 3, "-2.5" gives -3, "2.49" gives 2.
    if (!fraction.isEmpty() && fraction[0] >= '5') incrementDigits(whole);
    if (whole.size() > 19) return false;
    quint64 magnitude = 0;
    for (char c : whole)
        magnitude = magnitude * 10 + quint64(c - '0');
    // A negative value may reach one more than qint64's maximum, so "-9223372036854775808" fits.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (magnitude > limit) return false; // 19 digits always fit the unsigned accumulator
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

// Rounds half away from zero to `decimals` places, padding when there are fewer. "1.005" at 2
// gives "1.01"; "1.5" at 3 gives "1.500"; "9.96" at 1 carries into "10.0". Negative decimals count
// as 0: "2.5" gives "3".
QByteArray TBcd::ToFixed(int decimals) const
{
    QByteArray whole, fraction;
    bool negative = false;
    splitDecimal(FText, whole, fraction, negative);
    decimals = std::max(decimals, 0);
    if (fraction.size() <= decimals)
        return joinDecimal(negative, whole, fraction.leftJustified(decimals, '0'));
    const bool up = fraction[decimals] >= '5';
    QByteArray digits = whole + fraction.left(decimals);
    if (up) incrementDigits(digits);
    const qsizetype point = digits.size() - decimals;
    return joinDecimal(negative, digits.left(point), digits.mid(point));
}

bool TBcd::IsZero() const
{
    // True for canonical zeros with any fraction length, such as "0" and "0.000".
    return std::all_of(FText.begin(), FText.end(), [](char c) { return c == '0' || c == '.' || c == '-'; });
}

// Signs decide first. With equal signs, a longer integer part is larger because canonical text has
// no leading zeros. Otherwise the integer digits decide, then the fraction digits, with missing
// ones read as '0', so "1.5" equals "1.50". For two negatives the magnitude order is reversed.
int TBcd::Compare(const TBcd& other) const
{
    QByteArray wa, fa, wb, fb;
    bool na = false, nb = false;
    splitDecimal(FText, wa, fa, na);
    splitDecimal(other.FText, wb, fb, nb);
    if (na != nb) return na ? -1 : 1;
    int c = 0;
    if (wa.size() != wb.size()) {
        c = wa.size() < wb.size() ? -1 : 1;
    } else {
        c = std::memcmp(wa.constData(), wb.constData(), size_t(wa.size()));
        for (qsizetype i = 0; c == 0 && i < std::max(fa.size(), fb.size()); ++i) {
            const char x = i < fa.size() ? fa[i] : '0';
            const char y = i < fb.size() ? fb[i] : '0';
            c = x - y;
        }
    }
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return na ? -c : c;
}

namespace FDValue {

namespace {

// Bool counts as numeric, so booleans act as 0 and 1 in the conversions and comparisons below.
bool isNumericStorage(int id)
{
    switch (id) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isIntegralStorage(int id)
{
    return isNumericStorage(id) && id != QMetaType::Double && id != QMetaType::Float;
}

[[noreturn]] void cannotConvert(const QVariant& value, TFieldType type)
{
    // The message shows the value as ToText renders it in the current locale.
    throw EConvertError(
        QStringLiteral("Could not convert value '%1' to type %2").arg(ToText(value), TypeName(type)));
}

// The default covers ftInteger, ftAutoInc and any other type that reaches toInteger: the 32-bit
// signed range. ftLongWord's upper bound exceeds int, matching its LongLong storage.
void rangeOf(TFieldType type, qint64& lo, qint64& hi)
{
    switch (type) {
    case ftShortint:
        lo = -128, hi = 127;
        break;
    case ftByte:
        lo = 0, hi = 255;
        break;
    case ftSmallint:
        lo = -32768, hi = 32767;
        break;
    case ftWord:
        lo = 0, hi = 65535;
        break;
    case ftLongWord:
        lo = 0, hi = 4294967295LL;
        break;
    case ftLargeint:
        lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        break;
    default:
        lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
        break;
    }
}

QVariant toInteger(const QVariant& value, TFieldType type)
{
    const int id = value.typeId();
    qint64 v = 0;
    if (id == QMetaType::Bool) {
        v = value.toBool() ? 1 : 0;
    } else if (id == QMetaType::ULongLong) {
        // An unsigned value above qint64's maximum cannot be held in v and is refused here, before
        // the range check.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) cannotConvert(value, type);
        v = qint64(value.toULongLong());
    } else if (isIntegralStorage(id)) {
        v = value.toLongLong();
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        // Rounds half away from zero. The ±9.2e18 bound keeps the cast inside qint64, since
        // converting an out-of-range double to an integer is undefined in C++.
        const double d = std::round(value.toDouble());
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) cannotConvert(value, type);
        v = qint64(d);
    } else if (id == QMetaType::QString) {
        v = StrToInt64(value.toString());
    } else if (id == bcdTypeId()) {
        if (!value.value<TBcd>().ToInt64(v)) cannotConvert(value, type);
    } else {
        cannotConvert(value, type);
    }
    qint64 lo = 0, hi = 0;
    rangeOf(type, lo, hi);
    // The range is checked after the conversion: 300 to ftByte raises, 255 passes. The result is
    // an int unless the type's storage is LongLong.
    if (v < lo || v > hi)
        throw EConvertError(
            QStringLiteral("Value %1 is out of range for type %2").arg(v).arg(TypeName(type)));
    if (StorageTypeOf(type) == QMetaType::LongLong) return QVariant(v);
    return QVariant(int(v));
}

QVariant toFloat(const QVariant& value, TFieldType type)
{
    const int id = value.typeId();
    double d = 0;
    if (isNumericStorage(id))
        d = id == QMetaType::Bool ? (value.toBool() ? 1 : 0) : value.toDouble();
    else if (id == bcdTypeId())
        d = value.value<TBcd>().ToDouble();
    else if (id == QMetaType::QString)
        d = StrToFloat(value.toString());
    else
        cannotConvert(value, type);
    if (!std::isfinite(d)) cannotConvert(value, type);
    // Single values are passed through float, so the stored double is exactly what a float holds
    // (0.1 becomes about 0.10000000149).
    if (type == ftSingle) {
        if (std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw EConvertError(
                QStringLiteral("Value %1 is out of range for type %2").arg(d).arg(TypeName(type)));
        d = double(float(d));
    }
    // Currency is a fixed-point type with four decimals.
    if (type == ftCurrency) d = std::round(d * 10000.0) / 10000.0;
    // Multiplying a very large value by 10000 can reach infinity, so finiteness is checked again.
    if (!std::isfinite(d)) cannotConvert(value, type);
    return QVariant(d);
}

QVariant toBoolean(const QVariant& value, TFieldType type)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool) return value;
    // Any nonzero number is true: 0.5 gives true, 0 gives false.
    if (isNumericStorage(id)) return QVariant(value.toDouble() != 0);
    if (id == bcdTypeId()) return QVariant(!value.value<TBcd>().IsZero());
    if (id == QMetaType::QString) {
        // Text matches the listed words after trimming and without regard to case; anything else,
        // the empty string included, raises.
        const QString s = value.toString().trimmed();
        static const char* const yes[] = {"True", "T", "Yes", "Y", "1"};
        static const char* const no[] = {"False", "F", "No", "N", "0"};
        for (const char* t : yes)
            if (s.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return QVariant(true);
        for (const char* t : no)
            if (s.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return QVariant(false);
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(value.toString()));
    }
    cannotConvert(value, type);
}

QVariant toBcd(const QVariant& value, TFieldType type)
{
    const int id = value.typeId();
    TBcd out;
    if (id == QMetaType::Bool) {
        out = TBcd::FromInt64(value.toBool() ? 1 : 0);
    } else if (id == QMetaType::ULongLong) {
        // Goes through its digits because an unsigned value may not fit FromInt64's qint64.
        const QByteArray digits = QByteArray::number(value.toULongLong());
        TBcd::FromText(digits.constData(), digits.size(), out);
    } else if (isIntegralStorage(id)) {
        out = TBcd::FromInt64(value.toLongLong());
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        if (!TBcd::FromDouble(value.toDouble(), out)) cannotConvert(value, type);
    } else if (id == QMetaType::QString) {
        // Typed in the region's way, or as the documents write it.
        const QLocale locale;
        QString s = value.toString().trimmed();
        // Tried first as written, then with the locale's minus sign and decimal point replaced by
        // '-' and '.'. In a locale with a comma point, "1,5" becomes "1.5".
        if (!TBcd::FromText(s, out)) {
            s.replace(locale.negativeSign(), QStringLiteral("-"))
                .replace(locale.decimalPoint(), QStringLiteral("."));
            if (!TBcd::FromText(s, out))
                throw EConvertError(QStringLiteral("'%1' is not a valid BCD value").arg(value.toString()));
        }
    } else {
        cannotConvert(value, type);
    }
    return QVariant::fromValue(out);
}

// Date-times have no zone here: the fields of a value are kept, whatever its time spec.
QDateTime naive(const QDate& d, const QTime& t)
{
    // UTC has no daylight-saving gaps, so every date and time pair is valid and comes back with
    // its fields unchanged.
    return QDateTime(d, t, Qt::UTC);
}

QString localized(const QByteArray& decimal)
{
    const QLocale locale;
    QString s = QString::fromLatin1(decimal);
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    // Only a leading '-' can occur in canonical text, so only the first character is checked for
    // the locale's minus sign.
    if (s.startsWith(QLatin1Char('-'))) s.replace(0, 1, locale.negativeSign());
    return s;
}

// A date becomes midnight, and a time goes on the zero date. Text goes through ParseDateText and,
// for time fields only, a bare ISO time such as "13:45:00". The result is then cut down to the
// target: the date alone for ftDate, the time alone for ftTime.
QVariant toDateTimeKind(const QVariant& value, TFieldType type)
{
    QDateTime dt;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        dt = naive(value.toDateTime().date(), value.toDateTime().time());
        break;
    case QMetaType::QDate:
        dt = naive(value.toDate(), QTime(0, 0));
        break;
    case QMetaType::QTime:
        dt = naive(ZeroDateTime().date(), value.toTime());
        break;
    case QMetaType::QString: {
        bool hasTime = false;
        if (!ParseDateText(value.toString(), dt, hasTime)) {
            const QTime t = QTime::fromString(value.toString().trimmed(), Qt::ISODate);
            if (type != ftTime || !t.isValid())
                throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(value.toString()));
            dt = naive(ZeroDateTime().date(), t);
        }
        break;
    }
    default:
        cannotConvert(value, type);
    }
    if (!dt.isValid()) cannotConvert(value, type);
    if (type == ftDate) return QVariant(dt.date());
    if (type == ftTime) return QVariant(dt.time());
    return QVariant(dt);
}

QString longTimeFormat()
{
    // The locale's long time format ends in the zone, which a zone-less value has not.
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    // Every 't' is dropped: "HH:mm:ss t" leaves "HH:mm:ss" after trimming.
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

} // namespace

int StorageTypeOf(TFieldType type)
{
    // Every type not listed here, the text kinds and Guid among them, is stored as QString.
    switch (type) {
    case ftShortint:
    case ftByte:
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
        return QMetaType::Int;
    case ftLongWord:
    case ftLargeint:
        return QMetaType::LongLong;
    case ftBoolean:
        return QMetaType::Bool;
    case ftSingle:
    case ftFloat:
    case ftExtended:
    case ftCurrency:
        return QMetaType::Double;
    case ftBCD:
    case ftFMTBcd:
        return bcdTypeId();
    case ftDate:
        return QMetaType::QDate;
    case ftTime:
        return QMetaType::QTime;
    case ftDateTime:
    case ftTimeStamp:
        return QMetaType::QDateTime;
    case ftBlob:
    case ftBytes:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

bool IsStringType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsIntegerType(TFieldType type)
{
    // Decided by storage, so ftLongWord and ftLargeint count as integers along with the int-stored
    // types.
    return StorageTypeOf(type) == QMetaType::Int || StorageTypeOf(type) == QMetaType::LongLong;
}

bool IsFloatType(TFieldType type)
{
    // The BCD types count as float types as well, though their storage is TBcd, not double.
    return StorageTypeOf(type) == QMetaType::Double || IsBcdType(type);
}

bool IsBcdType(TFieldType type)
{
    return type == ftBCD || type == ftFMTBcd;
}

bool IsDateTimeType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsBlobType(TFieldType type)
{
    // Memos count as blobs here even though StorageTypeOf keeps their values as QString.
    return type == ftBlob || type == ftBytes || type == ftMemo || type == ftWideMemo;
}

QString TypeName(TFieldType type)
{
    // Indexed by the enum's value, so this order must follow TFieldType's declaration and type
    // must be one of its values.
    static const char* const names[] = {"Unknown",  "String",   "WideString", "FixedChar", "FixedWideChar",
                                        "Shortint", "Byte",     "Smallint",   "Word",      "Integer",
                                        "LongWord", "AutoInc",  "Largeint",   "Boolean",   "Single",
                                        "Float",    "Extended", "Currency",   "BCD",       "FMTBcd",
                                        "Date",     "Time",     "DateTime",   "TimeStamp", "Memo",
                                        "WideMemo", "Blob",     "Bytes",      "Guid"};
    return QString::fromLatin1(names[type]);
}

QVariant Convert(const QVariant& value, TFieldType type)
{
    // Null or invalid input converts to null whatever the type.
    if (value.isNull() || !value.isValid()) return QVariant();
    const int storage = StorageTypeOf(type);
    // An empty text given to a non-text field becomes null rather than raising: "" to ftInteger
    // gives null.
    if (value.typeId() == QMetaType::QString && storage != QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    // Values already in their storage need no work, except where the type narrows the storage.
    const bool narrowed = type == ftGuid || type == ftSingle || type == ftCurrency ||
                          storage == QMetaType::QDateTime ||
                          (storage == QMetaType::Int && type != ftInteger && type != ftAutoInc) ||
                          (storage == QMetaType::LongLong && type != ftLargeint);
    if (value.typeId() == storage && !narrowed) return value;
    if (storage == bcdTypeId()) return toBcd(value, type);
    switch (storage) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return toInteger(value, type);
    case QMetaType::Double:
        return toFloat(value, type);
    case QMetaType::Bool:
        return toBoolean(value, type);
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return toDateTimeKind(value, type);
    case QMetaType::QByteArray:
        // Text becomes its UTF-8 bytes; any other kind for a byte field raises.
        if (value.typeId() == QMetaType::QString) return QVariant(value.toString().toUtf8());
        cannotConvert(value, type);
    default:
        break;
    }
    // Guids are written braced and upper case, so equal ids compare equal as text.
    if (type == ftGuid) {
        const QString s = value.toString().trimmed();
        const QUuid id = QUuid::fromString(s);
        if (id.isNull() && s.count(QLatin1Char('0')) < 32)
            throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(s));
        return QVariant(id.toString(QUuid::WithBraces).toUpper());
    }
    // For the remaining text storage, bytes are decoded as UTF-8 and every other kind takes its
    // ToText form, which follows the locale.
    if (value.typeId() == QMetaType::QByteArray) return QVariant(QString::fromUtf8(value.toByteArray()));
    return QVariant(ToText(value));
}

// Checks run in order: integer pairs exactly as qint64 (ULongLong excluded, since it may exceed
// qint64), then BCD, then any numeric pair as double, then strings, dates, times and bytes, and
// finally the two ToText forms. Int 3 against Double 2.5 gives 1; a date against a string compares
// as text.
int Compare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const int ta = a.typeId(), tb = b.typeId();
    // Whole numbers first: the keys of master-detail links and most filters are.
    if (isIntegralStorage(ta) && isIntegralStorage(tb) && ta != QMetaType::ULongLong &&
        tb != QMetaType::ULongLong) {
        const qint64 x = ta == QMetaType::Bool ? qint64(a.toBool()) : a.toLongLong();
        const qint64 y = tb == QMetaType::Bool ? qint64(b.toBool()) : b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int bcd = bcdTypeId();
    // A BCD compares exactly with another BCD or a whole number, and through double with a
    // floating value. The sign is flipped when the BCD is b, so the result always orders a against
    // b.
    if (ta == bcd || tb == bcd) {
        const bool first = ta == bcd;
        const QVariant& other = first ? b : a;
        const int to = other.typeId();
        int c = 0;
        if (ta == tb)
            c = a.value<TBcd>().Compare(b.value<TBcd>());
        else if (isIntegralStorage(to) && to != QMetaType::ULongLong)
            c = (first ? a : b)
                    .value<TBcd>()
                    .Compare(
                        TBcd::FromInt64(to == QMetaType::Bool ? qint64(other.toBool()) : other.toLongLong()));
        else if (isNumericStorage(to)) {
            const double x = (first ? a : b).value<TBcd>().ToDouble(), y = other.toDouble();
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else
            return QString::compare(ToText(a), ToText(b),
                                    caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return first ? c : -c;
    }
    if (isNumericStorage(ta) && isNumericStorage(tb)) {
        const double x = ta == QMetaType::Bool ? double(a.toBool()) : a.toDouble();
        const double y = tb == QMetaType::Bool ? double(b.toBool()) : b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QString && tb == QMetaType::QString)
        return QString::compare(a.toString(), b.toString(),
                                caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    const bool dateA = ta == QMetaType::QDate || ta == QMetaType::QDateTime;
    const bool dateB = tb == QMetaType::QDate || tb == QMetaType::QDateTime;
    if (dateA && dateB) {
        // A date counts as midnight of that day, so a date equals the date-time at 00:00 of the
        // same day.
        const QDateTime x = ta == QMetaType::QDate ? naive(a.toDate(), QTime(0, 0)) : a.toDateTime();
        const QDateTime y = tb == QMetaType::QDate ? naive(b.toDate(), QTime(0, 0)) : b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QTime && tb == QMetaType::QTime) {
        const QTime x = a.toTime(), y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(ToText(a), ToText(b), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool Same(const QVariant& a, const QVariant& b)
{
    // Two nulls are the same; a null and a value never are.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return Compare(a, b) == 0;
}

QString ToText(const QVariant& value)
{
    // A null gives the empty string for every type.
    if (value.isNull()) return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // Up to 15 significant digits, without group separators, in the locale's decimal form.
        return locale.toString(value.toDouble(), 'g', 15);
    }
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return QLocale().toString(value.toTime(), longTimeFormat());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        QString s = QLocale().toString(dt.date(), QLocale::ShortFormat);
        // The time is added only when it is not midnight, so a date-only value shows as a bare
        // date.
        if (dt.time() != QTime(0, 0)) s += QLatin1Char(' ') + QLocale().toString(dt.time(), longTimeFormat());
        return s;
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        if (value.typeId() == bcdTypeId()) return localized(value.value<TBcd>().Text());
        return value.toString();
    }
}

QString ToFixedText(const QVariant& value, int decimals)
{
    if (value.isNull()) return QString();
    // BCD rounds on its digits, half away from zero; other values are converted to double and
    // formatted with 'f'.
    if (value.typeId() == bcdTypeId()) return localized(value.value<TBcd>().ToFixed(decimals));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Convert(value, ftFloat).toDouble(), 'f', decimals);
}

bool ToBoolean(const QVariant& value)
{
    if (value.isNull()) return false;
    // A null is false; a text that is no boolean word raises.
    return toBoolean(value, ftBoolean).toBool();
}

QDateTime ZeroDateTime()
{
    // Null date-times read as this value, and time-only values take its date.
    return naive(QDate(1899, 12, 30), QTime(0, 0));
}

// Tries the whole text as a date in the locale's short format, its four-digit-year variant and
// ISO; then date-time splits at each blank; then ISO with 'T' or a blank at position 10; then Qt's
// ISO parser. hasTime says whether a time was read.
bool ParseDateText(const QString& text, QDateTime& out, bool& hasTime)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    const QLocale locale;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // For a short format such as "dd/MM/yy", longYear becomes "dd/MM/yyyy", so four-digit years
    // also read.
    const bool twoDigitYear =
        !shortDate.contains(QLatin1String("yyyy")) && shortDate.contains(QLatin1String("yy"));
    QString longYear = shortDate;
    if (twoDigitYear) longYear.replace(QLatin1String("yy"), QLatin1String("yyyy"));

    // A short date with two-digit years falls in the century window around today, as the old run-time did.
    auto windowed = [&](QDate d, bool shortYear) {
        if (!shortYear) return d;
        const int now = QDate::currentDate().year();
        // A two-digit year that lands more than 50 years before the current year moves forward a
        // century at a time.
        while (d.year() < now - 50)
            d = d.addYears(100);
        return d;
    };
    struct Candidate
    {
        QString format;
        bool shortYear;
    };
    const Candidate dates[] = {
        {shortDate, twoDigitYear}, {longYear, false}, {QStringLiteral("yyyy-MM-dd"), false}};
    for (const Candidate& c : dates) {
        const QDate d = locale.toDate(s, c.format);
        if (d.isValid()) {
            out = naive(windowed(d, c.shortYear), QTime(0, 0));
            hasTime = false;
            return true;
        }
    }
    const QString timeFormats[] = {locale.timeFormat(QLocale::ShortFormat), longTimeFormat(),
                                   QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")};
    // Date and time are read apart: read together they would be a local time, which a zone's
    // daylight-saving gap makes invalid.
    for (qsizetype blank = s.indexOf(QLatin1Char(' ')); blank > 0;
         blank = s.indexOf(QLatin1Char(' '), blank + 1)) {
        const QString datePart = s.left(blank), timePart = s.mid(blank + 1);
        for (const Candidate& c : dates) {
            const QDate d = locale.toDate(datePart, c.format);
            if (!d.isValid()) continue;
            for (const QString& tf : timeFormats) {
                const QTime t = locale.toTime(timePart, tf);
                if (t.isValid()) {
                    out = naive(windowed(d, c.shortYear), t);
                    hasTime = true;
                    return true;
                }
            }
        }
    }
    // "yyyy-MM-dd" fills positions 0 to 9; the size check leaves at least one time character after
    // the separator.
    if (s.size() > 11 && (s.at(10) == QLatin1Char('T') || s.at(10) == QLatin1Char(' '))) {
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        const QTime t = QTime::fromString(s.mid(11), Qt::ISODate);
        if (d.isValid() && t.isValid()) {
            out = naive(d, t);
            hasTime = true;
            return true;
        }
    }
    // With a zone or an offset the text names its own wall clock.
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODate);
    if (iso.isValid()) {
        // The text's own date and time fields are kept, and the offset is dropped.
        out = naive(iso.date(), iso.time());
        hasTime = true;
        return true;
    }
    return false;
}

} // namespace FDValue
