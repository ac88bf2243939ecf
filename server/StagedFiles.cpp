#include "StagedFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
const QString Suffix = QStringLiteral(".part");

QString temporaryPath(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + Suffix);
}
} // namespace

StagedFiles::~StagedFiles()
{
    if (!committed)
        for (const auto& f : std::as_const(files))
            QFile::remove(f.second);
}

bool StagedFiles::add(const QString& finalPath, const QByteArray& bytes)
{
    const QString temp = temporaryPath(finalPath);
    QFile::remove(temp); // one a killed run left
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    files.append({finalPath, temp});
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

bool StagedFiles::commit()
{
    for (int i = 0; i < files.size(); ++i) {
        if (QFile::rename(files.at(i).second, files.at(i).first)) continue;
        for (int j = 0; j < i; ++j)
            QFile::remove(files.at(j).first);
        return false; // the destructor removes the temporary files left
    }
    committed = true;
    return true;
}

QStringList StagedFiles::finalPaths() const
{
    QStringList out;
    for (const auto& f : files)
        out << f.first;
    return out;
}

void StagedFiles::removeStale(const QString& folder)
{
    if (folder.isEmpty()) return;
    QDirIterator it(folder, QStringList{QStringLiteral(".*") + Suffix}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}
