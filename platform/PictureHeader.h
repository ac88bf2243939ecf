#pragma once
// What a picture's own bytes say before any decoder sees them. Photos, map tiles and icons come from
// outside, and a decoder does its work (and takes its memory) before it can be stopped: a drawing
// (SVG, SVGZ, PDF) renders for as long as it likes whatever size it declares, a progressive JPEG has
// libjpeg hold every coefficient of the whole picture whatever size it is asked for, and an icon file
// may hold a picture far larger than its directory says. So the kind is recognised from the bytes,
// whatever the file is called, only raster pictures are taken, each with the decoder of its own kind
// and no other, and the memory decoding would take is known before it starts.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

class QIODevice;
class QImageReader;

struct TPictureHeader
{
    QByteArray Format; // the decoder's name ("jpeg", "png" ...); empty when the picture is refused
    QString Refusal;   // why it is refused
    QSize Size;        // as stored, where the header was read here (JPEG, ICO); else the decoder's word
    // A JPEG read in several scans (progressive, or one component a scan): libjpeg keeps the
    // coefficients of the whole picture until the last scan, at any output size.
    qint64 CoefficientBytes = 0;
};

// What decoding one picture may take, its output and whatever the decoder keeps beside it: twice
// what Qt's image reader allows for the pixels alone by default.
constexpr qint64 PictureWorkingBudget = qint64(256) * 1024 * 1024;

// Reads the header of the picture at the device's position (which is put back): JPEG, PNG, GIF, BMP,
// WebP, TIFF or ICO, known by their bytes. Anything else, a drawing among them, is refused.
TPictureHeader ReadPictureHeader(QIODevice* device);

// Points reader at the picture with the decoder of its own kind, never another one; false with
// header.Refusal set when the picture is refused. Size is filled in from the decoder's header where
// it was not read here.
bool OpenPictureReader(QImageReader& reader, QIODevice* device, TPictureHeader& header);

// Whether the reader's decoder can make the picture at scaledSize (invalid: its own size) within
// bounds: its output (a JPEG at the eighth of its size libjpeg decodes to) within what Qt's image
// reader allows for pixels, and that with the scaled copy and what the decoder keeps beside it
// within PictureWorkingBudget.
bool PictureFitsBudget(const TPictureHeader& header, const QImageReader& reader, const QSize& scaledSize);

// File name patterns of the raster kinds this Qt reads ("*.jpg", "*.png" ...), for a file picker.
QStringList RasterPicturePatterns();
