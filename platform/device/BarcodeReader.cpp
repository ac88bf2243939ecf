/*
 * Reads barcodes from pictures with zbar, through a still-image component and a scanner window.
 * TOBR lays a picture on white, turns it into packed 8-bit grey and lists the symbols zbar finds.
 * TFObr holds a picture and its last results and scans either on the calling thread or on a pool
 * thread through a shared Engine guarded by a mutex. A generation count drops the results of scans
 * begun before a switch off. The popup sends camera frames, image files and typed text to capture,
 * which hides the window and so stops the camera through hideEvent, then emits OnCaptureCode.
 */
#include "device/BarcodeReader.h"

#include "Application.h"
#include "PictureHeader.h"
#include "SysUtils.h"
#include "device/CameraSession.h"
#include "device/ImageCodec.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <zbar.h>

// ---------------------------------------------------------------------------------------------
// TOBR

struct TOBR::Private
{
    // Null when zbar could not make a scanner; Scan then returns no symbols.
    zbar::zbar_image_scanner_t* scanner = nullptr;
};

TOBR::TOBR() : d(std::make_unique<Private>())
{
    d->scanner = zbar::zbar_image_scanner_create();
}

TOBR::~TOBR()
{
    if (d->scanner) zbar::zbar_image_scanner_destroy(d->scanner);
}

QList<TOBRSymbol> TOBR::Scan(const QImage& image)
{
    QList<TOBRSymbol> result;
    if (image.isNull() || !d->scanner) return result;
    QImage source = image;
    // With a ratio of 1, the flattening below draws the picture pixel for pixel rather than at its
    // logical size.
    source.setDevicePixelRatio(1);
    // Transparent pixels would turn black in grey; a picture with see-through paper reads as on white.
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, source);
        p.end();
        source = flat;
    }
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    // zbar wants the rows packed; QImage pads each scan line to 32 bits, so only widths that are not a
    // multiple of four need a copy.
    const qsizetype size = qsizetype(width) * height;
    QByteArray packed;
    const uchar* pixels = grey.constBits();
    // Example: a width of 1001 has 1004 bytes per line, so its rows are copied together; a width
    // of 1000 lets zbar read grey's own buffer.
    if (grey.bytesPerLine() != width) {
        packed.resize(size);
        for (int y = 0; y < height; ++y)
            memcpy(packed.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));
        pixels = reinterpret_cast<const uchar*>(packed.constData());
    }

    zbar::zbar_image_t* zimage = zbar::zbar_image_create();
    // Y800 is the single-byte grey layout that grey and packed hold.
    zbar::zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(zimage, unsigned(width), unsigned(height));
    // No cleanup handler is given, so zbar frees nothing; grey and packed are locals that outlive
    // zimage, which is destroyed before returning.
    zbar::zbar_image_set_data(zimage, pixels, (unsigned long)(size), nullptr);
    // zbar reports the number of symbols found, so zero or a failure leaves the result empty.
    if (zbar::zbar_scan_image(d->scanner, zimage) > 0) {
        for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(zimage); s;
             s = zbar::zbar_symbol_next(s)) {
            TOBRSymbol symbol;
            symbol.TypeName = QString::fromLatin1(zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(s)));
            // Read by its length, so a symbol whose data holds zero bytes is kept whole.
            symbol.Data =
                QString::fromUtf8(zbar::zbar_symbol_get_data(s), int(zbar::zbar_symbol_get_data_length(s)));
            result << symbol;
        }
    }
    zbar::zbar_image_destroy(zimage);
    return result;
}

// ---------------------------------------------------------------------------------------------
// TFObr

// zbar's image scanner is not for two threads at once.
struct TFObr::Engine
{
    QMutex lock;
    TOBR reader;

    QList<TOBRSymbol> scan(const QImage& picture)
    {
        // Held for the whole scan, so Scan on the GUI thread waits while a background scan of this
        // component is running.
        QMutexLocker hold(&lock);
        return reader.Scan(picture);
    }
};

TFObr::TFObr(QObject* owner) : QObject(owner), FEngine(std::make_shared<Engine>()) {}

TFObr::~TFObr() = default;

void TFObr::Scan()
{
    if (!FActive) throw Exception(QStringLiteral("The barcode reader is not active"));
    // Each scan replaces the earlier results, even with an empty list; the signal follows only
    // when something was found.
    FBarcodes = FEngine->scan(FPicture);
    if (!FBarcodes.isEmpty()) Q_EMIT OnBarcodeDetected();
}

bool TFObr::ScanInBackground()
{
    // FScanning allows one background scan at a time; it is cleared in finishScan.
    if (!FActive || FScanning) return false;
    FScanning = true;
    const QPointer<TFObr> self(this);
    // Nobody waits for the scan: it reports through the event loop, and it keeps the engine alive.
    const QFuture<void> scan =
        QtConcurrent::run([engine = FEngine, picture = FPicture, self, generation = FGeneration] {
            // Runs on a pool thread with its own copies. The engine pointer keeps the scanner
            // alive if the component is destroyed meanwhile, and the picture is the one set when
            // the scan began, whatever SetPicture does later.
            const QList<TOBRSymbol> symbols = engine->scan(picture);
            // qApp lives on the GUI thread, so the result is delivered there through its event
            // loop.
            QMetaObject::invokeMethod(qApp, [self, symbols, generation] {
                // self is null once the component is gone, and the result is then dropped.
                if (self) Guarded([&] { self->finishScan(symbols, generation); });
            });
        });
    Q_UNUSED(scan)
    return true;
}

void TFObr::finishScan(const QList<TOBRSymbol>& symbols, quint64 generation)
{
    FScanning = false;
    // Example: a scan started at generation 3, then the reader is switched off (4) and on again;
    // its result arrives with 3 and is dropped. FScanning was cleared above, so a new scan can
    // start.
    if (!FActive || generation != FGeneration) return;
    FBarcodes = symbols;
    if (!FBarcodes.isEmpty()) Q_EMIT OnBarcodeDetected();
}

TOBRSymbol TFObr::GetBarcode(int index) const
{
    if (index < 0 || index >= FBarcodes.size())
        throw Exception(
            QStringLiteral("Barcode index %1 out of range (%2 found)").arg(index).arg(FBarcodes.size()));
    return FBarcodes.at(index);
}

// ---------------------------------------------------------------------------------------------
// TTMSFMXNativeBarCodeScannerPopup

namespace {
const int kDecodeIntervalMs = 250; // decoding every frame would starve the interface
// A code takes a small part of a photo and zbar needs a few pixels a bar: a picture file is read at
// twice the side a photo is kept at, which still spares the memory of a full-size decode.
const int kBarcodePictureSide = 2048;
} // namespace

TTMSFMXNativeBarCodeScannerPopup::TTMSFMXNativeBarCodeScannerPopup(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setWindowTitle(tr("Scan Barcode"));
    setObjectName(QStringLiteral("TMSFMXNativeBarCodeScannerPopup"));

    FCameraView = new QLabel(this);
    FCameraView->setObjectName(QStringLiteral("lbCameraView"));
    FCameraView->setAlignment(Qt::AlignCenter);
    FCameraView->setWordWrap(true);
    FCameraView->setMinimumSize(360, 270);
    FCameraView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FCameraView->setStyleSheet(
        QStringLiteral("QLabel { background: #202020; color: #f0f0f0; padding: 12px; }"));

    btnFromFile = new QPushButton(tr("Read From Image File..."), this);
    btnFromFile->setObjectName(QStringLiteral("btnFromFile"));

    auto* lbCode = new QLabel(tr("Code:"), this);
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setPlaceholderText(tr("Type the code"));
    lbCode->setBuddy(edCode);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));

    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lbStatus"));
    FStatus->setWordWrap(true);

    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* typed = new QHBoxLayout;
    typed->addWidget(lbCode);
    typed->addWidget(edCode, 1);
    typed->addWidget(btnOK);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FStatus, 1);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FCameraView, 1);
    layout->addWidget(btnFromFile);
    layout->addLayout(typed);
    layout->addLayout(bottom);

    connect(btnFromFile, &QPushButton::clicked, this, [this] { Guarded([this] { btnFromFileClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
    // Return in the code field acts as the OK button.
    connect(edCode, &QLineEdit::returnPressed, this, [this] { Guarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &TTMSFMXNativeBarCodeScannerPopup::Hide);
    resize(480, 480);
}

TTMSFMXNativeBarCodeScannerPopup::~TTMSFMXNativeBarCodeScannerPopup() = default;

void TTMSFMXNativeBarCodeScannerPopup::Show(bool modal)
{
    // Qt applies a modality change only when a window is shown, so an already visible popup keeps
    // its mode.
    if (!isVisible()) setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    edCode->clear();
    FStatus->clear();
    show();
    raise();
    activateWindow();
    // Does nothing when a session already exists, so calling Show again does not start a second
    // camera.
    startCamera();
}

void TTMSFMXNativeBarCodeScannerPopup::Hide()
{
    hide();
}

bool TTMSFMXNativeBarCodeScannerPopup::CameraActive() const
{
    return FCamera && FCamera->Active();
}

void TTMSFMXNativeBarCodeScannerPopup::hideEvent(QHideEvent* event)
{
    // Every way of hiding, capture included, ends the camera session here.
    stopCamera();
    QWidget::hideEvent(event);
}

bool TTMSFMXNativeBarCodeScannerPopup::CaptureText(const QString& text)
{
    if (!isVisible()) return false;
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        FStatus->setText(tr("Type a code first."));
        return false;
    }
    capture(TBarcodeCode{code, QStringLiteral("Text")});
    return true;
}

bool TTMSFMXNativeBarCodeScannerPopup::CaptureFromImage(const QImage& image)
{
    if (!isVisible()) return false;
    // Only the first symbol is taken, on this thread, through the popup's own reader.
    const QList<TOBRSymbol> symbols = FReader.Scan(image);
    if (symbols.isEmpty()) {
        FStatus->setText(tr("No barcode found in the picture."));
        return false;
    }
    capture(TBarcodeCode{symbols.first().Data, symbols.first().TypeName});
    return true;
}

// Hidden first, so that the popup counts each code once and a handler may show it again.
void TTMSFMXNativeBarCodeScannerPopup::capture(const TBarcodeCode& code)
{
    hide();
    Guarded([&] { Q_EMIT OnCaptureCode(code); });
}

void TTMSFMXNativeBarCodeScannerPopup::btnOKClick()
{
    CaptureText(edCode->text());
}

void TTMSFMXNativeBarCodeScannerPopup::btnFromFileClick()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Read Barcode From Image"), folder,
        tr("Images (%1);;All files (*)").arg(RasterPicturePatterns().join(QLatin1Char(' '))));
    // The popup may have been hidden while the dialog was open; a file picked then is ignored.
    if (path.isEmpty() || !isVisible()) return;
    QImage image;
    try {
        image = ReadPicture(path, QSize(kBarcodePictureSide, kBarcodePictureSide));
    } catch (const EFileError& e) {
        FStatus->setText(e.Message());
        return;
    }
    // This status replaces the general one that CaptureFromImage set, adding the file's name.
    if (!CaptureFromImage(image))
        FStatus->setText(tr("No barcode found in %1.").arg(QFileInfo(path).fileName()));
}

void TTMSFMXNativeBarCodeScannerPopup::startCamera()
{
    if (FCamera) return;
    const auto unavailable = [this](const QString& text) {
        FCameraView->setPixmap(QPixmap());
        FCameraView->setText(
            tr("The camera is not available: %1\n\nRead the code from an image file or type it below.")
                .arg(text));
    };
    TCameraSession::TOptions options;
    options.OnFrame = [this](const QImage& picture, qint64) { cameraFrame(picture); };
    // The session is ended on an error, so FCamera becomes null and a later Show tries the camera
    // again.
    options.OnError = [this, unavailable](const QString& text) {
        unavailable(text);
        stopCamera();
    };
    bool failed = false;
    FCamera = NewCameraSession(options, &failed);
    // A failed start returns at once and leaves the view as the error report left it; a null
    // session without failure means there is no camera.
    if (failed) return;
    if (!FCamera) {
        FCameraView->setPixmap(QPixmap());
        FCameraView->setText(tr("No camera found.\n\nRead the code from an image file or type it below."));
        return;
    }
    FCameraView->setText(tr("Starting the camera..."));
    FCamera->Start();
}

void TTMSFMXNativeBarCodeScannerPopup::stopCamera()
{
    // We may be inside one of the camera's own reports (a frame with a code, an error): the camera
    // goes once that has returned.
    DisposeCameraSession(std::move(FCamera));
}

void TTMSFMXNativeBarCodeScannerPopup::cameraFrame(const QImage& frame)
{
    if (frame.isNull() || !isVisible()) return;
    FCameraView->setPixmap(QPixmap::fromImage(
        frame.scaled(FCameraView->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // FLastDecode starts at 0, so the first frame is decoded. After a decode at t, frames at t+100
    // and t+200 are only shown, and the one at t+300 is decoded.
    if (now - FLastDecode < kDecodeIntervalMs) return;
    FLastDecode = now;
    const QList<TOBRSymbol> symbols = FReader.Scan(frame);
    // capture hides the popup while this frame report is still running; stopCamera puts off the
    // camera's end until the report returns.
    if (!symbols.isEmpty()) capture(TBarcodeCode{symbols.first().Data, symbols.first().TypeName});
}
