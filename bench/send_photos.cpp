// Sending photos: 20 camera-like photos (4000 x 3000 sources with sensor grain, delivered through the
// camera action, which scales them to 1024 x 768 as the client does) through SendAttachments to the
// stand-in server on loopback. Two figures, sides interleaved round by round, medians:
// - the send against encoding the same photos on the same worker threads with the same encoder
//   (TJpegBatch), which is the part of the send that is not posting;
// - our encoder (EncodeJpeg) against TurboJPEG called directly on the same pixels with the same
//   settings, one photo after another on this thread, the two alternating photo by photo.
// And the peak memory growth of a send against the total JPEG size.
#include "Application.h"
#include "BenchMemory.h"
#include "BenchServer.h"
#include "BrindleClient.h"
#include "CameraPhotos.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "SecurityClientdm.h"
#include "device/ImageCodec.h"
#include "device/PhotoActions.h"
#include "ui/ListView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <turbojpeg.h>

namespace {
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of one side, or a negative number when it failed.
double timed(const std::function<bool()>& side)
{
    QElapsedTimer t;
    t.start();
    const bool ok = side();
    return ok ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// One photo through TurboJPEG as a program would call it: a handle kept, the photo's own 32-bit
// pixels, 4:2:0 at quality 50 with the accurate DCT. The file's size, or -1 when it failed.
qint64 turboEncode(tjhandle handle, const QImage& image)
{
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok =
        image.format() == QImage::Format_RGB32 &&
        tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    TJPF_BGRX, &jpeg, &size, TJSAMP_420, 50, TJFLAG_ACCURATEDCT) == 0;
    tjFree(jpeg);
    return ok ? qint64(size) : -1;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));

    QProcess serverProcess;
    const quint16 port =
        Bench::StartServerProcess(serverProcess, QDir(home.path()).filePath(QStringLiteral("server")));
    if (port == 0 || !Bench::WriteSignedInConfig(port)) return 1;

    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    if (!waitFor(
            [] { return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible(); },
            20000)) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }
    TBrindleFrame* frame = frmBrindleClient->BrindleFrame()->Frame();
    frame->ParseBarCode(QStringLiteral("DS10452")); // a job without a checklist tab: pictures only
    const int count = 20;
    for (int i = 0; i < count; ++i)
        frame->TakePhotoFromCameraAction1->Deliver(Bench::CameraPhoto(QSize(4000, 3000), i));
    // The very pixels a send encodes.
    QList<QImage> photos;
    for (int i = 0; i < frame->lstHistory->count(); ++i)
        photos << frame->lstHistory->Item(i)->Bitmap();
    if (photos.size() != count || photos.first().size() != QSize(1024, 768)) {
        std::fprintf(stderr, "the photos did not reach the list as expected\n");
        return 1;
    }

    constexpr int rounds = 9;
    QList<double> parallelMs, sendMs, ourMs, turboMs;
    qint64 jpegBytes = 0, turboBytes = 0;
    qint64 peakGrowthKb = -1;
    bool peakReset = false;
    bool failed = false;
    const auto record = [&failed](QList<double>& list, double ms, const char* what) {
        if (ms < 0) {
            std::printf("  %s: FAILED\n", what);
            failed = true;
        } else {
            list << ms;
        }
    };
    tjhandle turboHandle = tjInitCompress();
    if (!turboHandle) return 1;
    for (int round = 0; round < rounds && !failed; ++round) {
        record(parallelMs, timed([&] {
                   TJpegBatch batch(photos, 50);
                   qint64 total = 0;
                   for (int i = 0; i < count; ++i) {
                       const QByteArray jpeg = batch.Take(i);
                       if (!jpeg.startsWith("\xFF\xD8")) return false;
                       total += jpeg.size();
                   }
                   jpegBytes = total;
                   return true;
               }),
               "parallel encoding");

        peakReset = Bench::ResetPeak();
        const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
        QString error;
        record(sendMs, timed([&] {
                   error = frame->SendAttachments();
                   return error.isEmpty();
               }),
               "SendAttachments");
        if (!error.isEmpty()) std::fprintf(stderr, "send failed: %s\n", qPrintable(error));
        if (round == 0) peakGrowthKb = Bench::StatusKb("VmHWM:") - before;

        // Photo by photo, each side first in turn, so that neither gets the warmer caches.
        double our = 0, turbo = 0;
        qint64 turboTotal = 0;
        for (int i = 0; i < count && our >= 0 && turbo >= 0; ++i) {
            const QImage& image = photos.at(i);
            const auto ours = [&] {
                const double ms = timed([&] { return !EncodeJpeg(image, 50).isEmpty(); });
                our = ms < 0 ? -1 : our + ms;
            };
            const auto direct = [&] {
                qint64 size = -1;
                const double ms = timed([&] { return (size = turboEncode(turboHandle, image)) > 0; });
                turbo = ms < 0 ? -1 : turbo + ms;
                turboTotal += size;
            };
            if (i % 2) {
                ours();
                direct();
            } else {
                direct();
                ours();
            }
        }
        turboBytes = turboTotal;
        record(ourMs, our, "serial EncodeJpeg");
        record(turboMs, turbo, "serial TurboJPEG");
    }
    tjDestroy(turboHandle);
    if (failed) return 1;

    const double mb = double(jpegBytes) / (1024.0 * 1024.0);
    std::printf(
        "send_photos: %d camera-like photos (4000 x 3000 with grain, delivered at 1024 x 768), %.2f MB of "
        "JPEG at quality 50 (%.1f KB each), median of %d interleaved rounds\n",
        count, mb, double(jpegBytes) / 1024.0 / count, rounds);
    std::printf("  parallel encoding (TJpegBatch, %d threads): %8.1f ms\n",
                QThreadPool::globalInstance()->maxThreadCount(), median(parallelMs));
    std::printf(
        "  SendAttachments to loopback:               %8.1f ms (stand-in server in its own process)\n",
        median(sendMs));
    std::printf("  serial EncodeJpeg:                         %8.1f ms\n", median(ourMs));
    std::printf("  serial TurboJPEG called directly:          %8.1f ms (%.2f MB)\n", median(turboMs),
                double(turboBytes) / (1024.0 * 1024.0));
    std::printf("ratio send / parallel encode: %.2f (goal <= 1.3)\n", median(sendMs) / median(parallelMs));
    std::printf("ratio jpeg encode / libjpeg-turbo: %.2f (goal <= 1.1)\n", median(ourMs) / median(turboMs));
    std::printf("ratio peak memory growth / JPEG total: %.1f (goal <= 40)%s\n",
                double(peakGrowthKb) * 1024.0 / double(jpegBytes),
                peakReset ? "" : " [peak could not be reset; an upper bound]");

    delete frmBrindleClient;
    serverProcess.terminate();
    serverProcess.waitForFinished(5000);
    return 0;
}
