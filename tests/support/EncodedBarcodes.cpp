/*
 * Renders barcodes with zint into QImages and stacks several pictures on one white page. The zint
 * symbol is made, set up, encoded straight to an RGB buffer, copied into the image and deleted on
 * either outcome; an encoding error gives a null image and a warning.
 */
#include "EncodedBarcodes.h"

#include <QPainter>
#include <zint.h>

QImage EncodedBarcode(TestSymbology symbology, const QByteArray& data, int scale, QByteArray* fullText)
{
    zint_symbol* symbol = ZBarcode_Create();
    switch (symbology) {
    case TestSymbology::QR:
        symbol->symbology = BARCODE_QRCODE;
        break;
    case TestSymbology::Code128:
        symbol->symbology = BARCODE_CODE128;
        break;
    case TestSymbology::EAN13:
        symbol->symbology = BARCODE_EANX;
        break;
    }
    symbol->scale = float(scale) / 2; // zint's raster scale 1 draws a module two pixels wide
    symbol->show_hrt = 0;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    const int rc = ZBarcode_Encode_and_Buffer(
        symbol, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()), 0);
    QImage image;
    // Warnings rank below ZINT_ERROR, so they still yield an image.
    if (rc < ZINT_ERROR) {
        image = QImage(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
        const unsigned char* rgb = symbol->bitmap;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x, rgb += 3)
                image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        if (fullText) {
            *fullText = data;
            if (symbology == TestSymbology::EAN13) {
                // Weights 1 and 3 alternate over the twelve digits: 012345678901 sums to 98,
                // giving check digit 2.
                int sum = 0;
                for (int i = 0; i < 12; ++i)
                    sum += (data[i] - '0') * (i % 2 ? 3 : 1);
                *fullText += char('0' + (10 - sum % 10) % 10);
            }
        }
    } else {
        qWarning("zint: %s", symbol->errtxt);
    }
    ZBarcode_Delete(symbol);
    return image;
}

QImage StackedPictures(const QList<QImage>& pictures, QSize minSize)
{
    // Two 100 x 50 pictures with no minimum size make a 180 x 220 page, drawn at x 40 and at y 40
    // and 130.
    const int gap = 40;
    int width = minSize.width(), height = 0;
    for (const QImage& p : pictures) {
        width = qMax(width, p.width() + 2 * gap);
        height += p.height() + gap;
    }
    height = qMax(height + gap, minSize.height());
    QImage all(width, height, QImage::Format_RGB32);
    all.fill(Qt::white);
    QPainter painter(&all);
    int y = gap;
    for (const QImage& p : pictures) {
        painter.drawImage(gap, y, p);
        y += p.height() + gap;
    }
    return all;
}
