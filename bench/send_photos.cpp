// Sending photos: 20 camera-like photos (4000 x 3000 sources with sensor grain, delivered through the
// camera action, which scales them to 1024 x 768 as the client does) to the stand-in server on
// loopback. A send is timed as the user waits for it: from the Yes of "Send Information To Server?"
// to "Pictures were Sent Successfully!". Each photo is encoded as it enters the list, so a send of
// photos taken a while before encodes nothing: its floor is the post of the same rows alone (files
// made, no dialog, no progress), most of it the stand-in server receiving, checking and storing the
// photos. Sides interleaved round by round, each first in turn, medians with their spread:
// - the send of photos taken a while before, against the post of the same rows alone (the figure is
//   the median of the rounds' ratios);
// - the send with the photos taken one right after the other and Yes at once after the last one, so
//   that the last photo's encoding, started as it came in, has only just begun: shown beside its own
//   floor, the post alone and one photo's encoding;
// - our encoder (EncodeJpeg) against TurboJPEG called directly on the same pixels with the same
//   settings, one photo after another on this thread, the two alternating photo by photo.
// And the peak memory growth of a send against the total JPEG size.
//
//   send_photos [rounds]   (default 9)
#include "Application.h"
#include "BenchMemory.h"
#include "BenchServer.h"
#include "BenchStats.h"
#include "BrindleClient.h"
#include "CameraPhotos.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "data/FDMemTable.h"
#include "device/ImageCodec.h"
#include "device/PhotoActions.h"
#include "net/EMSClient.h"
#include "ui/FrameStand.h"
#include "ui/ListView.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <turbojpeg.h>

namespace {
// Lets pending repaints and animations (the fade of the last message) run out, untimed.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

int storedPhotos(const QString& serverData)
{
    int n = 0;
    QDirIterator it(serverData, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));

    QProcess serverProcess;
    const QString serverData = QDir(home.path()).filePath(QStringLiteral("server"));
    const quint16 port = Bench::StartServerProcess(serverProcess, serverData);
    if (port == 0 || !Bench::WriteSignedInConfig(port)) return 1;

    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    if (!Bench::WaitFor(
            [] { return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible(); },
            20000)) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }
    TBrindleFrame* frame = frmBrindleClient->BrindleFrame()->Frame();
    frame->ParseBarCode(QStringLiteral("DS10452")); // a job without a checklist tab: pictures only
    const int count = 20;
    // The camera's pictures are kept (about 1 GB) so that a round's photos come in one right after the
    // other, as fast as the camera action takes them.
    QList<int> seeds(count);
    std::iota(seeds.begin(), seeds.end(), 0);
    const QList<QImage> sources = QtConcurrent::blockingMapped(
        seeds, [](int seed) { return Bench::CameraPhoto(QSize(4000, 3000), seed); });

    const auto emptyList = [frame] {
        while (frame->lstHistory->count() > 0)
            frame->lstHistory->DeleteItem(frame->lstHistory->count() - 1);
        QThreadPool::globalInstance()->waitForDone();
        settle(50);
    };
    const auto takePhotos = [&] {
        for (const QImage& source : sources)
            frame->TakePhotoFromCameraAction1->Deliver(source);
    };

    takePhotos();
    // The very pixels a send encodes (the camera action scales the same sources the same way each time).
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    QList<QImage> photos;
    for (int i = 0; i < frame->lstHistory->count(); ++i)
        photos << frame->lstHistory->Item(i)->Bitmap();
    if (photos.size() != count || photos.first().size() != QSize(1024, 768)) {
        std::fprintf(stderr, "the photos did not reach the list as expected\n");
        return 1;
    }

    // Send pressed and the server reached: the question is up, and the clock runs from its Yes.
    int sends = 0;
    const auto send = [&] {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Send Information To Server?"), dtConfirmation,
                                         mtSendToServer);
        TWaitFrame* wait = frmBrindleClient->WaitFrame()->Frame();
        settle(200); // the question is read
        const double ms = timed([&] {
            wait->btnYes->click();
            QElapsedTimer limit;
            limit.start();
            while (wait->lbDialogType->text() != QLatin1String("Information") && limit.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            return wait->MessageText() == QLatin1String("Pictures were Sent Successfully!");
        });
        if (ms < 0) std::fprintf(stderr, "send failed: %s\n", qPrintable(wait->MessageText()));
        ++sends;
        settle(200);
        return ms;
    };

    // The files the list's photos were given as they came in: the very bytes a send posts.
    QThreadPool::globalInstance()->waitForDone();
    QList<QByteArray> jpegs;
    qint64 jpegBytes = 0;
    {
        TJpegBatch made(photos, 50, &frame->PhotoJpegs());
        for (int i = 0; i < count; ++i) {
            jpegs << made.Take(i);
            jpegBytes += jpegs.last().size();
        }
    }

    std::vector<double> atOnceMs, aheadMs, postMs, ourMs, turboMs, sendRatios;
    qint64 turboBytes = 0;
    qint64 peakGrowthKb = -1;
    bool peakReset = false;
    bool failed = false;
    const auto record = [&failed](std::vector<double>& list, double ms, const char* what) {
        if (ms < 0) {
            std::printf("  %s: FAILED\n", what);
            failed = true;
        } else {
            list.push_back(ms);
        }
    };
    const auto sendAtOnce = [&](bool measurePeak) {
        emptyList();
        takePhotos();
        // No waiting of any kind between the last photo and Yes.
        qint64 before = 0;
        if (measurePeak) {
            peakReset = Bench::ResetPeak();
            before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
        }
        record(atOnceMs, send(), "send right after the photos");
        if (measurePeak) peakGrowthKb = Bench::StatusKb("VmHWM:") - before;
    };
    const auto sendAhead = [&] {
        emptyList();
        takePhotos();
        QThreadPool::globalInstance()->waitForDone(); // the encodings made while the user looked on
        settle(50);
        record(aheadMs, send(), "send of photos taken a while before");
    };
    // The rows a send of these photos posts, built as the send builds them; only the post is timed.
    const auto postAlone = [&] {
        TFDMemTable* rows = dmCaptureClient->FDMTAttachments;
        rows->Close();
        rows->Open();
        for (int i = 0; i < jpegs.size(); ++i) {
            rows->Append();
            rows->FieldByName(QStringLiteral("REC_TYPE")).SetAsString(frame->Prefix);
            rows->FieldByName(QStringLiteral("DOCUMENT_ID")).SetAsInteger(frame->Suffix.toInt());
            rows->FieldByName(QStringLiteral("LATITUDE")).SetAsFloat(frame->FLatitude);
            rows->FieldByName(QStringLiteral("LONGITUDE")).SetAsFloat(frame->FLongitude);
            rows->FieldByName(QStringLiteral("USER_LOGIN_ID")).SetAsInteger(frmBrindleClient->UserLoginID());
            rows->FieldByName(QStringLiteral("Modified")).SetAsBoolean(false);
            rows->FieldByName(QStringLiteral("DESCRIPTION"))
                .SetAsString(QStringLiteral("10452-IMG%1").arg(i + 1));
            rows->FieldByName(QStringLiteral("BITMAP")).SetAsBytes(jpegs.at(i));
            rows->Post();
        }
        TEMSFireDACClient* client = dmCaptureClient->EMSFDClientAttachments;
        client->SetResource(QStringLiteral("Capture/PostAttachments?Database=") + Global::Database);
        client->ClearParameters();
        settle(50);
        const double ms = timed([&] {
            try {
                client->PostUpdates();
                return true;
            } catch (const Exception& e) {
                std::fprintf(stderr, "post failed: %s\n", qPrintable(e.Message()));
                return false;
            }
        });
        rows->Close();
        ++sends;
        settle(50);
        record(postMs, ms, "post alone");
    };
    tjhandle turboHandle = tjInitCompress();
    if (!turboHandle) return 1;
    const std::vector<std::function<void()>> sides{[&] { sendAtOnce(false); }, sendAhead, postAlone};
    for (int round = 0; round < rounds && !failed; ++round) {
        if (round == 0) sendAtOnce(true); // the peak, from a round of its own
        // Each side first in turn, so that none gets the warmer caches every time.
        for (size_t i = 0; i < sides.size(); ++i)
            sides[(size_t(round) + i) % sides.size()]();
        if (!failed) sendRatios.push_back(aheadMs.back() / postMs.back());

        // Photo by photo, each side first in turn.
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
            if ((i + round) % 2) {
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
    // Every send said it succeeded; the server must also hold every photo of every send.
    if (!failed && storedPhotos(serverData) != sends * count) {
        std::printf("  stored photos: FAILED (%d stored for %d sends of %d)\n", storedPhotos(serverData),
                    sends, count);
        failed = true;
    }
    if (failed) return 1;

    const double mb = double(jpegBytes) / (1024.0 * 1024.0);
    const double onePhotoMs = Bench::Median(ourMs) / count;
    std::printf(
        "send_photos: %d camera-like photos (4000 x 3000 with grain, taken one after the other through the "
        "camera action, listed at 1024 x 768), %.2f MB of JPEG at quality 50 (%.1f KB each), median of %d "
        "interleaved rounds (min - max); load average %.2f\n",
        count, mb, double(jpegBytes) / 1024.0 / count, rounds, loadAverage());
    std::printf("  send, photos taken a while before:               %8.1f ms %s\n", Bench::Median(aheadMs),
                qPrintable(Bench::Spread(aheadMs)));
    std::printf("  the post of the same rows alone:                 %8.1f ms %s\n", Bench::Median(postMs),
                qPrintable(Bench::Spread(postMs)));
    std::printf("    (a send runs from the Yes of \"Send Information To Server?\" to \"Pictures were Sent "
                "Successfully!\", the stand-in server in its own process; the rounds' ratios %s)\n",
                qPrintable(Bench::Spread(sendRatios, 2)));
    std::printf("  send, Yes at once after the last photo:          %8.1f ms %s, against its floor of the "
                "post alone and one photo's encoding, %.1f ms: %.2f\n",
                Bench::Median(atOnceMs), qPrintable(Bench::Spread(atOnceMs)),
                Bench::Median(postMs) + onePhotoMs,
                Bench::Median(atOnceMs) / (Bench::Median(postMs) + onePhotoMs));
    std::printf("  serial EncodeJpeg:                               %8.1f ms %s\n", Bench::Median(ourMs),
                qPrintable(Bench::Spread(ourMs)));
    std::printf("  serial TurboJPEG called directly:                %8.1f ms %s (%.2f MB)\n",
                Bench::Median(turboMs), qPrintable(Bench::Spread(turboMs)),
                double(turboBytes) / (1024.0 * 1024.0));
    std::printf("ratio send / post alone: %.2f (goal <= 1.2)\n", Bench::Median(sendRatios));
    std::printf("ratio jpeg encode / libjpeg-turbo: %.2f (goal <= 1.1)\n",
                Bench::Median(ourMs) / Bench::Median(turboMs));
    std::printf("ratio peak memory growth / JPEG total: %.1f (goal <= 40)%s\n",
                double(peakGrowthKb) * 1024.0 / double(jpegBytes),
                peakReset ? "" : " [peak could not be reset; an upper bound]");

    delete frmBrindleClient;
    serverProcess.terminate();
    serverProcess.waitForFinished(5000);
    return 0;
}
