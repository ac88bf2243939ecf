// One post of a photo delta (about 1.4 MB, the size 20 photos make) to the stand-in server in its own
// process, through the client's HTTP stack against the same request through Qt's network manager as
// the client sent it before (Qt 6.4 does not set TCP_NODELAY, so the end of every upload waits for a
// delayed acknowledgement). Both sides post the same bytes with the same headers, interleaved; each
// figure is the best and the median of the runs, and the server stores every post.
#include "AttachmentTable.h"
#include "BenchServer.h"
#include "BenchStats.h"
#include "data/FDMemTable.h"
#include "device/ImageCodec.h"
#include "net/EMSClient.h"
#include "net/HttpTransfer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QImage samplePhoto(int seed)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor::fromHsv((seed * 37) % 360, 90, 200));
    QRandomGenerator rng(quint32(seed) + 1);
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
        p.setPen(Qt::NoPen);
        p.drawEllipse(rng.bounded(640), rng.bounded(480), 10 + rng.bounded(160), 10 + rng.bounded(120));
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's default platform needs a display and aborts without one; the photos are drawn in memory.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;

    QProcess serverProcess;
    const quint16 port =
        Bench::StartServerProcess(serverProcess, QDir(home.path()).filePath(QStringLiteral("server")));
    if (port == 0) return 1;

    TEMSProvider provider;
    provider.SetURLHost(QStringLiteral("127.0.0.1"));
    provider.SetURLPort(port);
    provider.SetURLBasePath(QStringLiteral("RADServer11/EMSServer.dll"));
    TBackendAuth auth;
    auth.SetProvider(&provider);
    auth.SetUserName(QStringLiteral("demo"));
    auth.SetPassword(QStringLiteral("demo"));
    auth.Login();
    auth.SetAuthentication(TBackendAuthentication::Session);

    Bench::AttachmentTable photos;
    for (int i = 0; photos.table.ChangeCount() < 200 && photos.schema.WriteDelta().Size() < 1400 * 1024; ++i)
        photos.Add(EncodeJpeg(samplePhoto(i), 50), i);
    const QByteArray body = photos.schema.DeltaDocument();
    const QUrl url = provider.ResourceURL(QStringLiteral("Capture/PostAttachments?Database=CR_CORROW"));
    const THttpHeaders headers{{"X-Embarcadero-Api-Version", "1"},
                               {"Content-Type", TEMSFireDACClient::ContentType},
                               {"Accept", TEMSFireDACClient::ContentType},
                               {"X-Embarcadero-Session-Token", auth.LoggedInToken().toUtf8()}};

    QNetworkAccessManager manager;
    const auto postQt = [&] {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& h : headers)
            request.setRawHeader(h.first, h.second);
        QNetworkReply* reply = manager.sendCustomRequest(request, "POST", body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        const bool ok = reply->error() == QNetworkReply::NoError && reply->readAll().isEmpty();
        delete reply;
        return ok;
    };
    const auto postCurl = [&] {
        THttpRequest request;
        request.Verb = "POST";
        request.URL = url;
        request.Headers = headers;
        request.Body = body;
        const THttpReply reply = THttpTransfer::Run(request);
        return reply.Failure == THttpReply::TFailure::None && reply.Status == 200 && reply.Body.isEmpty();
    };
    const auto timed = [](const auto& post, std::vector<double>& into) {
        QElapsedTimer t;
        t.start();
        if (!post()) return false;
        into.push_back(double(t.nsecsElapsed()) / 1e6);
        return true;
    };

    // One of each first, so both sides start with a connection open and warm caches.
    if (!postQt() || !postCurl()) {
        std::fprintf(stderr, "a post failed\n");
        return 1;
    }
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 15;
    std::vector<double> qt, curl;
    for (int run = 0; run < runs; ++run) {
        if (!timed(postQt, qt) || !timed(postCurl, curl)) {
            std::fprintf(stderr, "a post failed\n");
            return 1;
        }
    }

    std::printf("post_delta: one post of %.2f MB (%d photo rows) to the stand-in server in its own process, "
                "%d runs each, interleaved\n",
                double(body.size()) / (1024.0 * 1024.0), photos.table.ChangeCount(), runs);
    std::printf("  Qt network manager (before): best %7.1f ms, median %7.1f ms\n", Bench::Fastest(qt),
                Bench::Median(qt));
    std::printf("  client HTTP stack (libcurl): best %7.1f ms, median %7.1f ms\n", Bench::Fastest(curl),
                Bench::Median(curl));
    std::printf("  ratio now / before (median): %.2f (goal <= 0.70)\n",
                Bench::Median(curl) / Bench::Median(qt));

    serverProcess.terminate();
    serverProcess.waitForFinished(5000);
    return 0;
}
