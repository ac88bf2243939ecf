#pragma once
#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The bytes of a whole JPEG file of the image at the given quality (0-100), 4:2:0 in colour and one
// channel for a grey picture; raises Exception when the image cannot be encoded.
QByteArray EncodeJpeg(const QImage& image, int quality);

// The size a picture of the given size takes to fit maxSize with its proportions kept, never
// enlarged; a limit of 0 or less leaves that side free.
QSize FittedSize(const QSize& size, const QSize& maxSize);

// Reads a picture file straight at the size it will be used: fitted to maxSize as FittedSize says,
// upright as the photo's own orientation tag asks. A JPEG decodes at a fraction of its size that
// still covers the result, so even a 200-megapixel photo needs little more memory than what it
// becomes. Raises EFileError naming the file when it is not a picture it can read, or when it is too
// large to decode even so.
QImage ReadPicture(const QString& path, const QSize& maxSize);

// Encodes a list of pictures on worker threads, at most one a core, while the caller takes the files
// in list order. A failure is raised by Take for that picture, as EncodeJpeg would raise it.
class TJpegBatch
{
public:
    TJpegBatch(const QList<QImage>& images, int quality);
    // Drops the pictures not yet started and waits for those under way.
    ~TJpegBatch();
    TJpegBatch(const TJpegBatch&) = delete;
    TJpegBatch& operator=(const TJpegBatch&) = delete;

    int Count() const { return FCount; }
    // Waits for picture index (0-based) to be encoded and returns its file.
    QByteArray Take(int index);

    struct Result
    {
        QByteArray Bytes;
        QString Error;
    };

private:
    int FCount;
    QFuture<Result> FFuture;
};
