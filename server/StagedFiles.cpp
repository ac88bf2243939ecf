#include "StagedFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {
const QString Suffix = QStringLiteral(".part");

QString temporaryPath(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + Suffix);
}

enum class Written { NotCreated, Short, Whole };

// A new file with these bytes, without fsync, as QFile writes and closes one: the set is made whole
// by its names, not by the disk.
Written writeNew(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const auto create = [&name] {
        return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST && ::unlink(name.constData()) == 0) fd = create(); // one a killed run left
    if (fd < 0) return Written::NotCreated;
    const char* from = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, from, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        from += n;
        left -= n;
    }
    const bool closed = ::close(fd) == 0;
    return closed && left == 0 ? Written::Whole : Written::Short;
}

// Runs work(0) .. work(count - 1) on a few threads, this one among them, and returns when all are
// done. Files are written in parallel because most of a write is the kernel copying into the page
// cache, which runs side by side; the pool is the server's own, so that it never waits behind a
// client's work in tests that run both in one process. A helper that starts late finds nothing
// left to claim and never touches the work.
void shareOut(qsizetype count, std::function<void(qsizetype)> work)
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(3);
        return true;
    }();
    Q_UNUSED(sized);
    struct Shared
    {
        std::function<void(qsizetype)> work;
        qsizetype count = 0;
        std::atomic<qsizetype> next{0};
        std::atomic<qsizetype> done{0};
        QSemaphore finished;
    };
    if (count <= 0) return;
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    shared->count = count;
    const auto run = [](Shared& s) {
        qsizetype mine = 0;
        for (qsizetype i; (i = s.next.fetch_add(1)) < s.count; ++mine)
            s.work(i);
        if (mine && s.done.fetch_add(mine) + mine == s.count) s.finished.release();
    };
    const qsizetype helpers = qMin<qsizetype>(pool.maxThreadCount(), count - 1);
    for (qsizetype i = 0; i < helpers; ++i)
        pool.start([shared, run] { run(*shared); });
    run(*shared);
    shared->finished.acquire();
}
// Gives a file its name unless that name is taken, as QFile::rename does, without the two look-ups
// it makes first; where the file system cannot refuse to replace, QFile does it its own way.
bool renameNoReplace(const QString& from, const QString& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL) return false;
#endif
    return QFile::rename(from, to);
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
    return addAll({{finalPath, bytes}}) < 0;
}

qsizetype StagedFiles::addAll(const QList<QPair<QString, QByteArray>>& newFiles)
{
    std::vector<Written> results(size_t(newFiles.size()), Written::NotCreated);
    QStringList temps;
    for (const auto& f : newFiles)
        temps << temporaryPath(f.first);
    const auto write = [&](qsizetype i) {
        results[size_t(i)] = writeNew(temps.at(i), newFiles.at(i).second);
    };
    if (newFiles.size() == 1)
        write(0);
    else
        shareOut(newFiles.size(), write);
    qsizetype failed = -1;
    for (qsizetype i = 0; i < newFiles.size(); ++i) {
        const Written r = results[size_t(i)];
        if (r != Written::NotCreated) files.append({newFiles.at(i).first, temps.at(i)});
        if (r != Written::Whole && failed < 0) failed = i;
    }
    return failed;
}

bool StagedFiles::commit()
{
    for (int i = 0; i < files.size(); ++i) {
        if (renameNoReplace(files.at(i).second, files.at(i).first)) continue;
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
