/*
 * Frames reach Shared::take on whatever thread the session delivers them on, which keeps only the
 * newest picture under the lock and asks for at most one deliver call on the application object's
 * thread; deliver then moves that picture into the sample fields and emits OnSampleBufferReady.
 * The frame callback holds its own reference to Shared, so a frame still being delivered while the
 * component is destroyed finds the Shared object alive; the owner pointer, cleared in the
 * destructor, keeps the posted call from reaching it.
 */
#include "device/CameraComponent.h"

#include "SysUtils.h"
#include "device/CameraSession.h"

#include <QApplication>
#include <QMutex>
#include <QPointer>
#include <atomic>

// What the delivering thread and the owner's thread share.
struct TCameraComponent::Shared
{
    std::atomic<bool> active{false};
    QPointer<TCameraComponent> owner; // read and written on the owner's thread only
    QMutex lock;
    QImage latest;
    qint64 time = 0;
    bool pending = false;

    // Runs on whatever thread the sink delivers on.
    static void take(const std::shared_ptr<Shared>& self, const QImage& picture, qint64 time)
    {
        if (!self->active.load() || picture.isNull()) return;
        {
            QMutexLocker hold(&self->lock);
            self->latest = picture;
            self->time = time;
            // A deliver call is already asked for and will read this newer picture: three frames
            // before the owner's thread gets to it make one deliver, which sees the third.
            if (self->pending) return;
            self->pending = true;
        }
        // When take already runs on the application object's thread, the call may run at once
        // rather than later.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self->owner) self->owner->deliver();
        });
    }
};

TCameraComponent::TCameraComponent(QObject* owner) : QObject(owner), FShared(std::make_shared<Shared>())
{
    FShared->owner = this;
}

TCameraComponent::~TCameraComponent()
{
    FShared->owner = nullptr;
    SetActive(false);
}

bool TCameraComponent::Active() const
{
    return FShared->active.load();
}

void TCameraComponent::SetActive(bool value)
{
    if (value == Active()) return;
    if (!value) {
        // Cleared before the session goes, so a frame arriving on another thread meanwhile is
        // dropped in take.
        FShared->active.store(false);
        {
            QMutexLocker hold(&FShared->lock);
            // A deliver call already asked for now finds a null picture and emits nothing.
            FShared->latest = QImage();
        }
        // We may be inside one of the camera's own reports: it goes once that has returned.
        DisposeCameraSession(std::move(FCamera));
        return;
    }

    FErrorText.clear();
    TCameraSession::TOptions options;
    options.Source =
        FSource == TSource::Fed ? TCameraSession::TSource::Fed : TCameraSession::TSource::DefaultCamera;
    options.FrameThread = TCameraSession::TFrameThread::Delivering;
    const std::shared_ptr<Shared> shared = FShared;
    options.OnFrame = [shared](const QImage& picture, qint64 time) { Shared::take(shared, picture, time); };
    options.OnError = [this](const QString& text) { fail(tr("The camera is not available: %1").arg(text)); };
    bool failed = false;
    std::unique_ptr<TCameraSession> camera = NewCameraSession(options, &failed);
    // The module could not load; OnError has already called fail, so nothing more is said here.
    if (failed) return;
    if (!camera) {
        fail(tr("No camera found."));
        return;
    }
    FCamera = std::move(camera);
    // Set before Start so that the first frames are not dropped.
    FShared->active.store(true);
    FCamera->Start();
}

void TCameraComponent::fail(const QString& text)
{
    SetActive(false);
    FErrorText = text;
    Q_EMIT OnError(text);
}

void TCameraComponent::Feed(const QImage& picture)
{
    if (FSource != TSource::Fed || !Active() || !FCamera || picture.isNull()) return;
    FCamera->Feed(picture);
}

void TCameraComponent::deliver()
{
    QImage picture;
    qint64 time = 0;
    {
        QMutexLocker hold(&FShared->lock);
        picture = std::move(FShared->latest);
        FShared->latest = QImage();
        time = FShared->time;
        // Reset under the lock so that the next frame asks for a new deliver call.
        FShared->pending = false;
    }
    // Switched off after the frame was taken: it is discarded.
    if (!Active() || picture.isNull()) return;
    FSample = picture;
    FSampleTime = time;
    Q_EMIT OnSampleBufferReady(time);
}
