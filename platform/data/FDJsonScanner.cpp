/*
 * Defines the scanner's out-of-line steps: error reporting with the byte offset where the scan
 * stands, the checking of escapes while a text is scanned, their resolution to UTF-8 when a text
 * is read out, and passing over a whole value. escape() only checks an escape and moves FPos.
 * unescape() later turns the same span into bytes without moving the scan, and relies on escape()
 * having checked it.
 */
#include "data/FDJsonScanner.h"

#include <charconv>

namespace FDJson {

Scanner::Scanner(const QByteArray& json)
{
    FBegin = json.constData();
    FPos = FBegin;
    FEnd = FBegin + json.size();
    // The mark is stepped over, but FBegin stays before it, so offsets in error messages count its
    // three bytes.
    if (json.startsWith("\xEF\xBB\xBF")) FPos += 3;
}

void Scanner::fail(const QString& what) const
{
    // The offset is that of FPos when fail is called, so callers move FPos onto the offending byte
    // first where that matters.
    throw EFDException(
        QStringLiteral("Invalid dataset document: %1 (at offset %2)").arg(what).arg(qint64(FPos - FBegin)));
}

void Scanner::expected(char c) const
{
    // At the end of the document no character is named, since there is none to point at.
    fail(FPos < FEnd ? QStringLiteral("'%1' expected").arg(QLatin1Char(c))
                     : QStringLiteral("unexpected end"));
}

void Scanner::expectEnd()
{
    skipBlanks();
    if (FPos != FEnd) fail(QStringLiteral("text after the document"));
}

int Scanner::hex4(const char* at) const
{
    // Reads but does not move FPos; fewer than four bytes left counts as a bad escape. The digits
    // 00e9 give 0xE9.
    if (FEnd - at < 4) fail(QStringLiteral("bad escape in text"));
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(at[i]);
        if (d < 0) fail(QStringLiteral("bad escape in text"));
        v = v * 16 + d;
    }
    return v;
}

// Checks one escape (FPos after its backslash) and steps over it. A surrogate escape alone stands
// for no character, so no text could hold it or write it back.
void Scanner::escape()
{
    switch (*FPos++) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return;
    case 'u':
        break;
    default:
        // Steps back so that the error offset points at the unknown escape letter rather than past
        // it.
        --FPos;
        fail(QStringLiteral("bad escape in text"));
    }
    const int unit = hex4(FPos);
    FPos += 4;
    // 0xDC00 to 0xDFFF is a low half standing first, with no high half before it.
    if (unit >= 0xDC00 && unit < 0xE000) fail(QStringLiteral("lone surrogate escape in text"));
    // Anything below 0xD800 or from 0xE000 up is a whole character; only 0xD800 to 0xDBFF goes on
    // to need its low half.
    if (unit < 0xD800 || unit >= 0xDC00) return;
    if (FEnd - FPos < 6 || FPos[0] != '\\' || FPos[1] != 'u')
        fail(QStringLiteral("lone surrogate escape in text"));
    const int low = hex4(FPos + 2);
    if (low < 0xDC00 || low >= 0xE000) fail(QStringLiteral("lone surrogate escape in text"));
    // FPos was already past the first escape; this steps over the backslash, the u and the four
    // digits of the second.
    FPos += 6;
}

namespace {

// Not through QString::fromUcs4, which takes U+FEFF for a byte order mark and drops it.
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        const char b[] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                          char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

} // namespace

QByteArray Scanner::unescape(const Span& s) const
{
    // The result is never longer than the span: an escape of 2, 6 or 12 bytes yields 1 to 4 UTF-8
    // bytes, so s.n bytes are enough.
    QByteArray out;
    out.reserve(s.n);
    const char* p = s.s;
    const char* e = s.s + s.n;
    while (p < e) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        ++p;
        // There are no bounds checks here because string() already proved that every backslash has
        // a whole escape after it.
        const char c = *p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t cp = char32_t(hex4(p));
            p += 4;
            if (cp >= 0xD800 && cp < 0xDC00) {
                const char32_t low = char32_t(hex4(p + 2));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                p += 6;
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            fail(QStringLiteral("bad escape in text"));
        }
    }
    return out;
}

void Scanner::skipValue()
{
    switch (peek()) {
    case '{':
        // Nesting goes through container(), which counts depth, so a deep document raises "nested
        // too deeply" before the recursion goes far.
        object([&](const Span&) { skipValue(); });
        break;
    case '[':
        array([&] { skipValue(); });
        break;
    case '"':
        string();
        break;
    case 't':
    case 'f':
    case 'n':
        // A value that starts with t, f or n must be one of the three words; "tru" fails here.
        if (!literal("true") && !literal("false") && !literal("null")) fail(QStringLiteral("value expected"));
        break;
    default: {
        // Anything else must be a run of number characters; peek() above has already skipped the
        // blanks.
        const Span n = number();
        double d = 0;
        // The whole run must parse as one double. "1-2" and "+1" stop std::from_chars early (it
        // takes no leading plus), so they raise "bad number".
        if (std::from_chars(n.s, n.s + n.n, d).ptr != n.s + n.n) fail(QStringLiteral("bad number"));
        break;
    }
    }
}

} // namespace FDJson
