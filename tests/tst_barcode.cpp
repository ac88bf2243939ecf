// Barcodes: the still-image reader on codes drawn here (Code 128 and EAN-13 are simple to draw by
// hand) in the picture formats a camera or a file gives, the reader component on codes from a real
// encoder, and the scanner popup's ways in.
#include "EncodedBarcodes.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "device/BarcodeReader.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>

namespace {

// Code 128 symbol characters 0..106 as modules, 1 bar and 0 space.
const char* const kCode128[107] = {
    "11011001100", "11001101100",  "11001100110", "10010011000", "10010001100", "10001001100", "10011001000",
    "10011000100", "10001100100",  "11001001000", "11001000100", "11000100100", "10110011100", "10011011100",
    "10011001110", "10111001100",  "10011101100", "10011100110", "11001110010", "11001011100", "11001001110",
    "11011100100", "11001110100",  "11101101110", "11101001100", "11100101100", "11100100110", "11101100100",
    "11100110100", "11100110010",  "11011011000", "11011000110", "11000110110", "10100011000", "10001011000",
    "10001000110", "10110001000",  "10001101000", "10001100010", "11010001000", "11000101000", "11000100010",
    "10110111000", "10110001110",  "10001101110", "10111011000", "10111000110", "10001110110", "11101110110",
    "11010001110", "11000101110",  "11011101000", "11011100010", "11011101110", "11101011000", "11101000110",
    "11100010110", "11101101000",  "11101100010", "11100011010", "11101111010", "11001000010", "11110001010",
    "10100110000", "10100001100",  "10010110000", "10010000110", "10000101100", "10000100110", "10110010000",
    "10110000100", "10011010000",  "10011000010", "10000110100", "10000110010", "11000010010", "11001010000",
    "11110111010", "11000010100",  "10001111010", "10100111100", "10010111100", "10010011110", "10111100100",
    "10011110100", "10011110010",  "11110100100", "11110010100", "11110010010", "11011011110", "11011110110",
    "11110110110", "10101111000",  "10100011110", "10001011110", "10111101000", "10111100010", "11110101000",
    "11110100010", "10111011110",  "10111101110", "11101011110", "11110101110", "11010000100", "11010010000",
    "11010011100", "1100011101011"};

// Code set B: printable ASCII.
QByteArray code128(const QByteArray& text)
{
    // Set B starts with symbol 104 and ends with 106. The check symbol is 104 plus each
    // character's value times its 1-based position, modulo 103. For "AB", with values 33 and 34,
    // that is 104 + 33 + 68 = 205, and 205 % 103 = 102.
    const int startB = 104, stop = 106;
    QByteArray modules = kCode128[startB];
    int sum = startB;
    for (int i = 0; i < text.size(); ++i) {
        // In set B a character's value is its ASCII code less 32, so a space is 0 and 'S' is 51.
        const int value = text[i] - 32;
        modules += kCode128[value];
        sum += value * (i + 1);
    }
    // Every symbol but the stop has 11 modules and the stop has 13, so n characters give 11·(n +
    // 2) + 13 modules. For a six-character text such as "S-4711" that is 101.
    return modules + kCode128[sum % 103] + kCode128[stop];
}

// Twelve digits in; the modules of the thirteen-digit code (check digit added) out.
QByteArray ean13(const QByteArray& digits, QByteArray* fullText)
{
    static const char* const left[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                         "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLG", "LGGGGL", "LGLGLG", "LGLGGL"};
    // Weights run 1, 3, 1, 3 from the first digit. For "400638133393" the weighted sum is 89, so
    // the check digit is (10 - 9) % 10 = 1. A sum ending in 0 gives 0 through the outer % 10.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // `digits` must hold at least twelve digit characters, since indexes 0 to 11 are read without
    // a check.
    const QByteArray all = digits + QByteArray::number((10 - sum % 10) % 10);
    *fullText = all;
    // A right-hand digit inverts every module of its left pattern, and a G digit is that inversion
    // reversed.
    const auto rightCode = [&](int d) {
        QByteArray r = left[d];
        for (char& c : r)
            c = c == '0' ? '1' : '0';
        return r;
    };
    // Two outer guards of 3 modules, a middle guard of 5 and twelve digits of 7 make 95 modules.
    QByteArray modules = "101";
    // Only digits 1 to 6 are drawn in the left half. Digit 0 is never drawn: it only selects the
    // parity row, so "012345678901" uses row 0.
    for (int i = 1; i <= 6; ++i) {
        const int d = all[i] - '0';
        if (parity[all[0] - '0'][i - 1] == 'L') {
            modules += left[d];
        } else {
            QByteArray g = rightCode(d);
            std::reverse(g.begin(), g.end());
            modules += g;
        }
    }
    modules += "01010";
    // The right half always uses the inverted patterns, whatever the leading digit.
    for (int i = 7; i <= 12; ++i)
        modules += rightCode(all[i] - '0');
    return modules + "101";
}

// Bars drawn into a picture of the given format, with ten modules of quiet zone on either side and
// `top` blank rows above.
QImage draw(const QByteArray& modules, int moduleWidth, QImage::Format format, bool transparentPaper = false,
            int top = 8)
{
    // Ten quiet modules on each side, so code128("S-4711") at module width 2 is (101 + 20)·2 = 242
    // pixels wide. The bars fill 64 rows from `top`, and 8 blank rows stay below.
    const int width = (int(modules.size()) + 20) * moduleWidth;
    // Bars are painted in a 32-bit image, so a narrow target such as Mono or Indexed8 only comes
    // from the final conversion.
    QImage image(width, top + 72, transparentPaper ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // With transparent paper the bars sit on pixels whose alpha is zero, not on white.
    image.fill(transparentPaper ? Qt::transparent : Qt::white);
    QPainter p(&image);
    for (int i = 0; i < modules.size(); ++i)
        if (modules[i] == '1') p.fillRect((10 + i) * moduleWidth, top, moduleWidth, 64, Qt::black);
    p.end();
    return image.convertToFormat(format);
}

QImage stacked(const QImage& top, const QImage& bottom)
{
    // As wide as the wider picture and as tall as both together; the white fill is paper beside
    // the narrower one.
    QImage both(std::max(top.width(), bottom.width()), top.height() + bottom.height(), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, top);
    p.drawImage(0, top.height(), bottom);
    return both;
}

} // namespace

class TestBarcode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Registered so that QSignalSpy can hold TBarcodeCode arguments and value<TBarcodeCode>() can
    // read them back.
    void initTestCase() { qRegisterMetaType<TBarcodeCode>(); }

    void readsDrawnCodes_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QByteArray full;
        const QByteArray so = code128("S-4711");
        QTest::newRow("Code 128, colour") << draw(so, 2, QImage::Format_RGB32) << "CODE-128"
                                          << "S-4711";
        // Rows padded to 32 bits: a reader that ignores the padding shifts every row a little more,
        // and below the blank top rows no row is whole any more.
        const QImage odd = draw(code128("TG0042"), 3, QImage::Format_Grayscale8, false, 60);
        // 101 modules at width 3 make 363 pixels, but Grayscale8 rows are padded to a multiple of
        // four bytes, 364, so the row stride differs from the width.
        QVERIFY(odd.bytesPerLine() != odd.width());
        QTest::newRow("Code 128, grey, padded rows") << odd << "CODE-128"
                                                     << "TG0042";
        QTest::newRow("Code 128, punctuation and lower case")
            << draw(code128("P-5521 ab/x~{}"), 2, QImage::Format_RGB888) << "CODE-128"
            << "P-5521 ab/x~{}";
        QTest::newRow("Code 128, palette") << draw(so, 2, QImage::Format_Indexed8) << "CODE-128"
                                           << "S-4711";
        QTest::newRow("Code 128, bars on see-through paper")
            << draw(so, 2, QImage::Format_ARGB32, true) << "CODE-128"
            << "S-4711";
        // 95 modules at width 3 make 345 pixels, packed eight to a byte in the one-bit format.
        const QImage ean = draw(ean13("400638133393", &full), 3, QImage::Format_Mono);
        QTest::newRow("EAN-13, one bit per pixel") << ean << "EAN-13" << QString::fromLatin1(full);
        const QImage upc = draw(ean13("012345678901", &full), 2, QImage::Format_RGB32);
        QTest::newRow("EAN-13 with a leading zero") << upc << "EAN-13" << QString::fromLatin1(full);
    }
    void readsDrawnCodes()
    {
        QFETCH(QImage, picture);
        QFETCH(QString, type);
        QFETCH(QString, text);
        // Each drawn picture must give exactly one symbol, with both its type name and its text
        // right.
        TOBR reader;
        const QList<TOBRSymbol> symbols = reader.Scan(picture);
        QCOMPARE(symbols.size(), 1);
        QCOMPARE(symbols.first().TypeName, type);
        QCOMPARE(symbols.first().Data, text);
    }

    void readsEveryCodeInAPicture()
    {
        QByteArray full;
        const QImage picture = stacked(draw(code128("S-1001"), 2, QImage::Format_RGB32),
                                       draw(ean13("590123412345", &full), 2, QImage::Format_RGB32));
        TOBR reader;
        QStringList found;
        for (const TOBRSymbol& s : reader.Scan(picture))
            found << s.TypeName + QLatin1Char(':') + s.Data;
        // Sorted, because this test does not pin the order in which the reader lists symbols.
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("CODE-128:S-1001"), QStringLiteral("EAN-13:") + full}));
        // The reader keeps no memory of earlier pictures.
        QCOMPARE(reader.Scan(picture).size(), 2);
    }

    void noCodeGivesNothing_data()
    {
        QTest::addColumn<QImage>("picture");
        QImage white(300, 100, QImage::Format_RGB32);
        white.fill(Qt::white);
        QImage gradient(300, 100, QImage::Format_RGB32);
        for (int x = 0; x < gradient.width(); ++x)
            for (int y = 0; y < gradient.height(); ++y)
                gradient.setPixel(x, y, qRgb(x % 256, y * 2, 128));
        QImage tiny(1, 1, QImage::Format_RGB32);
        tiny.fill(Qt::black);
        QTest::newRow("null") << QImage();
        QTest::newRow("blank") << white;
        QTest::newRow("gradient") << gradient;
        QTest::newRow("one pixel") << tiny;
        // Keeps 110 of the 242 pixels: 20 of quiet zone and 45 of the 101 modules, so no whole
        // symbol is left.
        QTest::newRow("half a code") << draw(code128("S-4711"), 2, QImage::Format_RGB32).copy(0, 0, 110, 80);
    }
    void noCodeGivesNothing()
    {
        QFETCH(QImage, picture);
        TOBR reader;
        // Every such picture gives an empty list rather than an exception.
        QVERIFY(reader.Scan(picture).isEmpty());
    }

    void componentReadsEncodedCodes_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QByteArray full;
        // Pictures from EncodedBarcode, so symbologies that are not drawn here, such as QR, are
        // covered too.
        QTest::newRow("QR") << EncodedBarcode(TestSymbology::QR, "P-9001") << "QR-Code"
                            << "P-9001";
        QTest::newRow("QR, UTF-8 text") << EncodedBarcode(TestSymbology::QR, "Bäckerei Ø-12 €") << "QR-Code"
                                        << "Bäckerei Ø-12 €";
        QTest::newRow("Code 128") << EncodedBarcode(TestSymbology::Code128, "S-10452") << "CODE-128"
                                  << "S-10452";
        const QImage ean = EncodedBarcode(TestSymbology::EAN13, "400638133393", 3, &full);
        QTest::newRow("EAN-13") << ean << "EAN-13" << QString::fromLatin1(full);
        // A photo is mostly not code: the code small in a large picture, width not a multiple of four.
        QTest::newRow("QR in a large photo")
            << StackedPictures({EncodedBarcode(TestSymbology::QR, "TG21045", 2)}, QSize(1023, 767))
            << "QR-Code"
            << "TG21045";
    }
    void componentReadsEncodedCodes()
    {
        QFETCH(QImage, picture);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QVERIFY(!picture.isNull());
        TFObr reader;
        QSignalSpy detected(&reader, &TFObr::OnBarcodeDetected);
        QVERIFY(!reader.Active());
        // The component starts switched off and is switched on before the picture is set and
        // scanned.
        reader.SetActive(true);
        reader.SetPicture(picture);
        reader.Scan();
        QCOMPARE(reader.BarcodeCount(), 1);
        QCOMPARE(reader.GetBarcode(0).TypeName, type);
        QCOMPARE(reader.GetBarcode(0).Data, text);
        // One scan that finds a code emits the detection signal once.
        QCOMPARE(detected.count(), 1);
    }

    void componentListsEveryCodeAndForgetsTheLastPicture()
    {
        TFObr reader;
        QSignalSpy detected(&reader, &TFObr::OnBarcodeDetected);
        reader.SetActive(true);
        const QImage two = StackedPictures(
            {EncodedBarcode(TestSymbology::QR, "S-10452"), EncodedBarcode(TestSymbology::Code128, "F-501")});
        reader.SetPicture(two);
        reader.Scan();
        QStringList found;
        for (int i = 0; i < reader.BarcodeCount(); ++i)
            found << reader.GetBarcode(i).Data;
        // The component keeps zbar's order.
        QStringList zbarOrder;
        TOBR direct;
        for (const TOBRSymbol& s : direct.Scan(two))
            zbarOrder << s.Data;
        // The component lists codes in the same order as TOBR scanning the same picture directly.
        QCOMPARE(found, zbarOrder);
        QCOMPARE(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"S-10452", "F-501"}));

        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        reader.SetPicture(blank);
        reader.Scan();
        QCOMPARE(reader.BarcodeCount(), 0);
        // The blank scan empties the list but emits nothing: the count stays at the first scan's
        // one.
        QCOMPARE(detected.count(), 1);
    }

    void componentMisuseRaises()
    {
        TFObr reader;
        reader.SetPicture(EncodedBarcode(TestSymbology::QR, "S-1"));
        // Scan() raises while the component is off, and ScanInBackground() reports the refusal as
        // false.
        QVERIFY_THROWS_EXCEPTION(Exception, reader.Scan()); // off
        QVERIFY(!reader.ScanInBackground());
        reader.SetActive(true);
        reader.Scan();
        QCOMPARE(reader.BarcodeCount(), 1);
        // With one code held, index 1 and index -1 both raise.
        QVERIFY_THROWS_EXCEPTION(Exception, reader.GetBarcode(1));
        QVERIFY_THROWS_EXCEPTION(Exception, reader.GetBarcode(-1));
    }

    void componentScansInTheBackgroundOneAtATime()
    {
        TFObr reader;
        QSignalSpy detected(&reader, &TFObr::OnBarcodeDetected);
        reader.SetActive(true);
        reader.SetPicture(EncodedBarcode(TestSymbology::QR, "W-3001"));
        QVERIFY(reader.ScanInBackground());
        QVERIFY(reader.Scanning());
        // A second background scan is refused while the first is still running.
        QVERIFY(!reader.ScanInBackground()); // one in flight already
        QTRY_COMPARE(detected.count(), 1);
        QVERIFY(!reader.Scanning());
        QCOMPARE(reader.BarcodeCount(), 1);
        QCOMPARE(reader.GetBarcode(0).Data, QStringLiteral("W-3001"));

        // Switched off while a scan runs: its results are dropped.
        reader.SetPicture(EncodedBarcode(TestSymbology::QR, "W-3002"));
        QVERIFY(reader.ScanInBackground());
        // Switching off mid-scan ends Scanning() without a signal, and the earlier result stays
        // readable.
        reader.SetActive(false);
        QTRY_VERIFY(!reader.Scanning());
        QCOMPARE(detected.count(), 1);
        QCOMPARE(reader.GetBarcode(0).Data, QStringLiteral("W-3001"));

        // Deleting the component while a scan runs leaves the scan to finish on its own.
        auto* doomed = new TFObr;
        doomed->SetActive(true);
        doomed->SetPicture(EncodedBarcode(TestSymbology::QR, "W-3003"));
        QVERIFY(doomed->ScanInBackground());
        delete doomed;
        // Keeps the event loop and process running for 200 ms while the orphaned scan finishes.
        QTest::qWait(200);
    }

    void popupTakesTypedTextOnce()
    {
        TTMSFMXNativeBarCodeScannerPopup popup;
        QSignalSpy captured(&popup, &TTMSFMXNativeBarCodeScannerPopup::OnCaptureCode);
        // A hidden popup refuses text.
        QVERIFY(!popup.CaptureText(QStringLiteral("S-1"))); // not showing: nothing to take
        popup.Show(false);
        QVERIFY(popup.isVisible());
        // Text of only spaces is refused, and the popup stays open.
        QVERIFY(!popup.CaptureText(QStringLiteral("   ")));
        QVERIFY(popup.isVisible());
        QCOMPARE(captured.count(), 0);

        // Surrounding spaces are trimmed, and accepting a code hides the popup.
        QVERIFY(popup.CaptureText(QStringLiteral("  S-4711 ")));
        QVERIFY(!popup.isVisible());
        // Now hidden, the popup refuses the next text, so only one signal arrives.
        QVERIFY(!popup.CaptureText(QStringLiteral("S-4712")));
        QCOMPARE(captured.count(), 1);
        const auto code = captured.first().first().value<TBarcodeCode>();
        QCOMPARE(code.Code, QStringLiteral("S-4711"));
        // Typed text is reported with the type "Text", not a symbology name.
        QCOMPARE(code.CodeType, QStringLiteral("Text"));

        // Shown again, it takes the next code; typing and OK is the same way in.
        popup.Show(false);
        // Opening the popup again clears the code field.
        QVERIFY(popup.findChild<QLineEdit*>(QStringLiteral("edCode"))->text().isEmpty());
        QTest::keyClicks(popup.findChild<QLineEdit*>(QStringLiteral("edCode")), QStringLiteral("TG0042"));
        QTest::mouseClick(popup.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        // Typing into the field and pressing OK emits a second signal with the typed code.
        QCOMPARE(captured.count(), 2);
        QCOMPARE(captured.last().first().value<TBarcodeCode>().Code, QStringLiteral("TG0042"));
    }

    void popupReadsAPicture()
    {
        TTMSFMXNativeBarCodeScannerPopup popup;
        QSignalSpy captured(&popup, &TTMSFMXNativeBarCodeScannerPopup::OnCaptureCode);
        popup.Show(false);
        QImage blank(200, 100, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // A picture with no code is refused, and the popup stays open with a status message.
        QVERIFY(!popup.CaptureFromImage(blank));
        QVERIFY(popup.isVisible());
        QVERIFY(!popup.findChild<QLabel*>(QStringLiteral("lbStatus"))->text().isEmpty());

        // A readable picture is taken, the popup hides, and the type is the symbology's name.
        QVERIFY(popup.CaptureFromImage(draw(code128("W-778"), 2, QImage::Format_RGB32)));
        QVERIFY(!popup.isVisible());
        QCOMPARE(captured.count(), 1);
        const auto code = captured.first().first().value<TBarcodeCode>();
        QCOMPARE(code.Code, QStringLiteral("W-778"));
        QCOMPARE(code.CodeType, QStringLiteral("CODE-128"));
    }

    void popupWithoutCameraSaysSo()
    {
        TTMSFMXNativeBarCodeScannerPopup popup;
        popup.Show(false);
        // With a working camera the view shows the camera rather than a message, so the test
        // cannot check one.
        if (popup.CameraActive()) QSKIP("this machine has a working camera");
        QVERIFY(popup.findChild<QLabel*>(QStringLiteral("lbCameraView"))
                    ->text()
                    .contains(QStringLiteral("camera")));
        popup.Hide();
    }

    void errorInCaptureHandlerIsShown()
    {
        TTMSFMXNativeBarCodeScannerPopup popup;
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        // The handler raises inside the signal; CaptureText still returns true, and the
        // exception's text is shown once as a message box.
        connect(&popup, &TTMSFMXNativeBarCodeScannerPopup::OnCaptureCode, this,
                [](const TBarcodeCode&) { throw Exception(QStringLiteral("** Invalid Data: x")); });
        popup.Show(false);
        QVERIFY(popup.CaptureText(QStringLiteral("x")));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("** Invalid Data: x"));
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestBarcode)
#include "tst_barcode.moc"
