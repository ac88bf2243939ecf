// The camera scan frame, fed with pictures through the camera component's video sink, and without a
// camera at all.
#include "AppFixture.h"
#include "EncodedBarcodes.h"
#include "Frames.AndroidScan.h"
#include "device/BarcodeReader.h"
#include "device/CameraComponent.h"

#include <QLabel>
#include <QPushButton>

class TestScanFrame : public QObject
{
    Q_OBJECT
    std::unique_ptr<TAndroidScanFrame> frame;
    QStringList calls; // ScanData at each call of OnScan

    void startFed()
    {
        frame->CameraComponent1->SetSource(TCameraComponent::TSource::Fed);
        frame->StartAndroidScan();
        QVERIFY(frame->CameraComponent1->Active());
    }
    void clickCancel() { QTest::mouseClick(frame->btnCancel, Qt::LeftButton); }

private Q_SLOTS:
    void init()
    {
        calls.clear();
        frame = std::make_unique<TAndroidScanFrame>();
        frame->resize(480, 640);
        frame->SetOnScan([this] { calls << frame->ScanData(); });
    }
    void cleanup() { frame.reset(); }

    void layoutAndIdleState()
    {
        QCOMPARE(frame->btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(frame->Panel2->maximumHeight(), 78);
        QVERIFY(!frame->CameraComponent1->Active());
        QVERIFY(!frame->FObr1->Active());
        QVERIFY(frame->ScanData().isEmpty());
        QVERIFY(frame->Image1->pixmap().isNull());
    }

    void cancelBeforeAnyCodeGivesEmptyScanData()
    {
        startFed();
        QVERIFY(frame->isVisible());
        clickCancel();
        QCOMPARE(calls, QStringList{QString()});
        // Cancel leaves stopping to the owner.
        QVERIFY(frame->CameraComponent1->Active());
        QVERIFY(frame->isVisible());
    }

    void everyCodeOfAFrameReachesTheOwnerInReaderOrder()
    {
        startFed();
        const QImage picture = StackedPictures(
            {EncodedBarcode(TestSymbology::QR, "S-10452"), EncodedBarcode(TestSymbology::Code128, "TG21045")},
            QSize(640, 480));
        QStringList readerOrder;
        TOBR direct;
        for (const TOBRSymbol& s : direct.Scan(picture))
            readerOrder << s.Data;
        QCOMPARE(readerOrder.size(), 2);

        frame->CameraComponent1->Feed(picture);
        QTRY_COMPARE(calls, readerOrder);
        QVERIFY(!frame->Image1->pixmap().isNull()); // the frame is on screen

        // A frame without a code only changes the picture; Cancel then hands the last code over again.
        QImage blank(640, 480, QImage::Format_RGB32);
        blank.fill(Qt::darkGray);
        frame->CameraComponent1->Feed(blank);
        QTRY_COMPARE(frame->CameraComponent1->SampleBuffer().pixelColor(5, 5), QColor(Qt::darkGray));
        QTRY_VERIFY(!frame->FObr1->Scanning());
        QCOMPARE(calls.size(), 2);
        clickCancel();
        QCOMPARE(calls.last(), readerOrder.last());
    }

    void stopKeepsTheLastFrameAndIgnoresFurtherOnes()
    {
        startFed();
        frame->CameraComponent1->Feed(
            StackedPictures({EncodedBarcode(TestSymbology::QR, "F-501")}, QSize(320, 240)));
        QTRY_COMPARE(calls, QStringList{"F-501"});
        frame->StopAndroidScan();
        QVERIFY(!frame->CameraComponent1->Active());
        QVERIFY(!frame->FObr1->Active());
        QVERIFY(frame->isVisible());
        QVERIFY(!frame->Image1->pixmap().isNull());

        frame->CameraComponent1->Feed(EncodedBarcode(TestSymbology::QR, "F-502"));
        QTest::qWait(100);
        QCOMPARE(calls, QStringList{"F-501"});

        // Started again, it reads again; ScanData kept the last code meanwhile.
        QCOMPARE(frame->ScanData(), QStringLiteral("F-501"));
        startFed();
        frame->CameraComponent1->Feed(EncodedBarcode(TestSymbology::QR, "F-503"));
        QTRY_COMPARE(calls, (QStringList{"F-501", "F-503"}));
    }

    // A code whose frame was still being read when the scan stopped belongs to that scan: it does not
    // reach the owner of the next one.
    void aStoppedScansCodeIsDropped()
    {
        startFed();
        bool restarted = false;
        // Right after the frame's own handler has sent the picture to the reader.
        connect(frame->CameraComponent1, &TCameraComponent::OnSampleBufferReady, this, [&] {
            if (restarted) return;
            QVERIFY(frame->FObr1->Scanning());
            frame->StopAndroidScan();
            frame->StartAndroidScan();
            restarted = true;
        });
        frame->CameraComponent1->Feed(
            StackedPictures({EncodedBarcode(TestSymbology::QR, "S-10452")}, QSize(1600, 1200)));
        QTRY_VERIFY(restarted);
        QTRY_VERIFY(!frame->FObr1->Scanning());
        QTest::qWait(50);
        QVERIFY(calls.isEmpty());
        // The new scan reads its own frames.
        frame->CameraComponent1->Feed(EncodedBarcode(TestSymbology::QR, "W-3001"));
        QTRY_COMPARE(calls, QStringList{"W-3001"});
    }

    void ownerMayDeleteTheFrameFromOnScan()
    {
        startFed();
        frame->SetOnScan([this] {
            calls << frame->ScanData();
            delete frame.release();
        });
        QPointer<TAndroidScanFrame> watch(frame.get());
        frame->CameraComponent1->Feed(StackedPictures(
            {EncodedBarcode(TestSymbology::QR, "E-42"), EncodedBarcode(TestSymbology::QR, "E-43")}));
        QTRY_VERIFY(!watch);
        QCOMPARE(calls.size(), 1);
    }

    void noCameraSaysSoAndDoesNotCrash()
    {
        frame->StartAndroidScan(); // the default camera
        if (frame->CameraComponent1->Active()) QSKIP("this machine has a working camera");
        QCOMPARE(frame->CameraComponent1->ErrorText(), QStringLiteral("No camera found."));
        QCOMPARE(frame->Image1->text(), QStringLiteral("No camera found."));
        clickCancel();
        QCOMPARE(calls, QStringList{QString()});
        frame->StopAndroidScan();
        frame->StartAndroidScan();
        QVERIFY(!frame->CameraComponent1->Active());
    }
};

BRINDLE_TEST_MAIN(TestScanFrame)
#include "tst_scanframe.moc"
