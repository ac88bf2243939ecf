// Loading a 48 MP camera JPEG (8000 x 6000, sensor grain, quality 92, as a phone writes it) from a
// file to the photo list: the library action's DeliverFile, which decodes it straight at the size the
// list keeps (1024 x 768), adds it, previews it and makes its thumbnail; against TurboJPEG decoding
// the same file at its nearest scaling factor that still covers 1024 x 768 (reading the file
// included). Sides interleaved, each first in turn, medians of the rounds with their spread; the
// figure is the median of the rounds' ratios. The peak memory of one load is taken in fresh processes,
// where no freed memory hides it, as a multiple of the 1024-pixel result.
//
//   photo_load [rounds]   (default 9)
#include "Application.h"
#include "BenchMemory.h"
#include "BenchServer.h"
#include "BenchStats.h"
#include "BrindleClient.h"
#include "CameraPhotos.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "device/PhotoActions.h"
#include "ui/ListView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <turbojpeg.h>
#include <vector>

namespace {
const QSize kSource(8000, 6000);
const QSize kListed(1024, 768);

bool writeCameraJpeg(const QString& path)
{
    const QImage source = Bench::CameraPhoto(kSource, 7);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok =
        handle && tjCompress2(handle, source.constBits(), source.width(), int(source.bytesPerLine()),
                              source.height(), TJPF_BGRX, &jpeg, &size, TJSAMP_420, 92, 0) == 0;
    QFile file(path);
    const bool written = ok && file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(jpeg), qint64(size)) == qint64(size);
    tjFree(jpeg);
    if (handle) tjDestroy(handle);
    return written;
}

// The client as the program starts it, signed in to a stand-in server of its own, with a job loaded.
struct Client
{
    QTemporaryDir home;
    QProcess server;
    TBrindleFrame* frame = nullptr;

    bool start()
    {
        const quint16 port =
            Bench::StartServerProcess(server, QDir(home.path()).filePath(QStringLiteral("server")));
        if (port == 0 || !Bench::WriteSignedInConfig(port)) return false;
        dmSecurityClient = new TdmSecurityClient(qApp);
        dmCaptureClient = new TdmCaptureClient(qApp);
        frmBrindleClient = new TfrmBrindleClient();
        frmBrindleClient->show();
        if (!Bench::WaitFor(
                [] {
                    return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible();
                },
                20000))
            return false;
        frame = frmBrindleClient->BrindleFrame()->Frame();
        frame->ParseBarCode(QStringLiteral("DS10452"));
        return frame->btnCamera->isEnabled();
    }
    ~Client()
    {
        delete frmBrindleClient;
        server.terminate();
        server.waitForFinished(5000);
    }

    // One load to the list; the listed photo, or a null one when it failed.
    QImage load(const QString& path)
    {
        const int before = frame->lstHistory->count();
        try {
            frame->TakePhotoFromLibraryAction->DeliverFile(path);
        } catch (const Exception& e) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(e.Message()));
            return {};
        }
        if (frame->lstHistory->count() != before + 1) return {};
        const QImage photo = frame->lstHistory->Item(before)->Bitmap();
        return photo.size() == kListed ? photo : QImage();
    }
};

// TurboJPEG's own way: the file's bytes, its header, then a decode at the smallest scaling factor
// whose picture still covers the listed size. The decoded size, or an empty one when it failed.
QSize turboDecode(const QString& path, std::vector<unsigned char>& pixels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    tjhandle handle = tjInitDecompress();
    if (!handle) return {};
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* jpeg = reinterpret_cast<const unsigned char*>(bytes.constData());
    QSize decoded;
    if (tjDecompressHeader3(handle, jpeg, (unsigned long)bytes.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        const QSize target = QSize(width, height).scaled(kListed, Qt::KeepAspectRatio);
        for (int i = 0; i < count; ++i) {
            const QSize s(TJSCALED(width, factors[i]), TJSCALED(height, factors[i]));
            if (s.width() >= target.width() && s.height() >= target.height() &&
                (decoded.isEmpty() ||
                 qint64(s.width()) * s.height() < qint64(decoded.width()) * decoded.height()))
                decoded = s;
        }
        pixels.resize(size_t(decoded.width()) * size_t(decoded.height()) * 4);
        if (tjDecompress2(handle, jpeg, (unsigned long)bytes.size(), pixels.data(), decoded.width(), 0,
                          decoded.height(), TJPF_BGRX, 0) != 0)
            decoded = QSize();
    }
    tjDestroy(handle);
    return decoded;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// A fresh process's one load: prints its peak memory growth in KB and whether the peak could be reset.
int freshLoad(const QString& path)
{
    Client client;
    if (!client.start()) return 1;
    const bool peakReset = Bench::ResetPeak();
    const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
    const QImage photo = client.load(path);
    const qint64 growthKb = Bench::StatusKb("VmHWM:") - before;
    if (photo.isNull()) return 1;
    std::printf("%lld %d\n", static_cast<long long>(growthKb), int(peakReset));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir files;
    Bench::UseScratchHome(files.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    if (argc > 2 && qstrcmp(argv[1], "--fresh-load") == 0) return freshLoad(QString::fromLocal8Bit(argv[2]));

    const QString path = QDir(files.path()).filePath(QStringLiteral("48mp.jpg"));
    if (!writeCameraJpeg(path)) {
        std::fprintf(stderr, "could not write the test photo\n");
        return 1;
    }
    Client client;
    if (!client.start()) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }

    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    std::vector<double> loadMs, turboMs, ratios;
    QSize turboSize;
    std::vector<unsigned char> pixels;
    qint64 resultBytes = 0;
    // Whatever a side leaves running (the listed photo's encoding ahead, its removal) is over, untimed,
    // before the next side starts.
    const auto quiet = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    for (int round = 0; round < rounds; ++round) {
        double load = -1, turbo = -1;
        const auto loadSide = [&] {
            quiet();
            QElapsedTimer t;
            t.start();
            const QImage photo = client.load(path);
            load = double(t.nsecsElapsed()) / 1e6;
            if (photo.isNull()) return false;
            resultBytes = photo.sizeInBytes();
            client.frame->lstHistory->DeleteItem(0);
            return true;
        };
        const auto turboSide = [&] {
            quiet();
            QElapsedTimer t;
            t.start();
            turboSize = turboDecode(path, pixels);
            turbo = double(t.nsecsElapsed()) / 1e6;
            return !turboSize.isEmpty();
        };
        // Each side first in turn.
        const bool ok = round % 2 == 0 ? loadSide() && turboSide() : turboSide() && loadSide();
        if (!ok) {
            std::printf("  %s: FAILED\n", load < 0 ? "photo load" : "TurboJPEG scaled decode");
            return 1;
        }
        loadMs.push_back(load);
        turboMs.push_back(turbo);
        ratios.push_back(load / turbo);
    }

    constexpr int freshRuns = 5;
    qint64 growthKb = 0;
    bool peakReset = true;
    for (int run = 0; run < freshRuns; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fresh-load"), path});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            std::printf("  fresh load: FAILED\n");
            return 1;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        growthKb = std::max(growthKb, words.value(0).toLongLong());
        peakReset = peakReset && words.value(1) == "1";
    }

    std::printf("photo_load: a %d x %d camera JPEG of %.1f MB to a %d x %d photo in the list, median of %d "
                "interleaved rounds (min - max); load average %.2f\n",
                kSource.width(), kSource.height(), double(QFileInfo(path).size()) / (1024.0 * 1024.0),
                kListed.width(), kListed.height(), rounds, loadAverage());
    std::printf("  DeliverFile to the photo list:            %8.1f ms %s\n", Bench::Median(loadMs),
                qPrintable(Bench::Spread(loadMs)));
    std::printf("  TurboJPEG decode at %4d x %4d from file: %8.1f ms %s\n", turboSize.width(),
                turboSize.height(), Bench::Median(turboMs), qPrintable(Bench::Spread(turboMs)));
    std::printf("  the rounds' ratios %s\n", qPrintable(Bench::Spread(ratios, 2)));
    std::printf("  peak memory growth of one load, largest of %d fresh processes: %.1f MB\n", freshRuns,
                double(growthKb) / 1024.0);
    std::printf("ratio photo load (48 MP JPEG) / libjpeg-turbo scaled decode: %.2f (goal <= 1.3)\n",
                Bench::Median(ratios));
    std::printf("ratio peak memory of the load / 1024-pixel result: %.1f (goal <= 8)%s\n",
                double(growthKb) * 1024.0 / double(resultBytes),
                peakReset ? "" : " [peak could not be reset; an upper bound]");
    return 0;
}
