#include "device/CameraComponent.h"

#include <QApplication>
#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <atomic>
#include <cstring>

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
    static void take(const std::shared_ptr<Shared>& self, const QVideoFrame& frame)
    {
        if (!self->active.load()) return;
        const QImage picture = frame.toImage();
        if (picture.isNull()) return;
        {
            QMutexLocker hold(&self->lock);
            self->latest = picture;
            self->time = frame.startTime();
            if (self->pending) return;
            self->pending = true;
        }
        QMetaObject::invokeMethod(qApp, [self] {
            if (self->owner) self->owner->deliver();
        });
    }
};

struct TCameraComponent::Capture
{
    QMediaCaptureSession session;
    std::unique_ptr<QCamera> camera; // none for a fed source
    QVideoSink sink;

    ~Capture()
    {
        if (camera) camera->stop();
        session.setVideoSink(nullptr);
        session.setCamera(nullptr);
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
        FShared->active.store(false);
        {
            QMutexLocker hold(&FShared->lock);
            FShared->latest = QImage();
        }
        if (!FCapture) return;
        FCapture->sink.disconnect();
        if (FCapture->camera) {
            FCapture->camera->disconnect(this);
            FCapture->camera->stop();
        }
        // We may be inside one of the camera's own signals: let it return before its objects go.
        Capture* dying = FCapture.release();
        QTimer::singleShot(0, qApp, [dying] { delete dying; });
        return;
    }

    FErrorText.clear();
    QCameraDevice device;
    if (FSource == TSource::DefaultCamera) {
        device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            fail(tr("No camera found."));
            return;
        }
    }
    FCapture = std::make_unique<Capture>();
    const std::shared_ptr<Shared> shared = FShared;
    connect(
        &FCapture->sink, &QVideoSink::videoFrameChanged, &FCapture->sink,
        [shared](const QVideoFrame& frame) { Shared::take(shared, frame); }, Qt::DirectConnection);
    FShared->active.store(true);
    if (FSource == TSource::Fed) return;
    FCapture->camera = std::make_unique<QCamera>(device);
    connect(FCapture->camera.get(), &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& text) {
                if (error != QCamera::NoError) fail(tr("The camera is not available: %1").arg(text));
            });
    FCapture->session.setCamera(FCapture->camera.get());
    FCapture->session.setVideoSink(&FCapture->sink);
    FCapture->camera->start();
}

void TCameraComponent::fail(const QString& text)
{
    SetActive(false);
    FErrorText = text;
    Q_EMIT OnError(text);
}

void TCameraComponent::Feed(const QImage& picture)
{
    if (FSource != TSource::Fed || !Active() || !FCapture || picture.isNull()) return;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QVideoFrame frame(
        QVideoFrameFormat(rgb.size(), QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32)));
    if (!frame.map(QVideoFrame::WriteOnly)) return;
    const int rowBytes = rgb.width() * 4;
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), rgb.constScanLine(y),
                    size_t(rowBytes));
    frame.unmap();
    FCapture->sink.setVideoFrame(frame);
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
        FShared->pending = false;
    }
    if (!Active() || picture.isNull()) return;
    FSample = picture;
    FSampleTime = time;
    Q_EMIT OnSampleBufferReady(time);
}
