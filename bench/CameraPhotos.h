#pragma once
// Camera-like pictures for the photo benchmarks: a scene with gradients and sharp shapes, then
// sensor grain on every channel of every pixel, which is what makes a phone's JPEG as large and as
// slow to code as it is (a smooth synthetic picture codes in half the bytes).
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace Bench {
inline QImage CameraPhoto(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    {
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 90, 230));
        sky.setColorAt(0.6, QColor::fromHsv((seed * 53) % 360, 140, 150));
        sky.setColorAt(1, QColor::fromHsv((seed * 71) % 360, 120, 70));
        p.fillRect(image.rect(), sky);
        QRandomGenerator rng(quint32(seed) + 1);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 120; ++i) {
            p.setBrush(QColor::fromRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256), 170));
            p.drawRect(rng.bounded(w), rng.bounded(h), w / 50 + rng.bounded(w / 5),
                       h / 40 + rng.bounded(h / 5));
        }
    }
    // Grain: coarse mottling a few pixels across, as demosaicing and the scene's own texture leave it
    // (it survives the client's scaling), and fine grain independent from pixel to pixel.
    quint32 s = quint32(seed) * 2654435761u + 12345u;
    const auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    QImage coarse(qMax(1, w / 4), qMax(1, h / 4), QImage::Format_RGB32);
    for (int y = 0; y < coarse.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(coarse.scanLine(y));
        for (int x = 0; x < coarse.width(); ++x) {
            const quint32 r = next();
            line[x] = qRgb(int(r % 48), int((r >> 6) % 48), int((r >> 12) % 48));
        }
    }
    coarse = coarse.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* mottle = reinterpret_cast<const QRgb*>(coarse.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 r = next();
            const auto grain = [r](int shift) {
                return int((r >> shift) & 7) + int((r >> (shift + 3)) & 7) - 7;
            };
            const QRgb c = line[x], m = mottle[x];
            line[x] = qRgb(qBound(0, qRed(c) + grain(0) + qRed(m) - 24, 255),
                           qBound(0, qGreen(c) + grain(6) + qGreen(m) - 24, 255),
                           qBound(0, qBlue(c) + grain(12) + qBlue(m) - 24, 255));
        }
    }
    return image;
}
} // namespace Bench
