// Reading a QR code from a 1024 x 768 photo: the still-image reader component (picture in, grey
// conversion, zbar) against zbar called directly on the same grey buffer. Sides interleaved, each
// first in turn, medians of the rounds with their spread; the figure is the median of the rounds'
// ratios.
//
//   decode [rounds]   (default 15)
#include "BenchStats.h"
#include "device/BarcodeReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <vector>
#include <zbar.h>
#include <zint.h>

namespace {
// A code on a photo-like background: a gradient with grain, the code somewhat off centre.
QImage photoWithQrCode(const QByteArray& text)
{
    // zint encodes the text as a QR symbol into an RGB bitmap of three bytes a pixel, row after
    // row, which the loop copies pixel by pixel into a QImage.
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = BARCODE_QRCODE;
    symbol->scale = 3; // six pixels a module
    symbol->output_options |= BARCODE_QUIET_ZONES;
    ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(text.constData()),
                               int(text.size()), 0);
    QImage code(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    const unsigned char* rgb = symbol->bitmap;
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x, rgb += 3)
            code.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
    // The bitmap belongs to the symbol, so the copy has to be complete before the symbol is
    // deleted.
    ZBarcode_Delete(symbol);

    // A diagonal gradient: base runs from 90 at the top left to 189 at the bottom right (1790 *
    // 100 / 1792 = 99), grain from -12 to 11, red raised by 20 and blue lowered by 15, each
    // channel clamped to 0..255.
    QImage photo(1024, 768, QImage::Format_RGB32);
    // A fixed seed, so every run draws the same photo.
    QRandomGenerator random(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int grain = int(random.bounded(24u)) - 12;
            const int base = 90 + (x + y) * 100 / (1024 + 768);
            line[x] = qRgb(qBound(0, base + grain + 20, 255), qBound(0, base + grain, 255),
                           qBound(0, base + grain - 15, 255));
        }
    }
    QPainter p(&photo);
    // The code goes in at (600, 280), to the right of centre.
    p.drawImage(600, 280, code);
    return photo;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    const QByteArray text = "S-10452";
    const QImage photo = photoWithQrCode(text);

    // The direct side starts from the grey buffer the component would make.
    const QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    // One scanner serves every direct call and is destroyed only after the rounds.
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    const auto zbarDirect = [&] {
        zbar::zbar_image_t* image = zbar::zbar_image_create();
        // Y800 is eight-bit grey, one byte a pixel; at 1024 wide the grey rows need no padding, so
        // the buffer is exactly width x height bytes.
        zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar::zbar_image_set_size(image, unsigned(grey.width()), unsigned(grey.height()));
        // No cleanup handler: grey owns the bytes and outlives every image made here.
        zbar::zbar_image_set_data(image, grey.constBits(), (unsigned long)(grey.sizeInBytes()), nullptr);
        const int found = zbar::zbar_scan_image(scanner, image);
        zbar::zbar_image_destroy(image);
        return found;
    };

    TFObr reader;
    reader.SetActive(true);
    // The component gets the colour photo each time, so its grey conversion falls inside its
    // timing.
    const auto component = [&] {
        reader.SetPicture(photo);
        reader.Scan();
        return reader.BarcodeCount();
    };

    // Untimed check and warm-up: both sides must find exactly one code, and the component's
    // reading must equal the text.
    if (component() != 1 || reader.GetBarcode(0).Data != QString::fromLatin1(text) || zbarDirect() != 1) {
        std::printf("the code was not read\n");
        return 1;
    }

    std::vector<double> componentMs, directMs, ratios;
    bool read = true;
    for (int run = 0; run < runs && read; ++run) {
        double a = 0, b = 0;
        const auto timeComponent = [&] {
            QElapsedTimer t;
            t.start();
            // read turns false for good once either side misses, and the loop then stops.
            read = component() == 1 && read;
            a = double(t.nsecsElapsed()) / 1e6;
        };
        const auto timeDirect = [&] {
            QElapsedTimer t;
            t.start();
            read = zbarDirect() == 1 && read;
            b = double(t.nsecsElapsed()) / 1e6;
        };
        // Even rounds time the component first and odd rounds time zbar first, so that neither
        // side always runs second.
        if (run % 2 == 0) {
            timeComponent();
            timeDirect();
        } else {
            timeDirect();
            timeComponent();
        }
        componentMs.push_back(a);
        directMs.push_back(b);
        // Each round's own ratio is kept, and the figure is their median: for ratios 1.10, 1.30
        // and 1.20 it is 1.20.
        ratios.push_back(a / b);
    }
    zbar::zbar_image_scanner_destroy(scanner);
    if (!read) {
        std::printf("the code was not read in every round\n");
        return 1;
    }

    std::printf("decode: photo 1024 x 768 with one QR code, median of %d interleaved rounds (min - max)\n",
                runs);
    std::printf("  FObr1 decode (picture in): %.2f ms %s\n", Bench::Median(componentMs),
                qPrintable(Bench::Spread(componentMs, 2)));
    std::printf("  zbar on the grey buffer:   %.2f ms %s\n", Bench::Median(directMs),
                qPrintable(Bench::Spread(directMs, 2)));
    std::printf("  the rounds' ratios %s\n", qPrintable(Bench::Spread(ratios, 2)));
    // The goal lets the component take at most a fifth longer than zbar alone.
    std::printf("ratio decode / zbar: %.3f (goal <= 1.2)\n", Bench::Median(ratios));
    return 0;
}
