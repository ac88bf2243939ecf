// The photo actions: how a delivered picture is scaled, the camera window without a camera, the
// library picker driven to the end, and the album copy of a camera photo.
#include "AppFixture.h"
#include "device/PhotoActions.h"
#include "device/PhotoLibrary.h"
#include "SysUtils.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
// Left half red, right half blue: a scaled copy that turned or mirrored the picture shows it.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

QImage delivered(const QSignalSpy& spy, int i = 0)
{
    return spy.at(i).first().value<QImage>();
}
} // namespace

class TestPhotoActions : public QObject
{
    Q_OBJECT
    QTemporaryDir album;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(album.isValid());
        PhotoLibraryService()->SetAlbumFolder(album.filePath(QStringLiteral("Brindle")));
    }
    void cleanup()
    {
        QDir(album.filePath(QStringLiteral("Brindle"))).removeRecursively();
        PhotoLibraryService()->SetAlbumFolder(album.filePath(QStringLiteral("Brindle")));
        Fixture::TakeMessageBoxText();
    }

    void defaults()
    {
        TTakePhotoFromCameraAction camera;
        TTakePhotoFromLibraryAction library;
        for (TCustomTakePhotoAction* action : {static_cast<TCustomTakePhotoAction*>(&camera),
                                               static_cast<TCustomTakePhotoAction*>(&library)}) {
            QCOMPARE(action->MaxWidth(), 1024);
            QCOMPARE(action->MaxHeight(), 1024);
            QVERIFY(!action->Editable());
            QVERIFY(!action->NeedSaveToAlbum());
        }
    }

    void scaling_data()
    {
        QTest::addColumn<QSize>("given");
        QTest::addColumn<QSize>("limits");
        QTest::addColumn<QSize>("expected");
        const QSize std(1024, 1024);
        QTest::newRow("landscape 4000x3000") << QSize(4000, 3000) << std << QSize(1024, 768);
        QTest::newRow("portrait 3000x4000") << QSize(3000, 4000) << std << QSize(768, 1024);
        QTest::newRow("small stays") << QSize(800, 600) << std << QSize(800, 600);
        QTest::newRow("exactly the limit") << QSize(1024, 1024) << std << QSize(1024, 1024);
        QTest::newRow("one side over") << QSize(2048, 100) << std << QSize(1024, 50);
        QTest::newRow("own limits") << QSize(1280, 960) << QSize(640, 640) << QSize(640, 480);
        QTest::newRow("uneven limits") << QSize(4000, 3000) << QSize(2000, 600) << QSize(800, 600);
        QTest::newRow("no width limit") << QSize(4000, 3000) << QSize(0, 1500) << QSize(2000, 1500);
    }
    void scaling()
    {
        QFETCH(QSize, given);
        QFETCH(QSize, limits);
        QFETCH(QSize, expected);
        TTakePhotoFromLibraryAction action;
        action.SetMaxWidth(limits.width());
        action.SetMaxHeight(limits.height());
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.Deliver(halves(given.width(), given.height()));
        QCOMPARE(spy.count(), 1);
        const QImage image = delivered(spy);
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.pixelColor(2, image.height() / 2), QColor(Qt::red));
        QCOMPARE(image.pixelColor(image.width() - 3, image.height() / 2), QColor(Qt::blue));
    }

    void nullPictureDeliversNothing()
    {
        TTakePhotoFromCameraAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.Deliver(QImage());
        QCOMPARE(spy.count(), 0);
    }

    void cameraWindowWithoutCamera()
    {
        TTakePhotoFromCameraAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        QVERIFY(!action.CaptureWindow());
        action.trigger(); // returns at once: the window does not block
        QWidget* window = action.CaptureWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        auto* take = window->findChild<QPushButton*>(QStringLiteral("btnTakePhoto"));
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        QVERIFY(take && cancel);
        QCOMPARE(take->text(), QStringLiteral("Take Photo"));
        const QString shown = window->findChild<QLabel*>(QStringLiteral("lbCameraView"))->text();
        if (!shown.contains("camera", Qt::CaseInsensitive)) QSKIP("this machine has a working camera");
        QVERIFY2(shown.contains("No camera found"), qPrintable(shown));
        QVERIFY(!take->isEnabled());
        QTest::mouseClick(take, Qt::LeftButton); // disabled: nothing happens
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(spy.count(), 0);
        // Opening again reuses the window.
        action.trigger();
        QCOMPARE(action.CaptureWindow(), window);
        QVERIFY(window->isVisible());
        window->close();
        QCOMPARE(spy.count(), 0);
    }

    void libraryPicker()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        const QString path = QDir(pictures).filePath(QStringLiteral("site.png"));
        QVERIFY(halves(2000, 1000).save(path));

        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.trigger();
        QPointer<QFileDialog> dialog = action.PickerDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
        QVERIFY(dialog->nameFilters().first().contains("*.png"));
        action.trigger(); // a second tap brings the same picker forward
        QCOMPARE(action.PickerDialog(), dialog.data());

        dialog->selectFile(path);
        static_cast<QDialog*>(dialog.data())->accept(); // what the Open button does
        QCOMPARE(spy.count(), 1);
        QCOMPARE(delivered(spy).size(), QSize(1024, 512));
        QTRY_VERIFY(!dialog);

        // Cancel delivers nothing.
        action.trigger();
        QVERIFY(action.PickerDialog());
        action.PickerDialog()->reject();
        QCOMPARE(spy.count(), 1);
        QVERIFY(Fixture::TakeMessageBoxText().isEmpty());
    }

    void unreadablePickedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();

        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        try {
            action.DeliverFile(path);
            QFAIL("no error raised");
        } catch (const EFileError& e) {
            QVERIFY2(e.Message().contains("notes.jpg"), qPrintable(e.Message()));
        }
        // Through the picker the same failure is shown, not thrown into the event loop.
        action.trigger();
        action.PickerDialog()->selectFile(path);
        static_cast<QDialog*>(action.PickerDialog())->accept();
        QVERIFY(Fixture::WaitForMessageBox().contains("notes.jpg"));
        QCOMPARE(spy.count(), 0);
    }

    void cameraPhotoToAlbum_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("needSave");
        QTest::addColumn<int>("files");
        QTest::newRow("camera, save") << true << true << 1;
        QTest::newRow("camera, default") << true << false << 0;
        QTest::newRow("library, save") << false << true << 0; // already in the library
    }
    void cameraPhotoToAlbum()
    {
        QFETCH(bool, camera);
        QFETCH(bool, needSave);
        QFETCH(int, files);
        std::unique_ptr<TCustomTakePhotoAction> action;
        if (camera)
            action = std::make_unique<TTakePhotoFromCameraAction>();
        else
            action = std::make_unique<TTakePhotoFromLibraryAction>();
        action->SetNeedSaveToAlbum(needSave);
        QSignalSpy spy(action.get(), &TCustomTakePhotoAction::OnDidFinishTaking);
        action->Deliver(halves(2048, 1536));
        QCOMPARE(spy.count(), 1);
        const QStringList saved =
            QDir(album.filePath(QStringLiteral("Brindle"))).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        QCOMPARE(saved.size(), files);
        if (files) // the album keeps the photo as taken, not the form's smaller copy
            QCOMPARE(QImage(album.filePath(QStringLiteral("Brindle/") + saved.first())).size(),
                     QSize(2048, 1536));
    }

    void albumFailureStillDeliversThePhoto()
    {
        const QString blocker = album.filePath(QStringLiteral("a-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        PhotoLibraryService()->SetAlbumFolder(blocker);
        TTakePhotoFromCameraAction action;
        action.SetNeedSaveToAlbum(true);
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.Deliver(halves(100, 100));
        QVERIFY(!Fixture::WaitForMessageBox().isEmpty());
        QCOMPARE(spy.count(), 1);
    }
};

BRINDLE_TEST_MAIN(TestPhotoActions)
#include "tst_photoactions.moc"
