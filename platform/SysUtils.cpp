/*
 * Converts text and variants to numbers, raising EConvertError with the bad value when a
 * conversion fails. parseInt64 decides which integer text is valid. TryStrToInt narrows its result
 * to int, and StrToInt, StrToIntDef and VarToInt all build on TryStrToInt, while StrToInt64 calls
 * parseInt64 directly.
 */
#include "SysUtils.h"

#include <QLocale>

namespace {
// Decimal, or hexadecimal after "$" or "0x", surrounding blanks not allowed: the old run-time's rules.
bool parseInt64(const QString& s, qint64& out)
{
    // Any blank at either end refuses the text, so " 5" fails, and so does an empty string.
    if (s.isEmpty() || s != s.trimmed()) return false;
    QString t = s;
    bool negative = false;
    // One sign is taken off before the prefix is read, so "-$FF" gives 255 and then -255.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        v = t.toLongLong(&ok, 10);
    if (!ok) return false;
    out = negative ? -v : v;
    return true;
}
} // namespace

bool TryStrToInt(const QString& s, int& value)
{
    qint64 v = 0;
    // The text is parsed as 64-bit first, so "3000000000" parses but fails the int range check
    // instead of wrapping.
    if (!parseInt64(s, v) || v < INT_MIN || v > INT_MAX) return false;
    value = int(v);
    return true;
}

int StrToInt(const QString& s)
{
    int v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

qint64 StrToInt64(const QString& s)
{
    qint64 v = 0;
    if (!parseInt64(s, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

int StrToIntDef(const QString& s, int def)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

double StrToFloat(const QString& s)
{
    bool ok = false;
    const QString t = s.trimmed();
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = t.toDouble(&ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

int VarToInt(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        // A true value becomes -1, not 1.
        return v.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toInt();
    case QMetaType::Double:
    case QMetaType::Float:
        // qRound rounds halves away from zero, so 2.5 gives 3.
        return qRound(v.toDouble());
    default:
        break;
    }
    if (v.canConvert<QString>()) {
        const QString s = v.toString();
        int i = 0;
        if (TryStrToInt(s, i)) return i;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok) return qRound(d);
        throw EConvertError(QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
    }
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                            .arg(QString::fromLatin1(v.typeName())));
}
