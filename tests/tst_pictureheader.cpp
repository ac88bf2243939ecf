// What a picture's bytes say before a decoder sees them: the kind whatever the name, the size the
// decoder will make (an icon file's from the picture it holds), and what decoding costs, libjpeg's
// whole-picture coefficients of a progressive JPEG included.
#include "EncodedImage.h"
#include "PictureHeader.h"
#include "TestMain.h"

#include <QImageReader>

class TestPictureHeader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindFromTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format"); // empty: refused
        QTest::addColumn<QSize>("size");
        const QSize size(40, 30);
        QTest::newRow("PNG") << EncodedImage(size, Qt::red) << QByteArray("png") << size;
        QTest::newRow("JPEG") << EncodedImage(size, Qt::red, "JPEG") << QByteArray("jpeg") << size;
        // Qt writes no GIF: the smallest one there is, one pixel.
        const QByteArray gif = QByteArray::fromHex(
            "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
        QTest::newRow("GIF") << gif << QByteArray("gif") << QSize(1, 1);
        QTest::newRow("BMP") << EncodedImage(size, Qt::red, "BMP") << QByteArray("bmp") << size;
        QTest::newRow("icon") << EncodedImage(size, Qt::red, "ICO") << QByteArray("ico") << size;
        QTest::newRow("drawing") << SvgDrawing(size) << QByteArray() << QSize();
        QTest::newRow("drawing after an XML declaration")
            << "<?xml version=\"1.0\"?>\n" + SvgDrawing(size) << QByteArray() << QSize();
        QTest::newRow("compressed drawing") << Gzipped(SvgDrawing(size)) << QByteArray() << QSize();
        QTest::newRow("PDF") << QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") << QByteArray() << QSize();
        QTest::newRow("web page") << QByteArray("<html>Tile server down</html>") << QByteArray() << QSize();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QSize();
        QTest::newRow("JPEG cut inside its header")
            << EncodedImage(size, Qt::red, "JPEG").left(60) << QByteArray() << QSize();
        // An icon file's directory says 256 x 256; the picture it holds is what gets decoded.
        const QByteArray held = EncodedImage(QSize(48, 48), Qt::red);
        QTest::newRow("icon file holding a small picture")
            << IconHolding(held) << QByteArray("ico") << QSize(48, 48);
        QTest::newRow("icon file holding a huge picture")
            << IconHolding(WithClaimedSize(held, QSize(5000, 5000))) << QByteArray("ico")
            << QSize(5000, 5000);
    }
    void kindFromTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(buffer.seek(0));
        TPictureHeader header = ReadPictureHeader(&buffer);
        QCOMPARE(buffer.pos(), 0); // left where it was, for the decoder
        QImageReader reader;
        const bool opened = OpenPictureReader(reader, &buffer, header);
        QCOMPARE(header.Format, format);
        QCOMPARE(opened, !format.isEmpty());
        QCOMPARE(header.Refusal.isEmpty(), opened);
        if (!opened) return;
        QCOMPARE(header.Size, size);
        QCOMPARE(reader.format(), format);
        QVERIFY(!reader.autoDetectImageFormat());
    }

    // libjpeg keeps the coefficients of a picture in several scans whole, 128 bytes a block, at any
    // output size: the measured growth of decoding such a file is that and little more.
    void decodingCostsWhatTheDecoderKeeps_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("coefficients");
        QTest::addColumn<bool>("fits"); // at the size a photo is used, 1024 on the long side
        QTest::newRow("progressive grey 30000 x 30000")
            << WithClaimedSize(ProgressiveJpeg(QSize(16, 16), true), QSize(30000, 30000))
            << qint64(1800000000) << false;
        // Colour comes as 4:2:0: the two colour components at half the size each way.
        QTest::newRow("progressive colour 16000 x 16000")
            << WithClaimedSize(ProgressiveJpeg(QSize(16, 16)), QSize(16000, 16000)) << qint64(768000000)
            << false;
        QTest::newRow("progressive colour 4000 x 3000")
            << WithClaimedSize(ProgressiveJpeg(QSize(16, 16)), QSize(4000, 3000)) << qint64(36096000) << true;
        // One scan: decoded an eighth at a time, whatever its size.
        QTest::newRow("baseline colour 30000 x 30000")
            << WithClaimedSize(EncodedImage(QSize(16, 16), Qt::red, "JPEG"), QSize(30000, 30000)) << qint64(0)
            << true;
        QTest::newRow("baseline colour 65000 x 65000")
            << WithClaimedSize(EncodedImage(QSize(16, 16), Qt::red, "JPEG"), QSize(65000, 65000)) << qint64(0)
            << false;
    }
    void decodingCostsWhatTheDecoderKeeps()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, coefficients);
        QFETCH(bool, fits);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        TPictureHeader header = ReadPictureHeader(&buffer);
        QCOMPARE(header.CoefficientBytes, coefficients);
        QImageReader reader;
        QVERIFY(OpenPictureReader(reader, &buffer, header));
        const QSize scaled = header.Size.scaled(1024, 1024, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled);
        QCOMPARE(PictureFitsBudget(header, reader, scaled), fits);
    }

    void pickerOffersRasterPicturesOnly()
    {
        const QStringList patterns = RasterPicturePatterns();
        for (const char* taken : {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.bmp"})
            QVERIFY2(patterns.contains(QLatin1String(taken)), taken);
        for (const QString& pattern : patterns)
            QVERIFY2(!pattern.contains(QLatin1String("svg")) && !pattern.contains(QLatin1String("pdf")),
                     qPrintable(pattern));
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestPictureHeader)
#include "tst_pictureheader.moc"
