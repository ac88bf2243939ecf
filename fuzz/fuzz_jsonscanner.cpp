// Any bytes as one JSON value for the dataset document's scanner. Passed over whole, or walked
// member by member with every text read as the reader reads it, a value is accepted or refused
// alike, with EFDException and nothing else, at an offset inside the input. A text it accepts means
// what Qt's own JSON parser reads in it, and one without escapes is found again where it stands.
#include "SysUtils.h"
#include "data/FDJsonScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

namespace {

using FDJson::Scanner;

[[noreturn]] void fail(const char* what, const QString& a, const QString& b = QString())
{
    std::fprintf(stderr, "%s\n%s\n---\n%s\n", what, qPrintable(a), qPrintable(b));
    std::abort();
}

void checkText(Scanner& scanner, const Scanner::Span& span)
{
    const QString text = scanner.text(span);
    const QByteArray quoted = '"' + QByteArray(span.s, span.n) + '"';
    // Qt's parser drops U+FEFF written as it stands at a text's start, taking it for a byte order mark.
    QJsonParseError error;
    const QJsonDocument qt = QJsonDocument::fromJson('[' + quoted + ']', &error);
    if (error.error == QJsonParseError::NoError && !quoted.contains("\xEF\xBB\xBF") &&
        qt.array().at(0).toString() != text)
        fail("the text reads otherwise than Qt reads it", text, qt.array().at(0).toString());
    if (span.escaped) return;
    const QByteArray plain(span.s, span.n);
    const char* at = scanner.position();
    scanner.seek(span.s - 1);
    if (!Scanner::isPlain(plain) || !scanner.takeString(plain) || scanner.position() != span.s + span.n + 1)
        fail("a text without escapes is not found where it stands", QString::fromUtf8(quoted));
    scanner.seek(at);
}

void walk(Scanner& scanner)
{
    switch (scanner.peek()) {
    case '{':
        scanner.object([&](const Scanner::Span& key) {
            checkText(scanner, key);
            walk(scanner);
        });
        break;
    case '[':
        scanner.array([&] { walk(scanner); });
        break;
    case '"':
        checkText(scanner, scanner.string());
        break;
    default:
        scanner.skipValue();
        break;
    }
}

// The error of scanning the whole input, empty when it is one well-formed value.
template <class F> QString scan(const QByteArray& input, F read)
{
    try {
        Scanner scanner(input);
        read(scanner);
        scanner.expectEnd();
    } catch (const EFDException& e) {
        const QString message = e.Message();
        const qsizetype at = message.lastIndexOf(QLatin1String("(at offset "));
        const qint64 offset = at < 0 ? -1 : message.mid(at + 11).chopped(1).toLongLong();
        if (offset < 0 || offset > input.size()) fail("the error's offset is outside the input", message);
        return message;
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString passed = scan(input, [](Scanner& s) { s.skipValue(); });
    const QString walked = scan(input, walk);
    if (passed != walked) fail("passed over and walked, the value is read otherwise", passed, walked);
    return 0;
}
