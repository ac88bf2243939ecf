#include "data/FDValue.h"

#include "SysUtils.h"

#include <QLocale>
#include <QUuid>
#include <cmath>
#include <limits>

namespace FDValue {

namespace {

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
    throw EConvertError(
        QStringLiteral("Could not convert value '%1' to type %2").arg(ToText(value), TypeName(type)));
}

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
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) cannotConvert(value, type);
        v = qint64(value.toULongLong());
    } else if (isIntegralStorage(id)) {
        v = value.toLongLong();
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        const double d = std::round(value.toDouble());
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) cannotConvert(value, type);
        v = qint64(d);
    } else if (id == QMetaType::QString) {
        v = StrToInt64(value.toString());
    } else {
        cannotConvert(value, type);
    }
    qint64 lo = 0, hi = 0;
    rangeOf(type, lo, hi);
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
    else if (id == QMetaType::QString)
        d = StrToFloat(value.toString());
    else
        cannotConvert(value, type);
    if (!std::isfinite(d)) cannotConvert(value, type);
    if (type == ftSingle) d = double(float(d));
    // Currency is a fixed-point type with four decimals.
    if (type == ftCurrency) d = std::round(d * 10000.0) / 10000.0;
    return QVariant(d);
}

QVariant toBoolean(const QVariant& value, TFieldType type)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool) return value;
    if (isNumericStorage(id)) return QVariant(value.toDouble() != 0);
    if (id == QMetaType::QString) {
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

// Date-times have no zone here: the fields of a value are kept, whatever its time spec.
QDateTime naive(const QDate& d, const QTime& t)
{
    return QDateTime(d, t);
}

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
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

} // namespace

int StorageTypeOf(TFieldType type)
{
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
    case ftBCD:
    case ftFMTBcd:
        return QMetaType::Double;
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
    return StorageTypeOf(type) == QMetaType::Int || StorageTypeOf(type) == QMetaType::LongLong;
}

bool IsFloatType(TFieldType type)
{
    return StorageTypeOf(type) == QMetaType::Double;
}

bool IsDateTimeType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsBlobType(TFieldType type)
{
    return type == ftBlob || type == ftBytes || type == ftMemo || type == ftWideMemo;
}

QString TypeName(TFieldType type)
{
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
    if (value.isNull() || !value.isValid()) return QVariant();
    const int storage = StorageTypeOf(type);
    if (value.typeId() == QMetaType::QString && storage != QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    // Values already in their storage need no work, except where the type narrows the storage.
    const bool narrowed = type == ftGuid || type == ftSingle || type == ftCurrency ||
                          storage == QMetaType::QDateTime ||
                          (storage == QMetaType::Int && type != ftInteger && type != ftAutoInc) ||
                          (storage == QMetaType::LongLong && type != ftLargeint);
    if (value.typeId() == storage && !narrowed) return value;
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
        if (value.typeId() == QMetaType::QString) return QVariant(value.toString().toUtf8());
        cannotConvert(value, type);
    default:
        break;
    }
    if (type == ftGuid) {
        const QString s = value.toString().trimmed();
        const QUuid id = QUuid::fromString(s);
        if (id.isNull() && s.count(QLatin1Char('0')) < 32)
            throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(s));
        return QVariant(id.toString(QUuid::WithBraces).toUpper());
    }
    if (value.typeId() == QMetaType::QByteArray) return QVariant(QString::fromUtf8(value.toByteArray()));
    return QVariant(ToText(value));
}

int Compare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const int ta = a.typeId(), tb = b.typeId();
    if (isNumericStorage(ta) && isNumericStorage(tb)) {
        if (isIntegralStorage(ta) && isIntegralStorage(tb) && ta != QMetaType::ULongLong &&
            tb != QMetaType::ULongLong) {
            const qint64 x = ta == QMetaType::Bool ? qint64(a.toBool()) : a.toLongLong();
            const qint64 y = tb == QMetaType::Bool ? qint64(b.toBool()) : b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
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
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return Compare(a, b) == 0;
}

QString ToText(const QVariant& value)
{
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
        return locale.toString(value.toDouble(), 'g', 15);
    }
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return QLocale().toString(value.toTime(), longTimeFormat());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        QString s = QLocale().toString(dt.date(), QLocale::ShortFormat);
        if (dt.time() != QTime(0, 0)) s += QLatin1Char(' ') + QLocale().toString(dt.time(), longTimeFormat());
        return s;
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

bool ToBoolean(const QVariant& value)
{
    if (value.isNull()) return false;
    return toBoolean(value, ftBoolean).toBool();
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool ParseDateText(const QString& text, QDateTime& out, bool& hasTime)
{
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    const QLocale locale;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const bool twoDigitYear =
        !shortDate.contains(QLatin1String("yyyy")) && shortDate.contains(QLatin1String("yy"));
    QString longYear = shortDate;
    if (twoDigitYear) longYear.replace(QLatin1String("yy"), QLatin1String("yyyy"));

    // A short date with two-digit years falls in the century window around today, as the old run-time did.
    auto windowed = [&](QDate d, bool shortYear) {
        if (!shortYear) return d;
        const int now = QDate::currentDate().year();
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
    for (const Candidate& c : dates) {
        for (const QString& tf : timeFormats) {
            const QDateTime dt = locale.toDateTime(s, c.format + QLatin1Char(' ') + tf);
            if (dt.isValid()) {
                out = naive(windowed(dt.date(), c.shortYear), dt.time());
                hasTime = true;
                return true;
            }
        }
    }
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODate);
    if (iso.isValid()) {
        out = naive(iso.date(), iso.time());
        hasTime = true;
        return true;
    }
    return false;
}

} // namespace FDValue
