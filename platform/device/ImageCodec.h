#pragma once
#include <QByteArray>
#include <QFuture>
#include <QHash>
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

// A JPEG file made on a worker thread, or why it could not be made (exceptions do not cross threads).
struct TJpegFile
{
    QByteArray Bytes;
    QString Error;
};

// JPEG files made ahead on the worker threads, each kept for the very picture it was made from: a
// picture's cache key changes with every change of its pixels, so another or a changed picture never
// finds a file made from other pixels.
class TJpegCache
{
public:
    explicit TJpegCache(int quality) : FQuality(quality) {}
    // Cancels the encodings not yet started; those under way finish on their own.
    ~TJpegCache();
    TJpegCache(const TJpegCache&) = delete;
    TJpegCache& operator=(const TJpegCache&) = delete;

    int Quality() const { return FQuality; }
    // Starts encoding the picture on a worker unless its file is made or under way already.
    void Start(const QImage& image);
    // Keeps the files of these pictures only: the others are dropped, their encodings cancelled.
    void Retain(const QList<QImage>& images);
    void Clear() { Retain({}); }
    int Count() const { return int(FFiles.size()); }
    // The picture's encoding, made or under way; an invalid future when none was started for it.
    QFuture<TJpegFile> Find(const QImage& image) const;

private:
    int FQuality;
    QHash<qint64, QFuture<TJpegFile>> FFiles;
};

// Encodes a list of pictures on worker threads, at most one a core, while the caller takes the files
// in list order. Pictures whose files a cache of the same quality made or is making are taken from
// it. A failure is raised by Take for that picture, as EncodeJpeg would raise it.
class TJpegBatch
{
public:
    TJpegBatch(const QList<QImage>& images, int quality, const TJpegCache* ahead = nullptr);
    // Drops its own pictures not yet started and waits for those under way; the cache's go on.
    ~TJpegBatch();
    TJpegBatch(const TJpegBatch&) = delete;
    TJpegBatch& operator=(const TJpegBatch&) = delete;

    int Count() const { return int(FFiles.size()); }
    // True when every file is made already, so that taking them waits for nothing.
    bool Ready() const;
    // Waits for picture index (0-based) to be encoded and returns its file.
    QByteArray Take(int index);

private:
    struct Entry
    {
        QImage Image; // kept only while the cache could still cancel the encoding
        QFuture<TJpegFile> File;
        bool Own;
    };
    int FQuality;
    QList<Entry> FFiles;
};
