#include "device/ImageCodec.h"

#include "SysUtils.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent>

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    if (image.isNull()) throw Exception(QStringLiteral("The picture is empty and cannot be encoded"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    // JPEG has no alpha: flatten onto white so transparent parts don't turn black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
    }
    if (!writer.write(opaque)) throw Exception(QStringLiteral("JPEG encoding failed: ") + writer.errorString());
    return bytes;
}

TJpegBatch::TJpegBatch(const QList<QImage>& images, int quality) : FCount(int(images.size()))
{
    // Exceptions must not cross threads, so a worker hands its failure back as text.
    FFuture = QtConcurrent::mapped(images, [quality](const QImage& image) {
        Result r;
        try {
            r.Bytes = EncodeJpeg(image, quality);
        } catch (const Exception& e) {
            r.Error = e.Message();
        }
        return r;
    });
}

TJpegBatch::~TJpegBatch()
{
    FFuture.cancel();
    FFuture.waitForFinished();
}

QByteArray TJpegBatch::Take(int index)
{
    if (index < 0 || index >= FCount) throw Exception(QStringLiteral("No picture %1 to encode").arg(index + 1));
    const Result r = FFuture.resultAt(index);
    if (!r.Error.isEmpty()) throw Exception(r.Error);
    return r.Bytes;
}
