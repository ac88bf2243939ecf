#pragma once
// JPEG files as cameras write them, at any size: written row by row, so even a 100-megapixel one
// costs a few rows of memory and well under a second. The scene shown upright is a green band across
// the top quarter, a red band down the left quarter below it and blue elsewhere; the file stores it
// turned as its EXIF orientation tag says, so only a reader that honours the tag shows it upright.
#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

namespace CameraJpegs {
// Orientation as EXIF numbers it: 1 stored upright, 3 stored upside down, 6 stored a quarter turn
// anticlockwise (shown by turning it clockwise), 8 a quarter turn clockwise. False when the file could
// not be written.
bool WriteScene(const QString& path, QSize upright, int orientation, int quality = 75);

// The scene's colour at a point given as fractions (0..1) of the upright picture.
QColor SceneColour(double x, double y);

// An APP1 segment (marker included) that holds only an orientation tag.
QByteArray ExifOrientationSegment(int orientation);

// The parts of a JPEG file that make its quality: the quantisation tables and, per component of the
// frame, its id and sampling factors.
struct JpegQuality
{
    QByteArray tables;
    QByteArray components;
    bool operator==(const JpegQuality& o) const { return tables == o.tables && components == o.components; }
};
JpegQuality QualityOf(const QByteArray& jpeg);
// For QCOMPARE.
char* toString(const JpegQuality& quality);
} // namespace CameraJpegs
