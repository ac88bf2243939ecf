#include "device/PhotoLibrary.h"

#include "Paths.h"
#include "SysUtils.h"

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

    QImageWriter writer(&file, "jpg");
    writer.setQuality(kJpegQuality);
    const bool written = writer.write(opaque(image));
    const QString reason = written ? QString() : writer.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        const QString why = reason.isEmpty() ? file.errorString() : reason;
        file.remove(); // no half-written photo left behind
        throw Exception(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(file.fileName()), why));
    }
    return file.fileName();
}

TPhotoLibrary* PhotoLibraryService()
{
    static TPhotoLibrary library;
    return &library;
}
