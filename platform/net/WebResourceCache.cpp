#include "net/WebResourceCache.h"

#include "Application.h"
#include "net/HttpTransfer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The disk half: one file per address, named by its digest, holding a small header (the address and
// when it was fetched) and the bytes. A file's modification time is when it was last used. Every call
// may come from any worker; one lock covers them all.
class TWebResourceStore
{
public:
    TWebResourceStore(QString folder, qint64 limit) : FFolder(std::move(folder)), FLimit(limit) {}

    void setLimit(qint64 bytes)
    {
        QMutexLocker lock(&FLock);
        FLimit = bytes;
        if (FOpened) trim();
    }

    qint64 total()
    {
        QMutexLocker lock(&FLock);
        open();
        return FTotal;
    }

    // The bytes kept for url; empty when none are, or when they are older than KeepDays.
    QByteArray read(const QString& url)
    {
        QMutexLocker lock(&FLock);
        if (!open()) return QByteArray();
        const QString name = nameOf(url);
        const auto entry = FEntries.find(name);
        if (entry == FEntries.end()) return QByteArray();
        QFile file(FFolder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize) {
            drop(name);
            return QByteArray();
        }
        const QByteArray content = file.readAll();
        const QByteArray address = url.toUtf8();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (content.size() < HeaderSize || !content.startsWith(Magic)) {
            drop(name);
            return QByteArray();
        }
        const qint64 written = qFromBigEndian<qint64>(content.constData() + 4);
        const quint32 length = qFromBigEndian<quint32>(content.constData() + 12);
        if (qsizetype(length) > content.size() - HeaderSize ||
            content.mid(HeaderSize, qsizetype(length)) != address) {
            // Another address with the same digest, or a broken file: not ours to hand out.
            return QByteArray();
        }
        if (now - written > qint64(TWebResourceCache::KeepDays) * 24 * 3600 * 1000 || written > now + 60000) {
            drop(name);
            return QByteArray();
        }
        // The time of this use ranks it for removal.
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        entry->used = stamp();
        return content.mid(HeaderSize + qsizetype(length));
    }

    void write(const QString& url, const QByteArray& bytes)
    {
        QMutexLocker lock(&FLock);
        if (!open()) return;
        const QString name = nameOf(url);
        const QString path = FFolder + QLatin1Char('/') + name;
        const QString part = path + QStringLiteral(".part");
        const QByteArray address = url.toUtf8();
        QByteArray header(HeaderSize, '\0');
        std::memcpy(header.data(), Magic, 4);
        qToBigEndian<qint64>(QDateTime::currentMSecsSinceEpoch(), header.data() + 4);
        qToBigEndian<quint32>(quint32(address.size()), header.data() + 12);
        {
            QFile file(part);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return;
            const bool written = file.write(header) == header.size() &&
                                 file.write(address) == address.size() && file.write(bytes) == bytes.size() &&
                                 file.flush();
            file.close();
            // Removed by name: a QFile whose closing failed (a full disk) declines to remove itself.
            if (!written || file.error() != QFileDevice::NoError) {
                QFile::remove(part);
                return;
            }
        }
        // rename() replaces a file kept before in one step.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(part);
            return;
        }
        const auto old = FEntries.find(name);
        if (old != FEntries.end()) FTotal -= old->size;
        const qint64 size = header.size() + address.size() + bytes.size();
        FEntries.insert(name, {size, stamp()});
        FTotal += size;
        trim();
    }

    void remove(const QString& url)
    {
        QMutexLocker lock(&FLock);
        if (open()) drop(nameOf(url));
    }

private:
    static constexpr const char* Magic = "BRC1";
    static constexpr qsizetype HeaderSize = 16; // magic, fetched at (ms), address length
    // An address and a resource at its cap: anything larger was not written here.
    static constexpr qint64 MaxFileSize = TWebResourceCache::MaxResourceSize + 64 * 1024;

    struct Entry
    {
        qint64 size = 0;
        qint64 used = 0; // ms since the epoch
    };

    // Now, but later than every use before: uses within one millisecond keep their order.
    qint64 stamp()
    {
        FClock = std::max(FClock + 1, QDateTime::currentMSecsSinceEpoch());
        return FClock;
    }

    static QString nameOf(const QString& url)
    {
        return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
               QStringLiteral(".bin");
    }

    // Makes the folder (the user's alone) and reads what it holds, once; false when it cannot be made.
    bool open()
    {
        if (FOpened) return FUsable;
        FOpened = true;
        const QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const QString absolute = QDir(FFolder).absolutePath();
        QString made;
        for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            made += QLatin1Char('/') + part;
            if (!QFileInfo(made).isDir() && !QDir().mkdir(made, ownerOnly)) return false;
        }
        // A folder left by an earlier version may be open to others.
        QFile::setPermissions(absolute, ownerOnly);
        FFolder = absolute;
        QDir dir(FFolder);
        // What the earlier disk cache kept, in its own layout, is of no use any more.
        for (const QString& old : dir.entryList({QStringLiteral("data*"), QStringLiteral("prepared")},
                                                QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(dir.filePath(old)).removeRecursively();
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
            if (info.fileName().endsWith(QLatin1String(".part"))) {
                QFile::remove(info.filePath()); // a write cut short
                continue;
            }
            if (!info.fileName().endsWith(QLatin1String(".bin"))) continue;
            const qint64 used = info.lastModified().toMSecsSinceEpoch();
            FEntries.insert(info.fileName(), {info.size(), used});
            FTotal += info.size();
            FClock = std::max(FClock, used);
        }
        FUsable = true;
        trim();
        return true;
    }

    void drop(const QString& name)
    {
        const auto entry = FEntries.find(name);
        if (entry == FEntries.end()) return;
        QFile::remove(FFolder + QLatin1Char('/') + name);
        FTotal -= entry->size;
        FEntries.erase(entry);
    }

    // Least recently used out first, down to nine tenths of the limit, so that the next few writes
    // do not each sort the whole folder again.
    void trim()
    {
        if (FTotal <= FLimit) return;
        std::vector<std::pair<qint64, QString>> byUse;
        byUse.reserve(size_t(FEntries.size()));
        for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
            byUse.emplace_back(it->used, it.key());
        std::sort(byUse.begin(), byUse.end());
        for (const auto& [used, name] : byUse) {
            if (FTotal <= FLimit / 10 * 9) break;
            drop(name);
        }
    }

    QMutex FLock;
    QString FFolder;
    qint64 FLimit;
    bool FOpened = false;
    bool FUsable = false;
    QHash<QString, Entry> FEntries; // by file name
    qint64 FTotal = 0;
    qint64 FClock = 0; // the last use handed out
};

namespace {
bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QImage decoded(const TWebResourceCache::Decode& decode, const QByteArray& bytes)
{
    try {
        return decode ? decode(bytes) : QImage();
    } catch (...) {
        return QImage(); // nothing may leave a worker
    }
}
} // namespace

TWebResourceCache::TWebResourceCache(const QString& folder, QObject* owner) : QObject(owner)
{
    if (!folder.isEmpty()) FStore = std::make_shared<TWebResourceStore>(folder, DefaultDiskSize);
    // Decoding a picture or two at a time keeps up with the network; the disk is one lock anyway.
    FWorkers.setMaxThreadCount(2);
}

TWebResourceCache::~TWebResourceCache()
{
    // Nobody waits for these any more; their callers may be gone already.
    FWorkers.clear();
    FWorkers.waitForDone();
    const QHash<QString, Pending> pending = std::exchange(FPending, {});
    for (const Pending& p : pending)
        delete p.transfer;
}

void TWebResourceCache::SetMaximumDiskSize(qint64 bytes)
{
    if (FStore) FStore->setLimit(bytes);
}

qint64 TWebResourceCache::DiskSize()
{
    return FStore ? FStore->total() : 0;
}

bool TWebResourceCache::Fetch(const QString& url, Decode decode, Done done)
{
    const auto pending = FPending.find(url);
    if (pending != FPending.end()) {
        pending->waiting.append(std::move(done));
        return true;
    }
    if (FPending.size() >= MaxPending) return false;
    Pending& p = FPending[url];
    p.decode = std::move(decode);
    p.waiting.append(std::move(done));

    // Still later, never from inside the caller.
    if (!isWeb(QUrl(url))) {
        QTimer::singleShot(0, this, [this, url] { finish(url, QImage()); });
        return true;
    }
    if (!FStore) {
        fromNetwork(url);
        return true;
    }
    // The disk first; reading and decoding stay off this thread.
    FWorkers.start([this, store = FStore, url, decode = p.decode] {
        const QByteArray bytes = store->read(url);
        QImage image;
        if (!bytes.isEmpty()) {
            image = decoded(decode, bytes);
            if (image.isNull()) store->remove(url);
        }
        QMetaObject::invokeMethod(
            this, [this, url, image] { image.isNull() ? fromNetwork(url) : finish(url, image); },
            Qt::QueuedConnection);
    });
    return true;
}

void TWebResourceCache::fromNetwork(const QString& url)
{
    const auto pending = FPending.find(url);
    if (pending == FPending.end()) return;
    THttpRequest request;
    request.URL = QUrl(url);
    request.Timeout = FTimeout;
    request.MaxReplySize = MaxResourceSize;
    auto* transfer = new THttpTransfer(std::move(request), this);
    pending->transfer = transfer;
    connect(transfer, &THttpTransfer::Finished, this, [this, url, transfer] { fetched(url, transfer); });
}

void TWebResourceCache::fetched(const QString& url, THttpTransfer* transfer)
{
    transfer->deleteLater();
    const auto pending = FPending.find(url);
    if (pending == FPending.end()) return;
    pending->transfer = nullptr;
    const THttpReply& reply = transfer->Reply();
    if (reply.Failure != THttpReply::TFailure::None || reply.Status != 200 || reply.Body.isEmpty()) {
        finish(url, QImage());
        return;
    }
    FWorkers.start([this, store = FStore, url, decode = pending->decode, bytes = reply.Body] {
        const QImage image = decoded(decode, bytes);
        // Only what decoded is kept: a refused picture would come back from disk at every start.
        if (!image.isNull() && store) store->write(url, bytes);
        QMetaObject::invokeMethod(
            this, [this, url, image] { finish(url, image); }, Qt::QueuedConnection);
    });
}

void TWebResourceCache::finish(const QString& url, const QImage& image)
{
    const Pending done = FPending.take(url);
    for (const Done& d : done.waiting)
        Guarded([&] { d(image); });
}
