#pragma once
#include "ui_Frames.AndroidScan.h"

#include <QFrame>
#include <QString>
#include <functional>

class TCameraComponent;
class TFObr;

// The live camera picture with barcode reading: every code read from the camera's frames goes to the
// owner through OnScan, its text in ScanData. Cancel calls OnScan too; stopping is the owner's part.
class TAndroidScanFrame : public QFrame, public Ui::TAndroidScanFrame
{
    Q_OBJECT
public:
    explicit TAndroidScanFrame(QWidget* parent = nullptr);

    TCameraComponent* CameraComponent1;
    TFObr* FObr1;

    void StartAndroidScan();
    void StopAndroidScan();

    void CameraComponent1SampleBufferReady(QObject* Sender, qint64 ATime);
    void FObr1BarcodeDetected(QObject* Sender);
    void btnCancelClick(QObject* Sender);

    std::function<void()> OnScan() const { return FOnScan; }
    void SetOnScan(std::function<void()> value) { FOnScan = std::move(value); }
    QString ScanData() const { return FScanData; }
    void SetScanData(const QString& value) { FScanData = value; }

private:
    void CameraComponent1Error(const QString& text);

    std::function<void()> FOnScan;
    QString FScanData;
};
