#include "device/ImageCodec.h"

#include "SysUtils.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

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
