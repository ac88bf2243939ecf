// The JSON scanner under the dataset document reader: what each malformed token is reported as and
// where, and what texts stand for once their escapes are resolved.
#include "SysUtils.h"
#include "data/FDJsonScanner.h"

#include <QtTest>

// Data-driven cases for FDJson::Scanner: each malformed row must fail with one exact message and
// byte offset, each well-formed row must pass, and each text row checks the escaped flag and the
// resolved QString.
class TestFdJsonScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void malformedValues_data();
    void malformedValues();
    void wellFormedValues_data();
    void wellFormedValues();
    void texts_data();
    void texts();
};

namespace {

// Scans one whole value; the error's text, or an empty one when the value is well formed.
QString scanError(const QByteArray& json)
{
    try {
        FDJson::Scanner scanner(json);
        scanner.skipValue();
        // Without expectEnd the "second value" row would pass, since skipValue stops after the
        // first [].
        scanner.expectEnd();
    } catch (const EFDException& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

void TestFdJsonScanner::malformedValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("what");
    // Table-driven checks of the shared string and conversion helpers: how JoinAddress joins three
    // parts, when RemoveChar strips anything, and which values VarToIntDef0 and StrToInt accept or
    // reject with EConvertError.
    QTest::addColumn<int>("offset"); // of the byte where the scan stopped
    QTest::newRow("nothing") << QByteArray() << "value expected" << 0;
    QTest::newRow("blanks only") << QByteArray(" \r\n\t") << "value expected" << 4;
    // Text errors show where the scan stopped: at the end for an unterminated text ("abc is 4
    // bytes, offset 4), at the raw control byte itself (offset 2), and at the letter after the
    // backslash for an unknown escape (offset 3).
    QTest::newRow("unterminated text") << QByteArray(R"("abc)") << "unterminated text" << 4;
    QTest::newRow("backslash at the end") << QByteArray(R"("ab\)") << "unterminated text" << 4;
    QTest::newRow("control character") << QByteArray("\"a\x01z\"") << "control character in text" << 2;
    QTest::newRow("raw newline") << QByteArray("\"a\nz\"") << "control character in text" << 2;
    QTest::newRow("unknown escape") << QByteArray(R"("a\qb")") << "bad escape in text" << 3;
    QTest::newRow("not hexadecimal") << QByteArray(R"("\u12G4")") << "bad escape in text" << 3;
    QTest::newRow("short unicode escape") << QByteArray(R"("\u12")") << "bad escape in text" << 3;
    // A surrogate problem is reported just past the first six-byte escape, at 1 for the quote plus
    // 6 = 7; a high surrogate needs a low one straight after it.
    QTest::newRow("low surrogate alone") << QByteArray(R"("\udc00")") << "lone surrogate escape in text" << 7;
    QTest::newRow("high surrogate at the end")
        << QByteArray(R"("\ud83dx")") << "lone surrogate escape in text" << 7;
    QTest::newRow("high surrogate before a letter")
        << QByteArray(R"("\ud83d\u0041")") << "lone surrogate escape in text" << 7;
    // When the escape after a high surrogate is itself malformed, the bad escape wins and is
    // reported at its backslash, 7, not at its digits as in the single-escape rows.
    QTest::newRow("high surrogate before a bad escape")
        << QByteArray(R"("\ud83d\uXYZW")") << "bad escape in text" << 7;
    // Structural errors point at the token that broke the rule: in [1 2] the 2 sits at offset 3,
    // and input that just ends is reported at its length, as [true at 5.
    QTest::newRow("missing comma") << QByteArray("[1 2]") << "',' or ']' expected" << 3;
    QTest::newRow("trailing comma in an array") << QByteArray("[1,]") << "value expected" << 3;
    QTest::newRow("unclosed array") << QByteArray("[true") << "',' or ']' expected" << 5;
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << "':' expected" << 5;
    // After a key, running out of input gets its own message rather than "':' expected".
    QTest::newRow("key at the end") << QByteArray(R"({"a")") << "unexpected end" << 4;
    QTest::newRow("key not a text") << QByteArray("{a:1}") << "text expected" << 1;
    QTest::newRow("trailing comma in an object") << QByteArray(R"({"a":1,})") << "text expected" << 7;
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)") << "',' or '}' expected" << 6;
    // Literals are matched whole and case-sensitively; a failed one is reported where it starts,
    // offset 0 for tru and 1 for Null inside the array.
    QTest::newRow("misspelt literal") << QByteArray("tru") << "value expected" << 0;
    QTest::newRow("literal of another case") << QByteArray("[Null]") << "value expected" << 1;
    // Bad numbers are reported past the characters read for them: 1.2.3 at its end, 5; - at 1; +1
    // at 2.
    QTest::newRow("two points") << QByteArray("1.2.3") << "bad number" << 5;
    QTest::newRow("sign alone") << QByteArray("-") << "bad number" << 1;
    QTest::newRow("plus sign") << QByteArray("+1") << "bad number" << 2;
    QTest::newRow("second value") << QByteArray("[] []") << "text after the document" << 3;
    // The depth limit is 64: with 65 brackets the error comes at offset 65, just past the bracket
    // that went one level too deep.
    QTest::newRow("nested too deeply")
        << QByteArray(65, '[') + QByteArray(65, ']') << "nested too deeply" << 65;
    // Offsets count the bytes as received, byte order mark included.
    QTest::newRow("after a byte order mark") << QByteArray("\xEF\xBB\xBF[1 2]") << "',' or ']' expected" << 6;
}

void TestFdJsonScanner::malformedValues()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, what);
    QFETCH(int, offset);
    QCOMPARE(scanError(json),
             QStringLiteral("Invalid dataset document: %1 (at offset %2)").arg(what).arg(offset));
}

void TestFdJsonScanner::wellFormedValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("nested as deep as allowed") << QByteArray(64, '[') + QByteArray(64, ']');
    // One value of every kind, with blanks around each token, a leading byte order mark and
    // trailing blanks, all of which skipValue and expectEnd must accept.
    QTest::newRow("every kind") << QByteArray("\xEF\xBB\xBF {\"a\" : [ true , false , null , -0.5e+3 , 12 , "
                                              "\"\" , { } , [ ] ] ,\r\n\t\"\" : {}}  ");
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t", "\u0000\uFFFF\ud83d\ude9a"])");
}

void TestFdJsonScanner::wellFormedValues()
{
    QFETCH(QByteArray, json);
    QCOMPARE(scanError(json), QString());
}

void TestFdJsonScanner::texts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // escaped is true in each row that holds a backslash escape and false in each that does not,
    // raw UTF-8 bytes included.
    QTest::addColumn<bool>("escaped");
    QTest::newRow("plain") << QByteArray(R"("Ladders secured")") << "Ladders secured" << false;
    QTest::newRow("UTF-8") << QByteArray("\"Gr\xC3\xBC\xC3\x9F"
                                         "e\"")
                           << QString::fromUtf8("Grüße") << false;
    QTest::newRow("short escapes") << QByteArray(R"("a\"b\\c\/d\b\f\n\r\t")")
                                   << QStringLiteral("a\"b\\c/d\b\f\n\r\t") << true;
    QTest::newRow("unicode escapes") << QByteArray(R"("\u00e9\u20AC")") << QString::fromUtf8("é€") << true;
    QTest::newRow("surrogate pair") << QByteArray(R"("\ud83d\ude9a!")") << QString::fromUtf8("\U0001F69A!")
                                    << true;
    QTest::newRow("upper-case surrogate pair")
        << QByteArray(R"("\uD83D\uDE9A")") << QString::fromUtf8("\U0001F69A") << true;
    // A byte order mark inside a text is content, kept as U+FEFF whether raw or escaped, unlike
    // one before the value.
    QTest::newRow("leading U+FEFF") << QByteArray("\"\xEF\xBB\xBFx\"") << QChar(0xFEFF) + QStringLiteral("x")
                                    << false;
    QTest::newRow("leading U+FEFF escaped")
        << QByteArray(R"("\ufeff\ufeffx")") << QString(2, QChar(0xFEFF)) + QStringLiteral("x") << true;
    QTest::newRow("U+FEFF escaped inside")
        << QByteArray(R"("a\uFEFFb")") << QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b") << true;
    QTest::newRow("escaped nul") << QByteArray(R"("a\u0000b")")
                                 << QString(QStringLiteral("a") + QChar(0) + QLatin1Char('b')) << true;
}

void TestFdJsonScanner::texts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QFETCH(bool, escaped);
    FDJson::Scanner scanner(json);
    // string() reads one text token into a Span; text() turns that span into the decoded QString,
    // and expectEnd then throws, failing the row, if anything follows.
    const FDJson::Scanner::Span s = scanner.string();
    QCOMPARE(s.escaped, escaped);
    QCOMPARE(scanner.text(s), expected);
    scanner.expectEnd();
}

QTEST_GUILESS_MAIN(TestFdJsonScanner)
#include "tst_fdjsonscanner.moc"
