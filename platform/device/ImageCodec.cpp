/*
 * Encodes pictures to JPEG with TurboJPEG and reads picture files scaled down while they are
 * decoded. EncodeJpeg first brings a picture into a pixel layout the encoder takes; encodeFile
 * wraps it so that a worker thread returns an error text instead of an exception. TJpegCache
 * starts these encodings ahead, keyed by each picture's cache key. TJpegBatch reuses the cache's
 * futures where the quality matches and starts its own for the rest, and Take hands back the files
 * in any order the caller asks.
 */
#include "device/ImageCodec.h"

#include "PictureHeader.h"
#include "SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSysInfo>
#include <QtConcurrent>

#include <turbojpeg.h>

#include <algorithm>

namespace {

struct Compressor
{
    // A null handle is checked by EncodeJpeg before use.
    tjhandle handle = tjInitCompress();
    ~Compressor()
    {
        if (handle) tjDestroy(handle);
    }
};

struct CompressedFile
{
    // Allocated by tjCompress2 and freed with tjFree when this goes out of scope.
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    ~CompressedFile() { tjFree(bytes); }
};

// The TurboJPEG layout of a picture's pixels, or -1 when it has to be converted first.
int pixelFormatOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32: // 0xffRRGGBB words
        // On a little-endian machine the word 0xffRRGGBB lies in memory as B, G, R, then the
        // unused byte.
        return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    case QImage::Format_RGBX8888:
        return TJPF_RGBX;
    case QImage::Format_RGB888:
        return TJPF_RGB;
    case QImage::Format_BGR888:
        return TJPF_BGR;
    case QImage::Format_Grayscale8:
        return TJPF_GRAY;
    default:
        return -1;
    }
}

// The picture in a layout the encoder takes as it is. JPEG has no alpha: transparent parts are
// flattened onto white rather than turning black; a palette of greys stays one channel.
QImage encodable(const QImage& image)
{
    // Painting onto a white RGB32 picture composites the alpha over white.
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
        return opaque;
    }
    if (pixelFormatOf(image.format()) >= 0) return image;
    const bool palette = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                         image.format() == QImage::Format_MonoLSB;
    // A greyscale palette becomes one channel, and every other format becomes RGB32.
    return image.convertToFormat(palette && image.isGrayscale() ? QImage::Format_Grayscale8
                                                                : QImage::Format_RGB32);
}

} // namespace

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    if (image.isNull()) throw Exception(QStringLiteral("The picture is empty and cannot be encoded"));
    const QImage pixels = encodable(image);
    const int format = pixelFormatOf(pixels.format());
    Compressor compressor;
    if (!compressor.handle)
        throw Exception(QStringLiteral("JPEG encoding failed: ") +
                        QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
    CompressedFile file;
    // The accurate DCT is libjpeg's own default, which the photos have always been made with.
    if (tjCompress2(compressor.handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                    pixels.height(), format, &file.bytes, &file.size,
                    format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420, qBound(0, quality, 100),
                    TJFLAG_ACCURATEDCT) != 0)
        throw Exception(QStringLiteral("JPEG encoding failed: ") +
                        QString::fromLocal8Bit(tjGetErrorStr2(compressor.handle)));
    // Copied out here, before the destructor of file frees the encoder's buffer.
    return QByteArray(reinterpret_cast<const char*>(file.bytes), qsizetype(file.size));
}

QSize FittedSize(const QSize& size, const QSize& maxSize)
{
    // A limit of 0 takes the picture's own side: 4000x3000 into 1000x0 gives w 1000, h 3000, then
    // 1000x750.
    const int w = maxSize.width() > 0 ? maxSize.width() : size.width();
    const int h = maxSize.height() > 0 ? maxSize.height() : size.height();
    if (size.width() <= w && size.height() <= h) return size;
    const QSize fitted = size.scaled(w, h, Qt::KeepAspectRatio);
    // Keeps each side at least 1: 10000x1 fitted into 100x100 scales to 100x0 and becomes 100x1.
    return {qMax(1, fitted.width()), qMax(1, fitted.height())};
}

QImage ReadPicture(const QString& path, const QSize& maxSize)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QObject::tr("Cannot read the picture %1: %2").arg(name, file.errorString()));
    TPictureHeader header = ReadPictureHeader(&file);
    QImageReader reader;
    if (!OpenPictureReader(reader, &file, header))
        throw EFileError(QObject::tr("Cannot read the picture %1: %2").arg(name, header.Refusal));
    reader.setAutoTransform(true); // photos carry their orientation separately
    // The header gives the size as stored; the orientation turns the picture only after decoding, so
    // the decoder is asked for the stored side of the fitted size.
    const QSize stored = header.Size;
    if (stored.isValid() && !stored.isEmpty()) {
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        // Example: stored 4000x3000 with a 90-degree turn is upright 3000x4000; fitted into
        // 1000x1000 that is 750x1000, so the decoder is asked for 1000x750.
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize fitted = FittedSize(upright, maxSize);
        QSize scaled;
        if (fitted != upright) {
            scaled = turned ? fitted.transposed() : fitted;
            reader.setScaledSize(scaled);
        }
        // An empty scaled size means no scaling was asked for.
        if (!PictureFitsBudget(header, reader, scaled))
            throw EFileError(QObject::tr("The picture %1 is too large to load (%2 x %3 pixels)")
                                 .arg(name)
                                 .arg(upright.width())
                                 .arg(upright.height()));
    }
    const QImage image = reader.read();
    if (image.isNull())
        throw EFileError(QObject::tr("Cannot read the picture %1: %2").arg(name, reader.errorString()));
    return image;
}

namespace {
TJpegFile encodeFile(const QImage& image, int quality)
{
    TJpegFile file;
    try {
        file.Bytes = EncodeJpeg(image, quality);
    } catch (const Exception& e) {
        // The encoding error travels as text in the result.
        file.Error = e.Message();
    }
    return file;
}

QFuture<TJpegFile> startEncoding(const QImage& image, int quality)
{
    return QtConcurrent::run(encodeFile, image, quality);
}
} // namespace

TJpegCache::~TJpegCache()
{
    Clear();
}

void TJpegCache::Start(const QImage& image)
{
    // The same pixels already started are not encoded twice; a changed picture has a new key.
    if (image.isNull() || FFiles.contains(image.cacheKey())) return;
    FFiles.insert(image.cacheKey(), startEncoding(image, FQuality));
}

void TJpegCache::Retain(const QList<QImage>& images)
{
    QSet<qint64> kept;
    for (const QImage& image : images)
        if (!image.isNull()) kept.insert(image.cacheKey());
    for (auto it = FFiles.begin(); it != FFiles.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            it->cancel(); // a queued encoding is skipped; one under way just finishes
            it = FFiles.erase(it);
        }
    }
}

QFuture<TJpegFile> TJpegCache::Find(const QImage& image) const
{
    return image.isNull() ? QFuture<TJpegFile>() : FFiles.value(image.cacheKey());
}

TJpegBatch::TJpegBatch(const QList<QImage>& images, int quality, const TJpegCache* ahead) : FQuality(quality)
{
    FFiles.reserve(images.size());
    for (const QImage& image : images) {
        QFuture<TJpegFile> made;
        // A file of another quality is never reused.
        if (ahead && ahead->Quality() == quality) made = ahead->Find(image);
        // A cached future keeps its picture, since the cache may still cancel it before it starts;
        // an own future needs none.
        if (made.isValid())
            FFiles.append({image, made, false});
        else
            FFiles.append({QImage(), startEncoding(image, quality), true});
    }
}

TJpegBatch::~TJpegBatch()
{
    // All are cancelled before any wait, so queued encodings are skipped rather than started while
    // earlier ones are waited on.
    for (Entry& e : FFiles)
        if (e.Own) e.File.cancel();
    for (Entry& e : FFiles)
        if (e.Own) e.File.waitForFinished();
}

bool TJpegBatch::Ready() const
{
    return std::all_of(FFiles.begin(), FFiles.end(), [](const Entry& e) { return e.File.isFinished(); });
}

QByteArray TJpegBatch::Take(int index)
{
    if (index < 0 || index >= FFiles.size())
        throw Exception(QStringLiteral("No picture %1 to encode").arg(index + 1));
    Entry& e = FFiles[index];
    // A future the cache cancelled before it ran finishes without a result.
    e.File.waitForFinished();
    // The cache cancelled it before it started (its picture left the list meanwhile): made here.
    const TJpegFile file = e.File.resultCount() > 0 ? e.File.result() : encodeFile(e.Image, FQuality);
    if (!file.Error.isEmpty()) throw Exception(file.Error);
    return file.Bytes;
}
