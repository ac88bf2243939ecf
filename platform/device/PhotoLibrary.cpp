#include "device/PhotoLibrary.h"

#include "Paths.h"
#include "SysUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>

namespace {
const int kJpegQuality = 90;
const int kMaxNameTries = 10000;

QString tr(const char* text)
{
    return QCoreApplication::translate("TPhotoLibrary", text);
}

// JPEG has no transparency; see-through parts would otherwise come out black.
QImage opaque(const QImage& image)
{
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    return flat;
}
} // namespace

QString TPhotoLibrary::AlbumFolder() const
{
    if (!FAlbumFolder.isEmpty()) return FAlbumFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) return QString();
    return QDir(pictures).filePath(QStringLiteral("Brindle"));
}

void TPhotoLibrary::SetAlbumFolder(const QString& folder)
{
    FAlbumFolder = folder;
}

QString TPhotoLibrary::AddImageToSavedPhotosAlbum(const QImage& image)
{
    if (image.isNull()) throw Exception(tr("There is no picture to save."));
    const QString folder = AlbumFolder();
    if (folder.isEmpty()) throw Exception(tr("This computer has no pictures folder."));
    if (!MakeOwnerOnlyPath(folder) || !QFileInfo(folder).isDir())
        throw Exception(tr("Cannot create the photo album folder %1.").arg(QDir::toNativeSeparators(folder)));

    // Encoded before a file is made: a picture that cannot be encoded leaves no file, and the file's
    // own write is checked byte for byte (the JPEG writer says "Unknown error" for any failed write).
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(kJpegQuality);
        if (!writer.write(opaque(image)))
            throw Exception(tr("Cannot encode the photo: %1").arg(writer.errorString()));
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QDir dir(folder);
    // NewOnly creates the file only when no file of that name exists, so even a name taken between
    // our look and our write is never overwritten. Photos of customers' sites are the user's alone.
    QFile file;
    for (int n = 1;; ++n) {
        if (n > kMaxNameTries)
            throw Exception(tr("Cannot find a free file name in %1.").arg(QDir::toNativeSeparators(folder)));
        file.setFileName(dir.filePath(QStringLiteral("Brindle-%1-%2.jpg").arg(stamp).arg(n)));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        if (!file.exists())
            throw Exception(
                tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    try {
        WritePhotoFile(file, jpeg);
    } catch (...) {
        QFile::remove(file.fileName()); // no half-written photo left behind
        throw;
    }
    return file.fileName();
}

void WritePhotoFile(QFileDevice& file, const QByteArray& bytes)
{
    // A write can stop short without a reason (a file-size limit); the next one gives the reason.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
    bool written = done == bytes.size() && file.flush();
    QFileDevice::FileError error = file.error();
    QString reason = file.errorString();
    file.close(); // a failed flush is seen here, after the buffer was handed over
    if (written && file.error() != QFileDevice::NoError) {
        written = false;
        error = file.error();
        reason = file.errorString();
    }
    if (written) return;
    const QString name = QDir::toNativeSeparators(file.fileName());
    // Qt's word for "no space left on the device" on a write.
    if (error == QFileDevice::ResourceError)
        throw Exception(tr("The disk is full: %1 could not be written.").arg(name));
    if (error == QFileDevice::NoError) reason = tr("the file could not be written whole");
    throw Exception(tr("Cannot write %1: %2").arg(name, reason));
}

TPhotoLibrary* PhotoLibraryService()
{
    static TPhotoLibrary library;
    return &library;
}
