// Encoding photos for a send: each picture format comes out at the quality, chroma subsampling and
// size that Qt's own writer gave the photos, and on worker threads the files come back in list order,
// each the same as encoding it alone, a picture that cannot be encoded failing at its own place. Files
// made ahead belong to the very picture they were made from, and a send takes them as they are.
#include "CameraJpegs.h"
#include "SysUtils.h"
#include "device/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

namespace {
QImage picture(int width, QColor color)
{
    QImage image(width, 48, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A photo-like picture: a gradient, a few sharp shapes and sensor grain.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator grain(5);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(grain.bounded(16u)) - 8;
            line[x] = qRgb(qBound(0, 60 + x * 150 / size.width() + n, 255),
                           qBound(0, 90 + y * 120 / size.height() + n, 255),
                           qBound(0, 160 - x * 80 / size.width() + n, 255));
        }
    }
    QPainter p(&image);
    p.fillRect(size.width() / 5, size.height() / 4, size.width() / 3, size.height() / 6,
               QColor(240, 200, 20));
    p.fillRect(size.width() / 2, size.height() / 2, size.width() / 8, size.height() / 3, Qt::black);
    return image;
}

// What a photo was sent as until now: Qt's JPEG writer, after transparent parts were put on white.
QByteArray referenceJpeg(const QImage& image, int quality)
{
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    return writer.write(opaque) ? bytes : QByteArray();
}

// The largest difference of any channel between two decoded pictures of one size, and the mean.
QPair<int, double> difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                largest = qMax(largest, qAbs(d));
                sum += qAbs(d);
            }
        }
    return {largest, double(sum) / (3.0 * x.width() * x.height())};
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
    void sameQualityAsBefore_data()
    {
        QTest::addColumn<QImage>("image");
        const QImage camera = photo(QSize(1024, 768));
        QTest::newRow("RGB32, as photos are decoded") << camera;
        QTest::newRow("odd size") << photo(QSize(1001, 749));
        QTest::newRow("RGB888") << camera.convertToFormat(QImage::Format_RGB888);
        QTest::newRow("RGBX8888") << camera.convertToFormat(QImage::Format_RGBX8888);
        QTest::newRow("RGB16, converted first") << camera.convertToFormat(QImage::Format_RGB16);
        QTest::newRow("grey stays one channel") << camera.convertToFormat(QImage::Format_Grayscale8);
        QTest::newRow("grey palette")
            << camera.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8);
        QImage seeThrough = camera.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                seeThrough.setPixel(x, y, qRgba(0, 0, 0, 0));
        QTest::newRow("transparent parts go white") << seeThrough;
        QTest::newRow("premultiplied alpha")
            << seeThrough.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    void sameQualityAsBefore()
    {
        QFETCH(QImage, image);
        const QByteArray jpeg = EncodeJpeg(image, 50);
        const QByteArray before = referenceJpeg(image, 50);
        QVERIFY(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"));
        QCOMPARE(sizeOf(jpeg), image.size());
        QCOMPARE(CameraJpegs::QualityOf(jpeg), CameraJpegs::QualityOf(before));
        const QImage decoded = QImage::fromData(jpeg, "JPG"), reference = QImage::fromData(before, "JPG");
        QCOMPARE(decoded.format(), reference.format()); // grey stays grey, colour stays colour
        const auto [largest, mean] = difference(decoded, reference);
        QVERIFY2(largest <= 4 && mean < 0.1,
                 qPrintable(QStringLiteral("largest %1, mean %2").arg(largest).arg(mean)));
    }

    void qualityFollowsTheSetting()
    {
        const QImage image = photo(QSize(320, 240));
        QVERIFY(EncodeJpeg(image, 90).size() > EncodeJpeg(image, 50).size());
        QCOMPARE(CameraJpegs::QualityOf(EncodeJpeg(image, 90)),
                 CameraJpegs::QualityOf(referenceJpeg(image, 90)));
    }

    void batchKeepsListOrder()
    {
        // More pictures than cores, each told apart by its width.
        QList<QImage> images;
        for (int i = 0; i < 40; ++i)
            images << picture(16 + i, QColor::fromHsv(i * 9, 200, 200));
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

    void cacheKeepsFilesForTheirPictures()
    {
        TJpegCache cache(50);
        const QImage a = photo(QSize(64, 48)), b = picture(40, Qt::blue);
        cache.Start(a);
        cache.Start(a);
        cache.Start(QImage(a)); // the same picture, shared
        cache.Start(b);
        cache.Start(QImage());
        QCOMPARE(cache.Count(), 2);
        QCOMPARE(cache.Find(a).result().Bytes, EncodeJpeg(a, 50));
        QCOMPARE(cache.Find(b).result().Bytes, EncodeJpeg(b, 50));
        // A picture changed after its file was made finds no file; the original keeps its own.
        QImage changed = a;
        changed.setPixel(3, 3, qRgb(255, 0, 255));
        QVERIFY(!cache.Find(changed).isValid());
        QCOMPARE(cache.Find(a).result().Bytes, EncodeJpeg(a, 50));
        cache.Retain({b, changed});
        QVERIFY(!cache.Find(a).isValid());
        QCOMPARE(cache.Count(), 1);
        cache.Clear();
        QCOMPARE(cache.Count(), 0);
        QVERIFY(!cache.Find(b).isValid());
    }

    void batchTakesFilesMadeAhead()
    {
        QList<QImage> images;
        for (int i = 0; i < 6; ++i)
            images << picture(20 + i, QColor::fromHsv(i * 50, 200, 200));
        TJpegCache cache(50);
        for (int i = 0; i < 4; ++i)
            cache.Start(images.at(i));
        TJpegBatch batch(images, 50, &cache);
        for (int i = 0; i < images.size(); ++i) {
            const QByteArray jpeg = batch.Take(i);
            QCOMPARE(jpeg, EncodeJpeg(images.at(i), 50));
            // The very file made ahead, not a second encoding of the picture.
            if (i < 4) QCOMPARE(jpeg.constData(), cache.Find(images.at(i)).result().Bytes.constData());
        }
        QVERIFY(batch.Ready());
        // Files made at another quality are no use.
        TJpegBatch finer(images, 90, &cache);
        QCOMPARE(finer.Take(0), EncodeJpeg(images.at(0), 90));
    }

    void droppedBeforeItsEncodingStarted()
    {
        // Every worker busy, so the cache's encodings wait in the queue.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        QSemaphore started, hold;
        auto release = qScopeGuard([&] { hold.release(workers); });
        for (int i = 0; i < workers; ++i)
            pool->start([&] {
                started.release();
                hold.acquire();
            });
        QVERIFY(started.tryAcquire(workers, 5000));
        QList<QImage> images;
        for (int i = 0; i < 3; ++i)
            images << picture(30 + i, QColor::fromHsv(i * 90, 200, 200));
        TJpegCache cache(50);
        for (const QImage& image : images)
            cache.Start(image);
        TJpegBatch batch(images, 50, &cache);
        QVERIFY(!batch.Ready());
        QList<QFuture<TJpegFile>> queued;
        for (const QImage& image : images)
            queued << cache.Find(image);
        cache.Clear(); // the photos left the list
        release.dismiss();
        hold.release(workers);
        QVERIFY(pool->waitForDone(10000));
        for (const QFuture<TJpegFile>& f : queued) {
            QVERIFY(f.isCanceled());
            QCOMPARE(f.resultCount(), 0); // never encoded
        }
        // A batch that took them before they were dropped still gets every file.
        for (int i = 0; i < images.size(); ++i)
            QCOMPARE(batch.Take(i), EncodeJpeg(images.at(i), 50));
    }

    void droppedBeforeTaken()
    {
        // A send that stops at its first row leaves the rest of the batch behind; that must not hang
        // or touch freed pictures.
        QList<QImage> images;
        for (int i = 0; i < 64; ++i)
            images << picture(800, Qt::darkGreen);
        {
            TJpegBatch batch(images, 50);
            images.clear();
        }
        QVERIFY(images.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImageCodec)
#include "tst_imagecodec.moc"
