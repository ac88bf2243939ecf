#pragma once
#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>

// The bytes of a whole JPEG file of the image at the given quality (0-100); raises Exception when the
// image cannot be encoded.
QByteArray EncodeJpeg(const QImage& image, int quality);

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
