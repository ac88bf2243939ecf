#pragma once
// Fetches small pictures of the web (map tiles, marker icons) on the client's HTTP stack and keeps
// them in a disk cache, so that a place seen once shows again without the network.
//
// The caller's decoding procedure turns the bytes into a picture on a worker thread, so the owner's
// thread only receives pictures ready to paint; bytes it refuses are never kept. The disk cache is
// bounded (least recently used out first), and its folder and files are the user's alone.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

class THttpTransfer;
class TWebResourceStore;

class TWebResourceCache : public QObject
{
    Q_OBJECT
public:
    // The whole request within this time; a redirect is a failure, not something to follow.
    static constexpr int DefaultTimeout = 30000; // ms
    // A tile or an icon is some tens of kilobytes; the transfer stops at this cap.
    static constexpr qint64 MaxResourceSize = 2 * 1024 * 1024;
    static constexpr int MaxPending = 16;
    static constexpr qint64 DefaultDiskSize = qint64(200) * 1024 * 1024;
    static constexpr int KeepDays = 7; // then fetched again

    // Runs on a worker thread with the bytes as fetched or read from disk, so it may touch nothing
    // but them. A null picture refuses the bytes: the fetch fails and nothing is kept.
    using Decode = std::function<QImage(const QByteArray& bytes)>;
    using Done = std::function<void(const QImage& image)>;

    // folder: where the disk cache lives (made on first use); empty keeps nothing on disk.
    explicit TWebResourceCache(const QString& folder, QObject* owner = nullptr);
    ~TWebResourceCache() override;

    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms > 0 ? ms : DefaultTimeout; }
    void SetMaximumDiskSize(qint64 bytes);
    // What the disk cache holds now, in bytes (waits for the disk work under way).
    qint64 DiskSize();

    // Starts fetching an http or https url (or joins the fetch of it under way, whose decoding
    // procedure then counts). done runs later on this object's thread with the picture, or with a
    // null one when the fetch or the decoding failed. False, and done never runs, when MaxPending
    // fetches are under way already.
    bool Fetch(const QString& url, Decode decode, Done done);
    int PendingCount() const { return int(FPending.size()); }

private:
    struct Pending
    {
        Decode decode;
        QList<Done> waiting;
        THttpTransfer* transfer = nullptr;
    };

    void fromNetwork(const QString& url);
    void fetched(const QString& url, THttpTransfer* transfer);
    void finish(const QString& url, const QImage& image);

    std::shared_ptr<TWebResourceStore> FStore; // null without a folder
    int FTimeout = DefaultTimeout;
    QHash<QString, Pending> FPending;
    QThreadPool FWorkers; // last: waited for before anything above goes
};
