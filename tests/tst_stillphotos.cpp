// Photos without a camera: "Load From Photos" in the drawer and when it is offered, and job references
// read from barcodes in still photos.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CameraJpegs.h"
#include "EncodedBarcodes.h"
#include "Frames.Brindle.h"
#include "Frames.Login.h"
#include "Frames.Wait.h"
#include "ImageZoomU.h"
#include "device/BarcodeReader.h"
#include "device/PhotoActions.h"
#include "ui/ListView.h"
#include "ui/MultiView.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QImageWriter>
#include <QPushButton>
#include <QStandardPaths>

class TestStillPhotos : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Each call goes through the form's current Brindle frame, so helpers and tests keep working
    // after the frame is hidden by sign-out.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }

    // Feeds the reference in as if it had been scanned. The QVERIFY only ends this helper, so a
    // failed load is recorded, but the calling test goes on.
    void load(const QString& reference)
    {
        frame()->ParseBarCode(reference);
        QVERIFY(form->Scanned());
    }
    void reset()
    {
        // The reset button is only clicked when its Tag property is non-zero. Clicking it with a
        // zero Tag is not relied on.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        // Resetting can raise a confirmation in the wait frame. It is answered Yes so that the job
        // is really cleared before the next test.
        if (form->WaitFrame() && form->WaitFrame()->IsVisible()) QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(!form->Scanned());
    }
    // Opens the drawer, reads whether the item is shown, then closes the drawer again so the next
    // click on btnConfig starts from a closed drawer. isVisibleTo is relative to the drawer view,
    // not to the screen.
    bool drawerOffersLoadFromPhotos()
    {
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        const bool offered = form->lbiLoadFromPhotos->isVisibleTo(form->MultiView1);
        form->MultiView1->HideMaster();
        return offered;
    }
    // Look-up requests of the capture frame, as "resource=key".
    QStringList lookUps() const
    {
        QStringList out;
        for (const RecordedRequest& r : server().requests()) {
            // For a path such as "/RADServer11/EMSServer.dll/Capture/SO", section 3 onward is
            // "Capture/SO". Any other request is ignored.
            const QString resource = r.path.section(QLatin1Char('/'), 3);
            if (resource == QLatin1String("Capture/SO") || resource == QLatin1String("Capture/TGC"))
                out << resource + QLatin1Char('=') + r.queryItems.value(1).second;
        }
        return out;
    }
    // Returns an empty string when saving fails, which callers check. The file format follows the
    // name's extension.
    static QString writePicture(const QImage& image, const QString& name)
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QDir().mkpath(pictures);
        const QString path = QDir(pictures).filePath(name);
        return image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The credential store is switched to memory before boot, so signing in reads and writes
        // no real store.
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    void init()
    {
        // Drops any message-box text left by an earlier test, so checks for an empty text see only
        // this test's messages.
        Fixture::TakeMessageBoxText();
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
        // reset() runs after the wait frame is hidden, so a confirmation it raises is the only one
        // visible.
        reset();
        // Clearing here lets lookUps() and requests() see only this test's traffic.
        server().clearRequests();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void loadFromPhotosAddsAPhotoLikeTheCamera()
    {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        const QString path = writePicture(photo, QStringLiteral("site.png"));
        QVERIFY(!path.isEmpty());

        // The item is hidden until a job is loaded.
        QVERIFY(!drawerOffersLoadFromPhotos()); // no job loaded
        load(QStringLiteral("S-10452"));
        QVERIFY(drawerOffersLoadFromPhotos());
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QTest::mouseClick(form->lbiLoadFromPhotos, Qt::LeftButton);
        // Choosing the item closes the drawer before the picker opens.
        QVERIFY(!form->MultiView1->IsShowed());
        QFileDialog* picker = frame()->TakePhotoFromLibraryAction->PickerDialog();
        QVERIFY(picker && picker->isVisible());

        // Cancel adds nothing.
        picker->reject();
        // A cancelled picker adds nothing, so the list stays empty.
        QCOMPARE(frame()->lstHistory->count(), 0);

        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QTest::mouseClick(form->lbiLoadFromPhotos, Qt::LeftButton);
        picker = frame()->TakePhotoFromLibraryAction->PickerDialog();
        QVERIFY(picker);
        picker->selectFile(path);
        static_cast<QDialog*>(picker)->accept();
        // The picked file becomes one list item, titled with the job reference. Its detail is
        // built from the number and an image index.
        QCOMPARE(frame()->lstHistory->count(), 1);
        TListViewItem* item = frame()->lstHistory->Item(0);
        QCOMPARE(item->Text(), QStringLiteral("S-10452"));
        QCOMPARE(item->Detail(), QStringLiteral("10452-IMG1"));
        // The camera's own action gives the same size for the same photo.
        frame()->TakePhotoFromCameraAction1->Deliver(photo);
        QCOMPARE(frame()->lstHistory->count(), 2);
        // The 4000×3000 photo is scaled to fit 1024 on its long side, keeping 4:3, which gives
        // 1024×768. The camera's photo in item 1 must match it.
        QCOMPARE(item->Bitmap().size(), QSize(1024, 768));
        QCOMPARE(frame()->lstHistory->Item(1)->Bitmap().size(), item->Bitmap().size());
        // Sending is allowed once the job has a photo.
        QVERIFY(frame()->btnSend->isEnabled());
        reset();
    }

    // The files phones make today: each loads through the drawer at the list's size, upright; the
    // preview and the full-screen view show that same picture, and the server stores it at that size
    // as a JPEG of the quality photos have always been sent at.
    void cameraSizedJpegsLoadAndSend()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        const QString wide = QDir(pictures).filePath(QStringLiteral("48mp.jpg"));
        const QString tall = QDir(pictures).filePath(QStringLiteral("100mp.jpg"));
        // The wide file is 8000×6000 and is expected in the list at 1024×768. The last argument is
        // passed as the helper defines it.
        QVERIFY(CameraJpegs::WriteScene(wide, QSize(8000, 6000), 1));
        QVERIFY(CameraJpegs::WriteScene(tall, QSize(8000, 12500), 6));
        load(QStringLiteral("DS10452")); // no checklist: the photos alone can be sent
        for (const QString& path : {wide, tall}) {
            QTest::mouseClick(form->btnConfig, Qt::LeftButton);
            QTest::mouseClick(form->lbiLoadFromPhotos, Qt::LeftButton);
            QFileDialog* picker = frame()->TakePhotoFromLibraryAction->PickerDialog();
            QVERIFY(picker);
            picker->selectFile(path);
            static_cast<QDialog*>(picker)->accept();
        }
        QVERIFY(Fixture::TakeMessageBoxText().isEmpty());
        QCOMPARE(frame()->lstHistory->count(), 2);
        // The long side is scaled to 1024 and the ratio kept. 8000×6000 gives 1024×768, and
        // 8000×12500 gives 1024×8000/12500 = 655.36, stored as 655×1024.
        const QList<QSize> sizes{QSize(1024, 768), QSize(655, 1024)};
        for (int i = 0; i < 2; ++i) {
            const QImage photo = frame()->lstHistory->Item(i)->Bitmap();
            QCOMPARE(photo.size(), sizes.at(i));
            // A pixel one tenth of the height down, at the centre, must be strongly green. This is
            // the test that the picture is upright.
            QCOMPARE(photo.pixelColor(photo.width() / 2, photo.height() / 10).green() > 200,
                     true); // sky on top
        }
        const QImage last = frame()->lstHistory->Item(1)->Bitmap();
        // Equal cacheKeys mean the preview holds the very image of the last list item, not a
        // re-decoded copy.
        QCOMPARE(frame()->PreviewBitmap().cacheKey(), last.cacheKey());
        // Clicking the preview opens the full-screen view held in PinchZoom, which must show that
        // same image.
        frame()->imgCameraViewClick(frame()->imgCameraView);
        QVERIFY(PinchZoom);
        QCOMPARE(PinchZoom->Image1->Bitmap().cacheKey(), last.cacheKey());
        PinchZoom->close();

        // Only files saved after this count is taken are examined, so files from earlier tests do
        // not count.
        const int filesBefore = int(server().savedFiles().size());
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QStringList stored;
        // Only .jpg files are the photos. Other saved files are skipped.
        for (const QString& file : server().savedFiles().mid(filesBefore))
            if (file.endsWith(QLatin1String(".jpg"))) stored << file;
        QCOMPARE(stored.size(), 2);
        // A reference JPEG is written from the last photo at quality 50. Each stored file's
        // quality reading must equal the reference's.
        QByteArray quality50;
        QBuffer buffer(&quality50);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter reference(&buffer, "jpg");
        reference.setQuality(50);
        QVERIFY(reference.write(last));
        for (int i = 0; i < 2; ++i) {
            QFile file(stored.at(i));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray jpeg = file.readAll();
            // The server keeps the list's size, so nothing is re-scaled on the way.
            QCOMPARE(QImage::fromData(jpeg, "JPG").size(), sizes.at(i));
            QCOMPARE(CameraJpegs::QualityOf(jpeg), CameraJpegs::QualityOf(quality50));
        }
        reset();
    }

    void unconnectedPhotoHandlers()
    {
        load(QStringLiteral("S-10452"));
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(Qt::red);
        // This handler only updates the preview. The list stays empty.
        form->DoDidFinish(photo); // the preview only
        QCOMPARE(frame()->PreviewBitmap().pixelColor(1, 1), QColor(Qt::red));
        QCOMPARE(frame()->lstHistory->count(), 0);
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        // The library handler both adds a list item and closes the drawer that was opened just
        // before.
        form->DoDidFinishLibrary(photo); // a photo, and the drawer closes
        QVERIFY(!form->MultiView1->IsShowed());
        QCOMPARE(frame()->lstHistory->count(), 1);
        reset();
    }

    void barcodePhotos_data()
    {
        QTest::addColumn<QImage>("photo");
        // A reference prefix is dropped from the key: "S-10452" is looked up as Capture/SO with
        // 10452, and "TG21045" as Capture/TGC with 21045.
        QTest::addColumn<QStringList>("lookUps"); // in order; empty: "No Barcode Detected"
        QTest::newRow("QR") << StackedPictures({EncodedBarcode(TestSymbology::QR, "S-10452")},
                                               QSize(800, 600))
                            << QStringList{"Capture/SO=10452"};
        QTest::newRow("Code 128 in a photo the action scales down")
            << StackedPictures({EncodedBarcode(TestSymbology::Code128, "TG21045", 8)}, QSize(2400, 1800))
            << QStringList{"Capture/TGC=21045"};
        // A plain grey picture holds no code, so no look-up is made and the "No Barcode Detected"
        // dialog is expected.
        QImage blank(1024, 768, QImage::Format_RGB32);
        blank.fill(Qt::lightGray);
        QTest::newRow("no code") << blank << QStringList{};
    }
    void barcodePhotos()
    {
        QFETCH(QImage, photo);
        QFETCH(QStringList, lookUps);
        // The scan action opens the capture window without showing the drawer. The window is
        // closed and the photo is then delivered directly.
        form->AndroidScanAction->trigger();
        QWidget* camera = form->TakePhotoFromCameraAction1->CaptureWindow();
        QVERIFY(camera && camera->isVisible());
        QVERIFY(!form->MultiView1->IsShowed());
        camera->close();
        form->TakePhotoFromCameraAction1->Deliver(photo); // as if the photo had been taken
        // The barcode reader component must be active once a photo has arrived.
        QVERIFY(form->FObr1->Active());
        QCOMPARE(this->lookUps(), lookUps);
        if (lookUps.isEmpty()) {
            QCOMPARE(Fixture::DialogText(), QStringLiteral("No Barcode Detected"));
            QVERIFY(Fixture::AnswerDialog("btnOK"));
            // A photo without a code leaves no job loaded.
            QVERIFY(!form->Scanned());
        } else {
            QVERIFY(form->Scanned());
        }
    }

    void twoCodesAreLookedUpInReaderOrder()
    {
        const QImage photo = StackedPictures({EncodedBarcode(TestSymbology::QR, "S-10452"),
                                              EncodedBarcode(TestSymbology::Code128, "TG21045", 4)},
                                             QSize(1000, 700));
        QStringList expected;
        // The reader is run directly on the same photo, so the expected order comes from the
        // reader itself and is not fixed by the test.
        TOBR direct;
        for (const TOBRSymbol& s : direct.Scan(photo))
            expected << (s.Data.startsWith(QLatin1String("S-")) ? "Capture/SO=10452" : "Capture/TGC=21045");
        QCOMPARE(expected.size(), 2);
        form->TakePhotoFromCameraAction1->Deliver(photo);
        QCOMPARE(lookUps(), expected);
        // The job left loaded is the one looked up last.
        QCOMPARE(frame()->ScanData(),
                 expected.last().startsWith(QLatin1String("Capture/SO")) ? "S-10452" : "TG21045");
    }

    void photoWhileAJobIsLoadedDoesNothing()
    {
        load(QStringLiteral("S-10452"));
        // Only requests made after the job was loaded count. Neither a code photo nor a blank
        // photo may cause a look-up, a change of job or a dialog.
        server().clearRequests();
        form->TakePhotoFromCameraAction1->Deliver(EncodedBarcode(TestSymbology::QR, "TG21045"));
        QVERIFY(server().requests().isEmpty());
        QCOMPARE(frame()->ScanData(), QStringLiteral("S-10452"));
        QVERIFY(Fixture::DialogText().isEmpty());
        QImage blank(320, 240, QImage::Format_RGB32);
        blank.fill(Qt::white);
        form->TakePhotoFromCameraAction1->Deliver(blank);
        QVERIFY(Fixture::DialogText().isEmpty());
    }

    // Last: it signs out.
    void drawerFollowsTheFrameAfterSignOut()
    {
        load(QStringLiteral("S-10452"));
        form->LogoutAction->trigger();
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        // QTRY_VERIFY waits, so the login frame may appear after the dialog is answered.
        QTRY_VERIFY(form->LoginFrame()->IsVisible());
        QVERIFY(!form->BrindleFrame()->IsVisible());
        QVERIFY(!frame()->lbAddress->isVisible());
        // The job is still loaded on the hidden frame, and the drawer says so.
        QVERIFY(drawerOffersLoadFromPhotos());
    }
};

BRINDLE_TEST_MAIN(TestStillPhotos)
#include "tst_stillphotos.moc"
