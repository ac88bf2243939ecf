// Content that once took seconds and gigabytes, as the user meets it: a progressive JPEG of a few
// hundred bytes that says 16000 or 30000 pixels square, through "Load From Photos"; a compressed
// drawing that says 256 x 256 as a map tile, an icon and a photo; an icon file that says 256 x 256 and
// holds a 5000 x 5000 picture; and a document of 250 MB of Base64 opened from the attachment grid
// (decoded, written and shown). For each: the longest the UI thread was held (the longest gap between
// the ticks of a 1 ms timer, or the call itself where it runs on the UI thread), and the peak memory
// growth of the process. Goals: under 100 ms and under 300 MB. A worker that only waits gives what
// the machine's own load does to the ticks; the received reply is freed on the UI thread here.
#include "Application.h"
#include "BenchMemory.h"
#include "PictureHeader.h"
#include "SysUtils.h"
#include "Threading.h"
#include "data/PdfDocuments.h"
#include "device/PhotoActions.h"
#include "net/HttpTransfer.h"
#include "ui/MapControl.h"
#include "xPlat.OpenPDF.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {
struct Figures
{
    double stallMs = 0;
    double growthMb = 0;
    QString outcome;
};

// Runs what on the UI thread with a 1 ms timer ticking, and takes the longest gap between ticks
// (the call's own span counts as a gap) and the peak growth.
Figures measure(const std::function<QString()>& what)
{
    Figures f;
    Bench::ResetPeak();
    const qint64 before = Bench::StatusKb("VmRSS:");
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
    });
    tick.start();
    gap.restart();
    try {
        f.outcome = what();
    } catch (const Exception& e) {
        f.outcome = e.Message();
    }
    longest = std::max(longest, gap.nsecsElapsed());
    tick.stop();
    f.stallMs = double(longest) / 1e6;
    f.growthMb = double(Bench::StatusKb("VmHWM:") - before) / 1024;
    return f;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-58s UI held %8.1f ms, peak growth %7.1f MB: %s\n", what, f.stallMs, f.growthMb,
                qPrintable(f.outcome.left(110)));
    std::printf("ratio %s UI held ms: %.1f (goal <= 100)\n", what, f.stallMs);
    std::printf("ratio %s peak growth MB: %.1f (goal <= 300)\n", what, f.growthMb);
}

QByteArray progressiveJpeg(QSize claimed, bool grey)
{
    QImage image(16, 16, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    const qsizetype sof = bytes.indexOf("\xFF\xC2");
    bytes[sof + 5] = char(claimed.height() >> 8), bytes[sof + 6] = char(claimed.height());
    bytes[sof + 7] = char(claimed.width() >> 8), bytes[sof + 8] = char(claimed.width());
    return bytes;
}

// Some megabyte of compressed drawing: many blurred shapes, each drawn over the whole picture.
QByteArray drawingBomb()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\"><defs><filter "
                     "id=\"b\"><feGaussianBlur stdDeviation=\"40\"/></filter></defs>";
    for (int i = 0; svg.size() < 12 * 1024 * 1024; ++i)
        svg += "<rect x=\"-" + QByteArray::number(i % 97) +
               "\" y=\"0\" width=\"4000\" height=\"4000\" "
               "filter=\"url(#b)\" fill=\"#" +
               QByteArray::number(0x100000 + i % 0xEFFFFF, 16) + "\"/>";
    svg += "</svg>";
    const QByteArray zlib = qCompress(svg, 9);
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += zlib.mid(6, zlib.size() - 10);
    quint32 crc = 0xffffffffu;
    for (char b : svg) {
        crc ^= uchar(b);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        out += char(crc >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out += char(quint32(svg.size()) >> (8 * i));
    return out;
}

QByteArray iconHoldingHugePicture()
{
    QImage huge(5000, 5000, QImage::Format_RGB32);
    huge.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    huge.save(&buffer, "PNG");
    QByteArray out("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
    for (quint32 v : {quint32(png.size()), quint32(22)})
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    return out + png;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

QString load(const QString& path)
{
    TTakePhotoFromLibraryAction action;
    QImage got;
    QObject::connect(&action, &TCustomTakePhotoAction::OnDidFinishTaking, [&](const QImage& i) { got = i; });
    action.DeliverFile(path);
    return QStringLiteral("loaded at %1 x %2").arg(got.width()).arg(got.height());
}

QString decoded(const QImage& image)
{
    return image.isNull() ? QStringLiteral("refused") : QStringLiteral("decoded");
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir dir;

    const QString grey30 = writeFile(dir, "grey30000.jpg", progressiveJpeg(QSize(30000, 30000), true));
    const QString colour30 = writeFile(dir, "colour30000.jpg", progressiveJpeg(QSize(30000, 30000), false));
    const QString colour16 = writeFile(dir, "colour16000.jpg", progressiveJpeg(QSize(16000, 16000), false));
    std::printf("progressive JPEG files: %lld bytes\n", qint64(QFile(grey30).size()));
    print("progressive grey 30000 x 30000, Load From Photos", measure([&] { return load(grey30); }));
    print("progressive colour 30000 x 30000, Load From Photos", measure([&] { return load(colour30); }));
    print("progressive colour 16000 x 16000, Load From Photos", measure([&] { return load(colour16); }));

    const QByteArray bomb = drawingBomb();
    std::printf("compressed drawing: %lld bytes\n", qint64(bomb.size()));
    const QString bombFile = writeFile(dir, "tile.png", bomb);
    print("compressed drawing 256 x 256 as a tile",
          measure([&] { return decoded(TMapControl::DecodeTile(bomb)); }));
    print("compressed drawing 256 x 256 as an icon",
          measure([&] { return decoded(TMapControl::DecodeIcon(bomb)); }));
    print("compressed drawing 256 x 256, Load From Photos", measure([&] { return load(bombFile); }));

    const QByteArray icon = iconHoldingHugePicture();
    print("icon file of 256 x 256 holding 5000 x 5000",
          measure([&] { return decoded(TMapControl::DecodeIcon(icon)); }));

    // The document: pages of photographs of noise, 187 MB, whose Base64 is
    // 250 MB; and a small one first, so that the viewer's module is loaded before the figures.
    const auto makePdf = [](int pages, int side) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        QPainter painter(&writer);
        quint32 seed = 1;
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            QImage photo(side, side, QImage::Format_RGB32);
            for (int y = 0; y < side; ++y) {
                auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
                for (int x = 0; x < side; ++x)
                    line[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
            }
            painter.drawImage(QRect(0, 0, 2000, 2000), photo);
        }
        painter.end();
        return pdf;
    };
    TOpenPDF::Open(StorePdfInCache(QStringLiteral("Small"), makePdf(1, 16)));
    QByteArray reply = makePdf(45, 2000).toBase64();
    std::printf("document reply: %.1f MB of Base64\n", double(reply.size()) / 1024 / 1024);
    // The reply as the network brings it, from a server on a thread of its own (the transfer's share
    // of the growth: the body as it grows to its size).
    {
        QThread serverThread;
        auto* server = new QTcpServer;
        server->listen(QHostAddress::LocalHost, 0);
        const quint16 port = server->serverPort();
        server->moveToThread(&serverThread);
        QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
        const QByteArray body = reply;
        QObject::connect(server, &QTcpServer::newConnection, server, [server, body] {
            QTcpSocket* socket = server->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n");
                socket->write(body);
            });
        });
        serverThread.start();
        print("document reply received", measure([&] {
                  THttpRequest request;
                  request.URL = QUrl(QStringLiteral("http://127.0.0.1:%1/report").arg(port));
                  const THttpReply received = THttpTransfer::Run(request);
                  return QStringLiteral("%1 MB").arg(double(received.Body.size()) / 1024 / 1024, 0, 'f', 1);
              }));
        serverThread.quit();
        serverThread.wait();
    }
    // What this machine's load alone does to the ticks: a worker that waits as long, doing nothing.
    print("control: a worker doing nothing for 1 s", measure([] {
              RunAside({[] { QThread::msleep(1000); }});
              return QStringLiteral("done");
          }));
    QString stored;
    print("document, decoded and written (as the grid does it)", measure([&] {
              QString error;
              RunAside({[&] {
                  QByteArray document;
                  if (DecodePdfReply(std::move(reply), document, error))
                      stored = StorePdfInCache(QStringLiteral("Large drawing set"), document);
              }});
              return error.isEmpty() ? QStringLiteral("written") : error;
          }));
    print("document, viewer opened and shown for 2 s", measure([&] {
              TOpenPDF::Open(stored);
              QElapsedTimer shown;
              shown.start();
              while (shown.elapsed() < 2000)
                  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
              return QStringLiteral("shown");
          }));
    std::printf("machine load: see uptime\n");
    return 0;
}
