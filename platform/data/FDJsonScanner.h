#pragma once
// The JSON scanner under the dataset document reader: it steps through the document in place,
// checking the syntax as it goes, and hands texts and numbers out as spans of the document's own
// bytes, so that the reader unescapes and converts only what it keeps. Anything malformed raises
// EFDException naming what was wrong and the offset where the scan stopped.
//
// The hot steps (blanks, texts, containers) are defined here so that they inline into the reader.
#include "SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstring>

namespace FDJson {

namespace detail {
// The bytes that end a text's plain run: its closing quote, an escape, a control character.
struct StringStops
{
    bool stop[256];
    constexpr StringStops() : stop()
    {
        for (int i = 0; i < 0x20; ++i)
            stop[i] = true;
        stop[uchar('"')] = true;
        stop[uchar('\\')] = true;
    }
};
inline constexpr StringStops kStringStops{};
} // namespace detail

class Scanner
{
public:
    // A text between its quotes (escapes still in it where `escaped`), or a number, in the document.
    struct Span
    {
        const char* s = nullptr;
        int n = 0;
        bool escaped = false;
    };

    // A leading byte order mark is stepped over. The bytes must outlive the scanner and its spans.
    explicit Scanner(const QByteArray& json);

    [[noreturn]] void fail(const QString& what) const;

    // The next character that is not a blank, '\0' at the end.
    char peek()
    {
        skipBlanks();
        return FPos < FEnd ? *FPos : '\0';
    }
    void expect(char c)
    {
        if (peek() != c) expected(c);
        ++FPos;
    }
    // Only blanks may follow the value read.
    void expectEnd();

    // Where the scan stands, to read a part of the document again later.
    const char* position() const { return FPos; }
    void seek(const char* at) { FPos = at; }

    // A text, its escapes checked (a surrogate escape must be half of a pair).
    Span string()
    {
        if (peek() != '"') fail(QStringLiteral("text expected"));
        ++FPos;
        Span out;
        out.s = FPos;
        for (;;) {
            while (FPos < FEnd && !detail::kStringStops.stop[uchar(*FPos)])
                ++FPos;
            if (FPos >= FEnd) fail(QStringLiteral("unterminated text"));
            if (*FPos == '"') break;
            if (*FPos == '\\') {
                out.escaped = true;
                if (++FPos >= FEnd) fail(QStringLiteral("unterminated text"));
                escape();
                continue;
            }
            fail(QStringLiteral("control character in text"));
        }
        out.n = int(FPos - out.s);
        ++FPos;
        return out;
    }

    // Steps over the next text if it is `plain` as it stands, without escapes. `plain` must hold no
    // quote, backslash or control character: those never stand in a text unescaped.
    bool takeString(const QByteArray& plain)
    {
        if (peek() != '"') return false;
        const qsizetype n = plain.size();
        if (FEnd - FPos <= n + 1 || FPos[n + 1] != '"' || memcmp(FPos + 1, plain.constData(), size_t(n)) != 0)
            return false;
        FPos += n + 2;
        return true;
    }

    // The span of a number's characters; whoever reads it checks them.
    Span number()
    {
        Span s;
        s.s = FPos;
        while (FPos < FEnd && isNumberChar(*FPos))
            ++FPos;
        s.n = int(FPos - s.s);
        if (s.n == 0) fail(QStringLiteral("value expected"));
        return s;
    }

    // Steps over `word` ("true", "null" ...) if it stands here.
    bool literal(const char* word)
    {
        const size_t n = strlen(word);
        if (size_t(FEnd - FPos) < n || memcmp(FPos, word, n) != 0) return false;
        FPos += n;
        return true;
    }

    // Any value, checked and passed over.
    void skipValue();

    // onKey(const Span& key) reads each member's value.
    template <class F> void object(F onKey)
    {
        object([this] { return string(); }, onKey);
    }
    // The keys read by readKey() where a reader can match them faster than as texts; onValue gets
    // what it returns.
    template <class ReadKey, class F> void object(ReadKey readKey, F onValue)
    {
        container('{', '}', [&] {
            const auto key = readKey();
            expect(':');
            onValue(key);
        });
    }
    template <class F> void array(F onItem) { container('[', ']', onItem); }

    QString text(const Span& s) const
    {
        if (!s.escaped) return utf8(s.s, s.n);
        const QByteArray bytes = unescape(s);
        return utf8(bytes.constData(), bytes.size());
    }
    // QString::fromUtf8 drops a leading U+FEFF as a byte order mark; in a text it is a character.
    static QString utf8(const char* s, qsizetype n)
    {
        qsizetype marks = 0;
        while (n - 3 * marks >= 3 && memcmp(s + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
            ++marks;
        if (marks == 0) return QString::fromUtf8(s, n);
        return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(s + 3 * marks, n - 3 * marks);
    }
    QString readText() { return text(string()); }
    // The text's bytes with its escapes resolved; the escapes were checked by string().
    QByteArray unescape(const Span& s) const;

    // An unescaped text that equals `lowerName` without regard to ASCII case.
    static bool is(const Span& key, const char* lowerName)
    {
        if (key.escaped) return false;
        for (int i = 0; i < key.n; ++i) {
            const char c = lowerName[i];
            if (c == 0) return false;
            char x = key.s[i];
            if (x >= 'A' && x <= 'Z') x = char(x + 32);
            if (x != c) return false;
        }
        return lowerName[key.n] == 0;
    }

    // A text that needs no escape: it stands in a document as it is.
    static bool isPlain(const QByteArray& text)
    {
        for (char c : text)
            if (detail::kStringStops.stop[uchar(c)]) return false;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    static constexpr int MaxDepth = 64;

private:
    const char* FBegin;
    const char* FPos;
    const char* FEnd;
    int FDepth = 0;

    static bool isNumberChar(char c)
    {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    void skipBlanks()
    {
        while (FPos < FEnd && (*FPos == ' ' || *FPos == '\n' || *FPos == '\r' || *FPos == '\t'))
            ++FPos;
    }

    [[noreturn]] void expected(char c) const;
    void escape();
    int hex4(const char* at) const;

    // An object or an array: onMember() reads one member, the scanner the commas between them.
    template <class F> void container(char open, char close, F onMember)
    {
        expect(open);
        if (++FDepth > MaxDepth) fail(QStringLiteral("nested too deeply"));
        if (peek() == close) {
            ++FPos;
            --FDepth;
            return;
        }
        for (;;) {
            onMember();
            const char c = peek();
            if (c == ',') {
                ++FPos;
                continue;
            }
            if (c != close) fail(QStringLiteral("',' or '%1' expected").arg(QLatin1Char(close)));
            ++FPos;
            break;
        }
        --FDepth;
    }
};

} // namespace FDJson
