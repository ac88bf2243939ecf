// Encoding photos for a send on worker threads: the files come back in list order, each the same as
// encoding it alone, and a picture that cannot be encoded fails at its own place in the list.
#include "SysUtils.h"
#include "device/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

namespace {
QImage picture(int width, QColor color)
{
    QImage image(width, 48, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QSize sizeOf(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpg").size();
}
} // namespace

class TestImageCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchKeepsListOrder()
    {
        // More pictures than cores, each told apart by its width.
        QList<QImage> images;
        for (int i = 0; i < 40; ++i) images << picture(16 + i, QColor::fromHsv(i * 9, 200, 200));
        TJpegBatch batch(images, 50);
        QCOMPARE(batch.Count(), 40);
        for (int i = 0; i < 40; ++i) {
            const QByteArray jpeg = batch.Take(i);
            QCOMPARE(sizeOf(jpeg), QSize(16 + i, 48));
            QCOMPARE(jpeg, EncodeJpeg(images.at(i), 50));
        }
    }

    void failureStaysWithItsPicture()
    {
        TJpegBatch batch({picture(20, Qt::red), QImage(), picture(30, Qt::blue)}, 50);
        QCOMPARE(sizeOf(batch.Take(0)), QSize(20, 48));
        try {
            batch.Take(1);
            QFAIL("an empty picture was encoded");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("The picture is empty and cannot be encoded"));
        }
        QCOMPARE(sizeOf(batch.Take(2)), QSize(30, 48));
        QVERIFY_THROWS_EXCEPTION(Exception, batch.Take(3));
    }

    void droppedBeforeTaken()
    {
        // A send that stops at its first row leaves the rest of the batch behind; that must not hang
        // or touch freed pictures.
        QList<QImage> images;
        for (int i = 0; i < 64; ++i) images << picture(800, Qt::darkGreen);
        {
            TJpegBatch batch(images, 50);
            images.clear();
        }
        QVERIFY(images.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImageCodec)
#include "tst_imagecodec.moc"
