#include "Paths.h"

#include <QDir>
#include <QStandardPaths>

QString GetDocumentsPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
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
