/*
 * Writes the test scene as a JPEG through libjpeg, with an APP1 segment holding only an EXIF
 * orientation, and reads back the segments that decide a JPEG's quality. WriteScene colours each
 * stored pixel by where the orientation shows it upright; every stored row is one of two kinds, so
 * each kind is built once and reused. Errors inside libjpeg jump back to a cleanup path instead of
 * ending the process.
 */
#include "CameraJpegs.h"

#include <QFile>
#include <QPoint>
#include <QTest>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace CameraJpegs {

QColor SceneColour(double x, double y)
{
    if (y < 0.25) return Qt::green;
    if (x < 0.25) return Qt::red;
    return Qt::blue;
}

namespace {
// Layout: the Exif name, a TIFF header pointing to a directory at offset 8, one entry of tag, type
// 3, count 1 and a 4-byte value field whose low two bytes hold the orientation, then a zero
// next-directory offset; 32 bytes in all.
QByteArray exifPayload(int orientation)
{
    // A little-endian TIFF header and one directory with the single Orientation entry (a SHORT).
    QByteArray tiff("Exif\0\0II*\0", 10);
    const auto u16 = [&tiff](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&u16](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    u32(8);
    u16(1);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(quint16(orientation));
    u16(0);
    u32(0);
    return tiff;
}

struct ErrorExit : jpeg_error_mgr
{
    std::jmp_buf jump;
};
} // namespace

QByteArray ExifOrientationSegment(int orientation)
{
    const QByteArray payload = exifPayload(orientation);
    // The segment length counts its own two bytes but not the marker: the 32-byte payload gives
    // 34, written 0x00 0x22.
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

bool WriteScene(const QString& path, QSize upright, int orientation, int quality)
{
    // Quarter turns swap the stored sides: an upright 400 x 300 scene with orientation 6 is stored
    // 300 wide and 400 high.
    const bool quarter = orientation == 6 || orientation == 8;
    const int ws = quarter ? upright.height() : upright.width();
    const int hs = quarter ? upright.width() : upright.height();
    // Where a stored pixel shows in the upright picture.
    const auto shown = [&](int x, int y) -> QPoint {
        // With orientation 6 and that example, stored pixel (0, 0) shows at upright (399, 0), the
        // top right corner.
        switch (orientation) {
        case 3:
            return {ws - 1 - x, hs - 1 - y};
        case 6:
            return {hs - 1 - y, x};
        case 8:
            return {y, ws - 1 - x};
        default:
            return {x, y};
        }
    };
    const auto colourAt = [&](int x, int y) {
        const QPoint p = shown(x, y);
        return SceneColour(double(p.x()) / upright.width(), double(p.y()) / upright.height());
    };
    // A stored row is one of few kinds: it is made once for the first row of its kind and reused.
    std::vector<unsigned char> rows[2];
    // Only x = 0 is checked because the deciding upright coordinate is the same across a whole
    // stored row: for quarter turns, whether the row becomes a column in the red quarter;
    // otherwise, whether it lies in the green band.
    const auto rowKind = [&](int y) {
        const QPoint p = shown(0, y);
        return quarter ? int(p.x() < upright.width() / 4) : int(p.y() < upright.height() / 4);
    };

    const QByteArray exif = exifPayload(orientation);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) return false;
    jpeg_compress_struct c;
    ErrorExit err;
    c.err = jpeg_std_error(&err);
    err.error_exit = [](j_common_ptr info) { std::longjmp(static_cast<ErrorExit*>(info->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = JDIMENSION(ws);
    c.image_height = JDIMENSION(hs);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_IFAST;
    jpeg_start_compress(&c, TRUE);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                      unsigned(exif.size()));
    for (int y = 0; y < hs; ++y) {
        std::vector<unsigned char>& row = rows[rowKind(y)];
        if (row.empty()) {
            row.resize(size_t(ws) * 3);
            for (int x = 0; x < ws; ++x) {
                const QColor c = colourAt(x, y);
                row[size_t(x) * 3] = uchar(c.red());
                row[size_t(x) * 3 + 1] = uchar(c.green());
                row[size_t(x) * 3 + 2] = uchar(c.blue());
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(file) == 0;
}

JpegQuality QualityOf(const QByteArray& jpeg)
{
    JpegQuality q;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        if (marker == 0xDB) q.tables += body;
        // A frame header body holds precision, height and width, then the component count at byte
        // 5 and three bytes per component; only the id and sampling bytes are kept, not the table
        // selector.
        if ((marker == 0xC0 || marker == 0xC2) && body.size() > 5)
            for (int c = 0; c < uchar(body[5]); ++c)
                q.components += body.mid(6 + c * 3, 2);
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return q;
}

char* toString(const JpegQuality& quality)
{
    return QTest::toString("tables " + quality.tables.toHex() + ", components " + quality.components.toHex());
}

} // namespace CameraJpegs
