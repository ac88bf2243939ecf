#pragma once
// Fetches small web resources (map tiles, marker icons) in the background and keeps them in a disk
// cache, so that a place seen once shows again without the network.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

class TWebResourceCache : public QObject
{
    Q_OBJECT
public:
    // The same bounds as the application-server client: the whole request within this time, and a
    // redirect is a failure, not something to follow. Tiles and icons are small.
    static constexpr int DefaultTimeout = 30000; // ms
    static constexpr qint64 MaxResourceSize = 4 * 1024 * 1024;
    static constexpr int MaxPending = 16;
    static constexpr qint64 DefaultDiskSize = 256 * 1024 * 1024;
    static constexpr int KeepDays = 7; // then fetched again

    using Done = std::function<void(const QByteArray& bytes)>;

    // folder: where the disk cache lives (created on first use); empty keeps nothing on disk.
    explicit TWebResourceCache(const QString& folder, QObject* owner = nullptr);
    ~TWebResourceCache() override;

    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms > 0 ? ms : DefaultTimeout; }
    void SetMaximumDiskSize(qint64 bytes);

    // Starts fetching url (or joins the fetch of it under way). done runs later on this object's
    // thread with the bytes, or with none when the fetch failed. False, and done never runs, when
    // MaxPending fetches are under way already.
    bool Fetch(const QString& url, Done done);
    int PendingCount() const { return int(FPending.size()); }

private:
    QNetworkAccessManager* manager();
    QNetworkDiskCache* disk();
    QByteArray fromDisk(const QString& url);
    void toDisk(const QString& url, const QByteArray& bytes);
    void finished(const QString& url, QNetworkReply* reply);

    QString FFolder;
    qint64 FDiskSize = DefaultDiskSize;
    int FTimeout = DefaultTimeout;
    QNetworkAccessManager* FManager = nullptr; // made on first use: nothing at start-up
    QNetworkDiskCache* FDisk = nullptr;
    QHash<QString, QList<Done>> FPending;
    QHash<QString, QNetworkReply*> FReplies;
};
