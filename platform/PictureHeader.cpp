/*
 * Finds a picture's kind from its first bytes without decoding it. For JPEG and ICO it also walks
 * the header for the size, and for a JPEG it estimates the coefficient memory libjpeg holds for a
 * picture that comes in several scans. ReadPictureHeader fills a TPictureHeader with a format or a
 * refusal. OpenPictureReader then ties a QImageReader to that one format and fills in a size still
 * missing. PictureFitsBudget weighs the decode against Qt's allocation limit and the working
 * budget. Every header read goes through PictureBytes, which puts the device back where it
 * started, so the reader later starts at the picture.
 */
#include "PictureHeader.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QtMath>

namespace {

// A free function has no class tr, so texts are translated under the TPictureHeader context.
QString tr(const char* text)
{
    return QCoreApplication::translate("TPictureHeader", text);
}

// A header's segments lie before the picture's data; a file with more than this before its first
// scan is not one a camera or a map service made.
constexpr int MaxJpegSegments = 4096;

// Most significant byte first: 0x01 0x02 gives 258. The caller keeps at + bytes inside b.
quint32 bigEndian(const QByteArray& b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uchar(b.at(at + i));
    return v;
}

// Least significant byte first: 0x01 0x02 gives 513.
quint32 littleEndian(const QByteArray& b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uchar(b.at(at + i));
    return v;
}

// Reads at offsets from where the picture starts, and leaves the device where it found it.
class PictureBytes
{
public:
    // The device's current position becomes offset zero, and the destructor seeks back to it.
    explicit PictureBytes(QIODevice* device) : FDevice(device), FStart(device->pos()) {}
    ~PictureBytes() { FDevice->seek(FStart); }
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;

    // Up to count bytes from the start.
    QByteArray Head(int count) { return FDevice->seek(FStart) ? FDevice->read(count) : QByteArray(); }

    // Exactly count bytes, or none.
    QByteArray At(qint64 offset, int count)
    {
        // A negative offset or a failed seek gives nothing, never bytes from some other place.
        if (offset < 0 || !FDevice->seek(FStart + offset)) return QByteArray();
        QByteArray bytes = FDevice->read(count);
        // A short read at the end of the file gives an empty array, so callers only need to test
        // isEmpty or size.
        return bytes.size() == count ? bytes : QByteArray();
    }

private:
    QIODevice* FDevice;
    qint64 FStart;
};

// Format stays empty, which OpenPictureReader takes as refusal.
TPictureHeader refused(const QString& why)
{
    TPictureHeader header;
    header.Refusal = why;
    return header;
}

QString cutShort()
{
    return tr("its header is cut short or broken");
}

// The frame header gives the size and the components; the first scan's header tells whether the
// picture comes in one scan or several.
TPictureHeader readJpeg(PictureBytes& bytes)
{
    struct Component
    {
        int h, v;
    };
    QList<Component> components;
    int width = 0, height = 0;
    bool progressive = false;
    // Starts past the FF D8 start marker, which ReadPictureHeader has already matched.
    qint64 at = 2;
    // The walk is bounded, so a file of endless segments ends in a refusal and not a long loop.
    for (int segment = 0; segment < MaxJpegSegments; ++segment) {
        const QByteArray mark = bytes.At(at, 2);
        // Every segment starts with FF; anything else means the walk has lost its place.
        if (mark.size() < 2 || uchar(mark.at(0)) != 0xFF) return refused(cutShort());
        const uchar marker = uchar(mark.at(1));
        if (marker == 0xFF) { // a fill byte before the marker
            at += 1;
            continue;
        }
        at += 2;
        // TEM and the restart markers are bare two bytes with no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length of their own
        // A second start marker, or an end marker before any scan, means no picture data follows.
        if (marker == 0xD8 || marker == 0xD9) return refused(cutShort());
        const QByteArray lengthBytes = bytes.At(at, 2);
        if (lengthBytes.isEmpty()) return refused(cutShort());
        // The length counts its own two bytes, so less than 2 is impossible, and the next segment
        // starts at at + length.
        const int length = int(bigEndian(lengthBytes, 0, 2));
        if (length < 2) return refused(cutShort());
        // The start-of-frame markers C0 to CF, leaving out DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const QByteArray f = bytes.At(at + 2, length - 2);
            // A second frame header is refused; the first one's components would be counted twice.
            if (f.size() < 6 || !components.isEmpty()) return refused(cutShort());
            // The frame's layout is precision, height, width, component count, then three bytes
            // per component with the sampling byte in the middle.
            height = int(bigEndian(f, 1, 2));
            width = int(bigEndian(f, 3, 2));
            const int count = uchar(f.at(5));
            // The segment must hold an entry for every component it claims.
            if (count < 1 || count > 10 || f.size() < 6 + 3 * count) return refused(cutShort());
            for (int c = 0; c < count; ++c) {
                const int sampling = uchar(f.at(6 + 3 * c + 1));
                const Component component{sampling >> 4, sampling & 15};
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4)
                    return refused(cutShort());
                components << component;
            }
            // The progressive frames are C2, C6, CA and CE.
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            // libjpeg cannot take a height given only after the picture (DNL).
            if (width == 0 || height == 0) return refused(tr("its header gives no size"));
        } else if (marker == 0xDA) {
            // The scan header's first byte is how many components this scan carries.
            const QByteArray scan = bytes.At(at + 2, 1);
            if (scan.isEmpty() || components.isEmpty()) return refused(cutShort());
            TPictureHeader header;
            header.Format = "jpeg";
            header.Size = QSize(width, height);
            // libjpeg keeps whole-picture coefficients only for a progressive picture, or when the
            // first scan leaves out some components. Otherwise CoefficientBytes stays 0.
            if (progressive || uchar(scan.at(0)) < components.size()) {
                int hMax = 1, vMax = 1;
                for (const Component& c : components)
                    hMax = qMax(hMax, c.h), vMax = qMax(vMax, c.v);
                // As libjpeg sizes its whole-picture arrays: blocks of 64 two-byte coefficients, each
                // component's rows and columns of blocks rounded up to its sampling factors.
                for (const Component& c : components) {
                    // For 4:2:0 at 100×100, hMax and vMax are 2. Luma gives 13 columns, rounded up
                    // to 14, so 14×14×128 = 25088 bytes; each chroma gives 7×7×128 = 6272.
                    const qint64 columns = (qint64(width) * c.h + hMax * 8 - 1) / (hMax * 8);
                    const qint64 rows = (qint64(height) * c.v + vMax * 8 - 1) / (vMax * 8);
                    header.CoefficientBytes +=
                        (columns + c.h - 1) / c.h * c.h * ((rows + c.v - 1) / c.v * c.v) * 64 * 2;
                }
            }
            return header;
        }
        // Skips the segment's body to the next marker.
        at += length;
    }
    return refused(cutShort());
}

QSize pngSize(PictureBytes& bytes, qint64 at)
{
    // IHDR follows the 8-byte signature: a 4-byte length, the type, then the width and height.
    const QByteArray ihdr = bytes.At(at + 8, 16);
    if (ihdr.isEmpty() || ihdr.mid(4, 4) != "IHDR") return QSize();
    // Capped at INT_MAX so that a 32-bit value never turns into a negative int.
    return QSize(int(qMin<quint32>(bigEndian(ihdr, 8, 4), INT_MAX)),
                 int(qMin<quint32>(bigEndian(ihdr, 12, 4), INT_MAX)));
}

// The first picture of the file is the one read: a PNG inside it has its own size, and a bitmap's
// directory entry of 0 means its header's size (libraries make that "256").
TPictureHeader readIco(PictureBytes& bytes)
{
    // The first directory entry follows the 6-byte directory header, and bytes 12 to 15 of the
    // entry give the picture's offset.
    const QByteArray entry = bytes.At(6, 16);
    if (entry.isEmpty()) return refused(cutShort());
    const qint64 offset = littleEndian(entry, 12, 4);
    const QByteArray start = bytes.At(offset, 8);
    if (start.isEmpty()) return refused(cutShort());
    TPictureHeader header;
    header.Format = "ico";
    if (start == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        header.Size = pngSize(bytes, offset);
    } else {
        const QByteArray bitmap = bytes.At(offset, 12);
        if (bitmap.isEmpty()) return refused(cutShort());
        // A directory byte of 0 falls back to the bitmap header. Its height covers the picture and
        // its mask, hence the halving.
        const int width = uchar(entry.at(0)) ? uchar(entry.at(0)) : qint32(littleEndian(bitmap, 4, 4));
        const int height = uchar(entry.at(1)) ? uchar(entry.at(1)) : qint32(littleEndian(bitmap, 8, 4)) / 2;
        header.Size = QSize(width, height);
    }
    // An invalid or empty size is refused, including a PNG without an IHDR chunk.
    if (!header.Size.isValid() || header.Size.isEmpty()) return refused(cutShort());
    return header;
}

qint64 pixelBytes(const QSize& size, int bitsPerPixel)
{
    // Rows are rounded up to whole bytes: 3 pixels at 1 bit take 1 byte per row.
    return (qint64(size.width()) * bitsPerPixel + 7) / 8 * size.height();
}

} // namespace

TPictureHeader ReadPictureHeader(QIODevice* device)
{
    PictureBytes bytes(device);
    // Twelve bytes cover the longest test, RIFF plus size plus WEBP.
    const QByteArray start = bytes.Head(12);
    const auto startsWith = [&start](const char* magic, int size) {
        return start.size() >= size && start.startsWith(QByteArray(magic, size));
    };
    if (startsWith("\xFF\xD8\xFF", 3)) return readJpeg(bytes);
    // Icons (type 1) and cursors (type 2) are both read as ico.
    if (startsWith("\0\0\1\0", 4) || startsWith("\0\0\2\0", 4)) return readIco(bytes);
    TPictureHeader header;
    if (startsWith("\x89PNG\r\n\x1A\n", 8))
        header.Format = "png";
    else if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6))
        header.Format = "gif";
    else if (startsWith("BM", 2))
        header.Format = "bmp";
    else if (startsWith("RIFF", 4) && start.mid(8, 4) == "WEBP")
        header.Format = "webp";
    else if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        header.Format = "tiff";
    else
        header.Refusal = tr("it is not a JPEG, PNG, GIF, BMP, WebP, TIFF or ICO picture");
    return header;
}

bool OpenPictureReader(QImageReader& reader, QIODevice* device, TPictureHeader& header)
{
    // A refused header has no format, and its Refusal is left as it was.
    if (header.Format.isEmpty()) return false;
    if (!QImageReader::supportedImageFormats().contains(header.Format)) {
        header.Refusal =
            tr("pictures of its kind (%1) cannot be read here").arg(QString::fromLatin1(header.Format));
        header.Format.clear();
        return false;
    }
    // No other decoder is tried: a drawing's decoder must never see these bytes.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // PictureBytes has put the device back at the picture's start, so the reader begins there.
    reader.setDevice(device);
    reader.setFormat(header.Format);
    // Only kinds whose header was not walked here ask the decoder for their size.
    if (!header.Size.isValid()) header.Size = reader.size();
    return true;
}

bool PictureFitsBudget(const TPictureHeader& header, const QImageReader& reader, const QSize& scaledSize)
{
    const QSize size = header.Size;
    if (!size.isValid() || size.isEmpty()) return true; // nothing to decode: the decoder says so itself
    const QImage::Format format = reader.imageFormat();
    // The decoder's output format gives bits per pixel; an unknown format is counted as 32.
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    QSize decoded = size;
    const bool scaled = scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != size;
    if (scaled && header.Format == "jpeg") {
        // Qt asks libjpeg for the smallest eighth that still covers the size asked for.
        const double f =
            qMin(double(size.width()) / scaledSize.width(), double(size.height()) / scaledSize.height());
        // A 4000×3000 JPEG asked for at 600×450 gives f ≈ 6.67 and ceil(1.2) = 2 eighths, so it
        // decodes at 1000×750.
        const int eighths = qBound(1, qCeil(8 / f), 8);
        decoded = QSize(int((size.width() * qint64(eighths) + 7) / 8),
                        int((size.height() * qint64(eighths) + 7) / 8));
    }
    const qint64 pixels = pixelBytes(decoded, depth);
    // Qt's limit is in megabytes, and 0 means no limit.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && pixels > limit) return false;
    // Scaling needs a second, 32-bit picture at the asked size, held beside the decoded one.
    const qint64 scaledCopy = scaled ? pixelBytes(scaledSize, 32) : 0;
    return pixels + scaledCopy + header.CoefficientBytes <= PictureWorkingBudget;
}

QStringList RasterPicturePatterns()
{
    // Only kinds the installed Qt image plugins read are offered, in this order.
    static const QList<QPair<QByteArray, QStringList>> kinds = {{"jpeg", {"*.jpg", "*.jpeg", "*.jfif"}},
                                                                {"png", {"*.png"}},
                                                                {"gif", {"*.gif"}},
                                                                {"bmp", {"*.bmp"}},
                                                                {"webp", {"*.webp"}},
                                                                {"tiff", {"*.tif", "*.tiff"}},
                                                                {"ico", {"*.ico"}}};
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList patterns;
    for (const auto& [format, names] : kinds)
        if (readable.contains(format)) patterns << names;
    return patterns;
}
