#pragma once
// Pictures of barcodes made by a real encoder (zint), for tests that must not trust a hand-made code.
#include <QByteArray>
#include <QImage>
#include <QList>

enum class TestSymbology { QR, Code128, EAN13 };

// One code on white paper with a quiet zone, each module `scale` pixels wide. EAN-13 takes twelve
// digits and adds the check digit; fullText, when given, receives the text a reader should give.
QImage EncodedBarcode(TestSymbology symbology, const QByteArray& data, int scale = 3,
                      QByteArray* fullText = nullptr);

// Pictures stacked top to bottom on white, a gap between them, in a picture of at least minSize.
QImage StackedPictures(const QList<QImage>& pictures, QSize minSize = QSize());
