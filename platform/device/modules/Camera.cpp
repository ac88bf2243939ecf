// Qt Multimedia behind TCameraSession, loaded on first use by NewCameraSession. Everything the host
// sees of it is the session's interface and the factory below.
#include "device/CameraSession.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <cstring>

namespace {

// The camera's smallest photo size that still covers wanted (a side of 0 is free), among those in
// the proportions of its largest, so a still is not taken far larger than it is used; none when the
// camera lists no sizes. A size covers wanted when it reaches a limit: fitting it shrinks it, and no
// larger photo would give more.
QSize stillResolution(const QCameraDevice& device, const QSize& wanted)
{
    const QList<QSize> sizes = device.photoResolutions();
    if (sizes.isEmpty() || (wanted.width() <= 0 && wanted.height() <= 0)) return {};
    const auto area = [](const QSize& s) { return qint64(s.width()) * s.height(); };
    QSize largest;
    for (const QSize& s : sizes)
        if (area(s) > area(largest)) largest = s;
    QSize best = largest;
    for (const QSize& s : sizes) {
        const bool sameShape = qint64(s.width()) * largest.height() == qint64(s.height()) * largest.width();
        const bool covers = (wanted.width() > 0 && s.width() >= wanted.width()) ||
                            (wanted.height() > 0 && s.height() >= wanted.height());
        if (sameShape && covers && area(s) < area(best)) best = s;
    }
    return best;
}

class Session final : public TCameraSession
{
public:
    Session(const TOptions& options, const QCameraDevice& device) : FOptions(options)
    {
        if (options.Source == TSource::DefaultCamera) {
            FCamera = std::make_unique<QCamera>(device);
            QObject::connect(FCamera.get(), &QCamera::errorOccurred, &FContext,
                             [this](QCamera::Error error, const QString& text) {
                                 if (error == QCamera::NoError || FStopped) return;
                                 if (FOptions.OnError) FOptions.OnError(text);
                             });
            FSession.setCamera(FCamera.get());
            FSession.setVideoSink(&FSink);
        }
        if (options.Stills) {
            FCapture = std::make_unique<QImageCapture>();
            if (const QSize size = stillResolution(device, options.StillSize); size.isValid())
                FCapture->setResolution(size);
            FSession.setImageCapture(FCapture.get());
            QObject::connect(FCapture.get(), &QImageCapture::imageCaptured, &FContext,
                             [this](int, const QImage& image) {
                                 if (!FStopped && FOptions.OnCaptured) FOptions.OnCaptured(image);
                             });
            QObject::connect(FCapture.get(), &QImageCapture::errorOccurred, &FContext,
                             [this](int, QImageCapture::Error, const QString& text) {
                                 if (!FStopped && FOptions.OnCaptureError) FOptions.OnCaptureError(text);
                             });
        }
        if (!options.OnFrame) return;
        if (options.FrameThread == TFrameThread::Delivering) {
            // The connection keeps its own copy of the function while a frame is in it, so a frame
            // that is still being delivered when the session goes finishes safely.
            QObject::connect(
                &FSink, &QVideoSink::videoFrameChanged, &FContext,
                [onFrame = options.OnFrame](const QVideoFrame& frame) {
                    onFrame(frame.toImage(), frame.startTime());
                },
                Qt::DirectConnection);
        } else {
            QObject::connect(&FSink, &QVideoSink::videoFrameChanged, &FContext,
                             [this](const QVideoFrame& frame) {
                                 if (!FStopped) FOptions.OnFrame(frame.toImage(), frame.startTime());
                             });
        }
    }

    ~Session() override
    {
        Stop();
        FSession.setImageCapture(nullptr);
        FSession.setVideoSink(nullptr);
        FSession.setCamera(nullptr);
    }

    void Start() override
    {
        if (FCamera && !FStopped) FCamera->start();
    }

    void Stop() override
    {
        FStopped = true;
        FSink.disconnect(&FContext);
        if (FCapture) FCapture->disconnect(&FContext);
        if (FCamera) {
            FCamera->disconnect(&FContext);
            FCamera->stop();
        }
    }

    bool Active() const override { return FCamera ? FCamera->isActive() : !FStopped; }

    bool Capture() override
    {
        return !FStopped && FCapture && FCapture->isReadyForCapture() && FCapture->capture() >= 0;
    }

    void Feed(const QImage& picture) override
    {
        if (FCamera || FStopped || picture.isNull()) return;
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        QVideoFrame frame(QVideoFrameFormat(
            rgb.size(), QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32)));
        if (!frame.map(QVideoFrame::WriteOnly)) return;
        const int rowBytes = rgb.width() * 4;
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), rgb.constScanLine(y),
                        size_t(rowBytes));
        frame.unmap();
        FSink.setVideoFrame(frame);
    }

private:
    const TOptions FOptions;
    bool FStopped = false; // read and written on the session's thread only
    QMediaCaptureSession FSession;
    std::unique_ptr<QCamera> FCamera; // none for a fed source
    QVideoSink FSink;
    std::unique_ptr<QImageCapture> FCapture;
    // What the reports are bound to: it lives on the session's thread and goes first.
    QObject FContext;
};

} // namespace

extern "C" Q_DECL_EXPORT TCameraSession* BrindleNewCameraSession(const TCameraSession::TOptions& options)
{
    QCameraDevice device;
    if (options.Source == TCameraSession::TSource::DefaultCamera) {
        device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) return nullptr;
    }
    return new Session(options, device);
}
