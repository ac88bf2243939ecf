#pragma once
#include <QByteArray>
#include <QImage>

// The bytes of a whole JPEG file of the image at the given quality (0-100); raises Exception when the
// image cannot be encoded.
QByteArray EncodeJpeg(const QImage& image, int quality);
