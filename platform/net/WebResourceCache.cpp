#include "net/WebResourceCache.h"

#include "Application.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <memory>

TWebResourceCache::TWebResourceCache(const QString& folder, QObject* owner) : QObject(owner), FFolder(folder) {}

TWebResourceCache::~TWebResourceCache()
{
    // Nobody waits for these any more; their callers may be gone already.
    const auto replies = FReplies;
    FReplies.clear();
    FPending.clear();
    for (QNetworkReply* reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

void TWebResourceCache::SetMaximumDiskSize(qint64 bytes)
{
    FDiskSize = bytes;
    if (FDisk) FDisk->setMaximumCacheSize(bytes);
}

QNetworkAccessManager* TWebResourceCache::manager()
{
    if (!FManager) FManager = new QNetworkAccessManager(this);
    return FManager;
}

QNetworkDiskCache* TWebResourceCache::disk()
{
    if (!FDisk && !FFolder.isEmpty()) {
        FDisk = new QNetworkDiskCache(this);
        FDisk->setCacheDirectory(FFolder);
        FDisk->setMaximumCacheSize(FDiskSize);
    }
    return FDisk;
}

static bool isWeb(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QByteArray TWebResourceCache::fromDisk(const QString& url)
{
    QNetworkDiskCache* cache = disk();
    const QUrl key(url);
    if (!cache || !isWeb(key)) return QByteArray();
    const QNetworkCacheMetaData meta = cache->metaData(key);
    if (!meta.isValid()) return QByteArray();
    if (meta.expirationDate().isValid() && meta.expirationDate() < QDateTime::currentDateTimeUtc()) {
        cache->remove(key);
        return QByteArray();
    }
    std::unique_ptr<QIODevice> data(cache->data(key));
    return data ? data->readAll() : QByteArray();
}

void TWebResourceCache::toDisk(const QString& url, const QByteArray& bytes)
{
    QNetworkDiskCache* cache = disk();
    const QUrl key(url);
    if (!cache || !isWeb(key)) return;
    QNetworkCacheMetaData meta;
    meta.setUrl(key);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(KeepDays));
    meta.setRawHeaders({{QByteArrayLiteral("Content-Length"), QByteArray::number(bytes.size())}});
    if (QIODevice* device = cache->prepare(meta)) {
        device->write(bytes);
        cache->insert(device);
    }
}

bool TWebResourceCache::Fetch(const QString& url, Done done)
{
    const auto pending = FPending.find(url);
    if (pending != FPending.end()) {
        pending->append(std::move(done));
        return true;
    }
    if (FPending.size() >= MaxPending) return false;

    const QByteArray cached = fromDisk(url);
    if (!cached.isEmpty()) {
        // Still later, never from inside the caller.
        QTimer::singleShot(0, this, [cached, done = std::move(done)] { Guarded([&] { done(cached); }); });
        return true;
    }
    const QUrl address(url);
    FPending.insert(url, {std::move(done)});
    if (!address.isValid()) {
        QTimer::singleShot(0, this, [this, url] { finished(url, nullptr); });
        return true;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager()->get(request);
    FReplies.insert(url, reply);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(FTimeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxResourceSize) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finished(url, reply); });
    return true;
}

void TWebResourceCache::finished(const QString& url, QNetworkReply* reply)
{
    QByteArray bytes;
    if (reply) {
        FReplies.remove(url);
        reply->setParent(nullptr);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool web = isWeb(reply->url());
        // A resource that is not a web address (a file of the app) has no status to check.
        if (reply->error() == QNetworkReply::NoError && (!web || status == 200)) {
            bytes = reply->readAll();
            if (bytes.size() > MaxResourceSize) bytes.clear();
            if (!bytes.isEmpty()) toDisk(url, bytes);
        }
    }
    const QList<Done> waiting = FPending.take(url);
    for (const Done& done : waiting)
        Guarded([&] { done(bytes); });
}
