#pragma once
// Barcodes: the still-image reader over zbar, and the scanner popup that reads a code from the
// camera, from an image file or from typed text.
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>

class TCameraSession;
class QLabel;
class QLineEdit;
class QPushButton;

struct TOBRSymbol
{
    QString TypeName; // zbar's name of the symbology: "EAN-13", "CODE-128", "QR-Code" ...
    QString Data;     // the symbol's bytes read as UTF-8
};

// Finds every barcode in a still picture, in zbar's order. zbar's own default symbologies are used:
// they already take in EAN/UPC, Code 128, Code 39, Code 93, Interleaved 2 of 5, Codabar, DataBar and
// QR (UPC-A is reported as the EAN-13 it is, leading zero kept).
class TOBR
{
public:
    TOBR();
    ~TOBR();
    TOBR(const TOBR&) = delete;
    TOBR& operator=(const TOBR&) = delete;

    QList<TOBRSymbol> Scan(const QImage& image);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The still-image barcode reader component: a picture in, the codes found in it out, read through TOBR.
// Off until switched on; Scan decodes the whole picture with zbar's default symbologies and lists the
// symbols in zbar's order, each symbol's text being its bytes read as UTF-8. OnBarcodeDetected follows
// a scan that found at least one symbol.
class TFObr : public QObject
{
    Q_OBJECT
public:
    explicit TFObr(QObject* owner = nullptr);
    ~TFObr() override;

    bool Active() const { return FActive; }
    void SetActive(bool value)
    {
        if (FActive && !value) ++FGeneration;
        FActive = value;
    }
    QImage Picture() const { return FPicture; }
    void SetPicture(const QImage& picture) { FPicture = picture; }

    // Decodes Picture on this thread. Raises Exception while the reader is off.
    void Scan();
    // Decodes Picture on a worker thread; the results and OnBarcodeDetected follow on this thread.
    // Nothing starts while the reader is off or a scan is still in flight (the result says whether one
    // started); results of a scan that began before the reader was last switched off are dropped, even
    // when it is on again by the time they arrive.
    bool ScanInBackground();
    bool Scanning() const { return FScanning; }

    int BarcodeCount() const { return int(FBarcodes.size()); }
    // Raises Exception for an index outside 0 .. BarcodeCount() - 1.
    TOBRSymbol GetBarcode(int index) const;

Q_SIGNALS:
    void OnBarcodeDetected();

private:
    void finishScan(const QList<TOBRSymbol>& symbols, quint64 generation);

    struct Engine;
    std::shared_ptr<Engine> FEngine; // shared with a scan in flight, which may outlive the component
    bool FActive = false;
    bool FScanning = false;
    quint64 FGeneration = 0; // counts the switches off
    QImage FPicture;
    QList<TOBRSymbol> FBarcodes;
};

struct TBarcodeCode
{
    QString Code;
    QString CodeType; // the symbology's name, or "Text" for a typed code
};
Q_DECLARE_METATYPE(TBarcodeCode)

// A window offering the camera's picture (where a camera exists), an image file and a typed code.
// The first code read is reported once through OnCaptureCode, after the window has hidden itself.
class TTMSFMXNativeBarCodeScannerPopup : public QWidget
{
    Q_OBJECT
public:
    explicit TTMSFMXNativeBarCodeScannerPopup(QWidget* owner = nullptr);
    ~TTMSFMXNativeBarCodeScannerPopup() override;

    // Modal blocks input to other windows; it does not wait for a code.
    void Show(bool modal);
    void Hide();
    bool CameraActive() const;

    // The ways in, without dialogs; they count only while the popup is showing. An image without a
    // code, or empty text, keeps the popup open and says so; the result tells whether a code was taken.
    bool CaptureFromImage(const QImage& image);
    bool CaptureText(const QString& text);

Q_SIGNALS:
    void OnCaptureCode(const TBarcodeCode& code);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void btnFromFileClick();
    void btnOKClick();
    void capture(const TBarcodeCode& code);
    void startCamera();
    void stopCamera();
    void cameraFrame(const QImage& frame);

    std::unique_ptr<TCameraSession> FCamera;
    TOBR FReader;
    QLabel* FCameraView;
    QLabel* FStatus;
    QLineEdit* edCode;
    QPushButton* btnOK;
    QPushButton* btnFromFile;
    QPushButton* btnCancel;
    qint64 FLastDecode = 0;
};
