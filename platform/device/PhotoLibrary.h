#pragma once
// The photo library: on the desktop, an album folder of the app inside the user's pictures folder.
#include <QByteArray>
#include <QImage>
#include <QString>

class QFileDevice;

class TPhotoLibrary
{
public:
    // Saves the picture as a new JPEG file in the album, creating the folder when needed (both
    // owner-only); an existing photo is never overwritten. Returns the file's path; a failure raises
    // Exception with its reason.
    QString AddImageToSavedPhotosAlbum(const QImage& image);

    // The album folder: "Brindle" in the user's pictures folder unless set otherwise (empty restores it).
    QString AlbumFolder() const;
    void SetAlbumFolder(const QString& folder);

private:
    QString FAlbumFolder;
};

// Writes a photo's bytes into its open file and closes it; a failure raises Exception naming the file:
// that the disk is full, or why it could not be written.
void WritePhotoFile(QFileDevice& file, const QByteArray& bytes);

// The process's photo library; null would mean the platform has none (the desktop always has one).
TPhotoLibrary* PhotoLibraryService();
