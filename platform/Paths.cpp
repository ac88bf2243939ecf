#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OthersAndGroup = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

QString GetDocumentsPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    MakeOwnerOnlyPath(dir);
    return dir;
}

QString DocumentsFile(const QString& fileName)
{
    return QDir(GetDocumentsPath()).filePath(fileName);
}

QString GetCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

bool MakeOwnerOnlyPath(const QString& path)
{
    if (path.isEmpty()) return false;
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !MakeOwnerOnlyPath(parent)) return false;
    // Made with its mode rather than made and then narrowed, so it is never open to others; one
    // that another process made meanwhile is fine too.
    return QDir().mkdir(absolute, OwnerOnlyFolder) || QFileInfo(absolute).isDir();
}

bool RestrictToOwner(const QString& path)
{
    const QFileDevice::Permissions now = QFile::permissions(path);
    if (!(now & OthersAndGroup)) return QFileInfo::exists(path);
    // The owner's bits only: the "user" ones tell what this process may do, which for root is all.
    return QFile::setPermissions(path, now & OwnerOnlyFolder);
}

bool WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes, QString& error)
{
    // QSaveFile gives its temporary file the permissions of the file it replaces, and a new one those
    // of the umask; so the file to replace is made first, empty and owner-only, when there is none.
    bool placed = false;
    if (!QFileInfo::exists(path)) {
        QFile placeholder(path);
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnlyFile)) {
            error = placeholder.errorString();
            return false;
        }
        placed = true;
    } else if (!RestrictToOwner(path)) {
        error = QStringLiteral("Cannot make %1 private to its owner").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    error = file.errorString();
    if (placed) QFile::remove(path);
    return false;
}
