// Sending photos: 20 photos of 1024 x 768 through SendAttachments to the stand-in server on loopback,
// against encoding those 20 JPEGs at quality 50 one after another in the same process. Prints both,
// the ratio and the peak memory growth against the total JPEG size.
#include "BenchServer.h"
#include "Application.h"
#include "BenchMemory.h"
#include "BrindleClient.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "device/ImageCodec.h"
#include "device/PhotoActions.h"
#include "SecurityClientdm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProcess>
#include <cstdio>

namespace {
// A photo-like picture: a gradient with shapes, so the JPEG is of a realistic size.
QImage samplePhoto(int seed)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 768);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 90, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 53) % 360, 140, 90));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(quint32(seed) + 1);
    for (int i = 0; i < 120; ++i) {
        p.setBrush(QColor::fromRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256), 160));
        p.setPen(Qt::NoPen);
        p.drawRect(rng.bounded(1024), rng.bounded(768), 20 + rng.bounded(200), 20 + rng.bounded(150));
    }
    return image;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));

    QProcess serverProcess;
    const quint16 port = Bench::StartServerProcess(serverProcess, QDir(home.path()).filePath(QStringLiteral("server")));
    if (port == 0 || !Bench::WriteSignedInConfig(port)) return 1;

    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    if (!waitFor([] { return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible(); }, 20000)) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }
    TBrindleFrame* frame = frmBrindleClient->BrindleFrame()->Frame();
    frame->ParseBarCode(QStringLiteral("DS10452")); // a job without a checklist tab: pictures only
    const int count = 20;
    QList<QImage> photos;
    for (int i = 0; i < count; ++i) {
        photos << samplePhoto(i);
        frame->TakePhotoFromCameraAction1->Deliver(photos.last());
    }

    // The two sides alternate, best of several: encoding the photos one after another on this thread,
    // and the whole send (rows, delta document, post, the server storing the files).
    constexpr int runs = 5;
    qint64 jpegBytes = 0;
    double encodeMs = 1e18, sendMs = 1e18;
    qint64 peakGrowthKb = -1;
    bool peakReset = false;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        qint64 total = 0;
        for (const QImage& image : photos) total += EncodeJpeg(image, 50).size();
        encodeMs = qMin(encodeMs, double(t.nsecsElapsed()) / 1e6);
        jpegBytes = total;

        peakReset = Bench::ResetPeak();
        const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
        t.start();
        const QString error = frame->SendAttachments();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "send failed: %s\n", qPrintable(error));
            return 1;
        }
        sendMs = qMin(sendMs, ms);
        if (run == 0) peakGrowthKb = Bench::StatusKb("VmHWM:") - before;
    }

    const double mb = double(jpegBytes) / (1024.0 * 1024.0);
    std::printf("send_photos: %d photos of 1024 x 768, %.2f MB of JPEG at quality 50, best of %d alternating runs\n",
                count, mb, runs);
    std::printf("  serial encoding only:        %8.1f ms\n", encodeMs);
    std::printf("  SendAttachments to loopback: %8.1f ms (stand-in server in its own process)\n", sendMs);
    std::printf("ratio send / encode: %.2f (goal <= 1.1)\n", sendMs / encodeMs);
    std::printf("ratio peak memory growth / JPEG total: %.1f (goal <= 40)%s\n",
                double(peakGrowthKb) * 1024.0 / double(jpegBytes),
                peakReset ? "" : " [peak could not be reset; an upper bound]");

    delete frmBrindleClient;
    serverProcess.terminate();
    serverProcess.waitForFinished(5000);
    return 0;
}
