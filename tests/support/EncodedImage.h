#pragma once
// Pictures as a web service or a camera sends them, and as a hostile one does: encoded bytes, made in
// memory.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

inline QByteArray EncodedImage(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of one colour.
inline QByteArray EncodedImage(QSize size, const QColor& colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return EncodedImage(image, format);
}

// A JPEG in several scans, as a camera's "progressive" setting writes it; a grey one has one component.
inline QByteArray ProgressiveJpeg(QSize size, bool grey = false)
{
    QImage image(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    image.fill(grey ? QColor(Qt::gray) : QColor(Qt::darkCyan));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

inline quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char b : bytes) {
        crc ^= uchar(b);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG or JPEG file whose header claims another size; the rest stays as written.
inline QByteArray WithClaimedSize(const QByteArray& file, QSize claimed)
{
    QByteArray out = file;
    const auto put16 = [&out](qsizetype at, int v) { out[at] = char(v >> 8), out[at + 1] = char(v & 0xff); };
    if (out.startsWith("\x89PNG")) { // IHDR data starts at 16; its CRC covers type and data
        for (int i = 0; i < 4; ++i) {
            out[16 + i] = char(claimed.width() >> (24 - 8 * i));
            out[20 + i] = char(claimed.height() >> (24 - 8 * i));
        }
        const quint32 crc = Crc32(out.mid(12, 17));
        for (int i = 0; i < 4; ++i)
            out[29 + i] = char(crc >> (24 - 8 * i));
    } else { // the frame header, baseline or progressive: length, precision, height, width
        qsizetype sof = out.indexOf("\xFF\xC0");
        if (sof < 0) sof = out.indexOf("\xFF\xC2");
        put16(sof + 5, claimed.height());
        put16(sof + 7, claimed.width());
    }
    return out;
}

// The bytes in a gzip file, as a compressed drawing (.svgz) comes.
inline QByteArray Gzipped(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes, 9); // a 4-byte length, then a zlib stream
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += zlib.mid(6, zlib.size() - 6 - 4); // the raw deflate data between zlib's head and tail
    const quint32 crc = Crc32(bytes);
    const quint32 size = quint32(bytes.size());
    for (int i = 0; i < 4; ++i)
        out += char(crc >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out += char(size >> (8 * i));
    return out;
}

// A drawing that declares the given size.
inline QByteArray SvgDrawing(QSize size)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"%1\" height=\"%2\" fill=\"teal\"/></svg>")
        .arg(size.width())
        .arg(size.height())
        .toUtf8();
}

// An icon file of one picture, a PNG, whose directory entry says 256 x 256 (written as 0, 0) whatever
// the PNG holds.
inline QByteArray IconHolding(const QByteArray& png)
{
    QByteArray out("\0\0\1\0\1\0", 6);
    out += QByteArray("\0\0\0\0\1\0\x20\0", 8); // 0 x 0 (256), no palette, one plane, 32 bits
    const auto put32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    put32(quint32(png.size()));
    put32(6 + 16);
    return out + png;
}
