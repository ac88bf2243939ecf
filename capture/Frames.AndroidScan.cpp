#include "Frames.AndroidScan.h"

#include "Application.h"
#include "device/BarcodeReader.h"
#include "device/CameraComponent.h"

#include <QPointer>

TAndroidScanFrame::TAndroidScanFrame(QWidget* parent)
    : QFrame(parent), CameraComponent1(new TCameraComponent(this)), FObr1(new TFObr(this))
{
    setupUi(this);
    CameraComponent1->setObjectName(QStringLiteral("CameraComponent1"));
    FObr1->setObjectName(QStringLiteral("FObr1"));
    connectGuarded(CameraComponent1, &TCameraComponent::OnSampleBufferReady, this,
                   [this](qint64 time) { CameraComponent1SampleBufferReady(CameraComponent1, time); });
    connectGuarded(CameraComponent1, &TCameraComponent::OnError, this,
                   [this](const QString& text) { CameraComponent1Error(text); });
    // Without this the codes read from the camera would reach nobody.
    connectGuarded(FObr1, &TFObr::OnBarcodeDetected, this, [this] { FObr1BarcodeDetected(FObr1); });
    connectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(btnCancel); });
}

void TAndroidScanFrame::StartAndroidScan()
{
    FObr1->SetActive(true);
    if (!CameraComponent1->Active()) {
        Image1->setText(tr("Starting the camera..."));
        CameraComponent1->SetActive(true);
    }
    setVisible(true);
}

void TAndroidScanFrame::StopAndroidScan()
{
    CameraComponent1->SetActive(false);
    FObr1->SetActive(false);
}

void TAndroidScanFrame::CameraComponent1Error(const QString& text)
{
    Image1->setPixmap(QPixmap());
    Image1->setText(text);
}

void TAndroidScanFrame::CameraComponent1SampleBufferReady(QObject*, qint64)
{
    const QImage sample = CameraComponent1->SampleBuffer();
    if (sample.isNull()) return;
    // Shown at the size of the view; the reader gets the whole frame.
    Image1->setPixmap(QPixmap::fromImage(
        sample.scaled(Image1->contentsRect().size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    // One scan at a time, off this thread: frames that come while one runs are only shown.
    if (FObr1->Scanning()) return;
    FObr1->SetPicture(sample);
    FObr1->ScanInBackground();
}

void TAndroidScanFrame::FObr1BarcodeDetected(QObject*)
{
    QStringList codes;
    for (int i = 0; i < FObr1->BarcodeCount(); ++i)
        codes << FObr1->GetBarcode(i).Data;
    // The owner may stop, hide or even delete the frame from OnScan.
    const QPointer<TAndroidScanFrame> alive(this);
    for (const QString& code : codes) {
        FScanData = code;
        if (const std::function<void()> onScan = FOnScan) onScan();
        if (!alive) return;
    }
}

void TAndroidScanFrame::btnCancelClick(QObject*)
{
    if (const std::function<void()> onScan = FOnScan) onScan();
}
