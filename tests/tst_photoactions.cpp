// The photo actions: how a delivered picture is scaled, the camera window without a camera, the
// library picker driven to the end, camera-sized files read straight at the size they are used, and
// the album copy of a camera photo.
#include "CameraJpegs.h"
#include "EncodedImage.h"
#include "SysUtils.h"
#include "TestMain.h"
#include "device/PhotoActions.h"
#include "device/PhotoLibrary.h"

#include <QBuffer>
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
    // An odd width leaves the middle column blue: w = 5 paints columns 0 and 1 red and columns 2
    // to 4 blue.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

QImage delivered(const QSignalSpy& spy, int i = 0)
{
    // The spy must hold at least i + 1 emissions. The first argument of emission i is the
    // delivered picture.
    return spy.at(i).first().value<QImage>();
}

// Which of the scene's three colours a pixel of a decoded photo is nearest to.
QColor sceneColourNear(QColor c)
{
    QColor best;
    // Sums the absolute red, green and blue differences and keeps the smallest, so JPEG colour
    // drift still maps to the intended colour. Because the test is a strict less-than, a tie goes
    // to the earlier candidate: green, then red, then blue.
    int bestDistance = INT_MAX;
    for (QColor candidate : {QColor(Qt::green), QColor(Qt::red), QColor(Qt::blue)}) {
        const int d = qAbs(c.red() - candidate.red()) + qAbs(c.green() - candidate.green()) +
                      qAbs(c.blue() - candidate.blue());
        if (d < bestDistance) bestDistance = d, best = candidate;
    }
    return best;
}

QByteArray encoded(const QImage& image, const char* format)
{
    // Encodes into memory; if the format cannot be written, the bytes stay empty.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
} // namespace

class TestPhotoActions : public QObject
{
    Q_OBJECT
    QTemporaryDir album;
    // Written once in initTestCase and shared by several tests. Later tests also write their own
    // files here.
    QTemporaryDir photos; // camera-sized files, written once

    QString photoFile(const QString& name) const { return photos.filePath(name); }
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // True only when the file opened and every byte was written.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(album.isValid());
        // Album saves go to a Brindle folder inside the temporary directory, so no save a test
        // causes lands outside it.
        PhotoLibraryService()->SetAlbumFolder(album.filePath(QStringLiteral("Brindle")));
        QVERIFY(photos.isValid());
        // Read by cameraSizedJpegs and jpegCutInItsPictureData. 8000 x 6000 is 48 MP and 8000 x
        // 12500 is 100 MP.
        QVERIFY(CameraJpegs::WriteScene(photoFile("48mp.jpg"), QSize(8000, 6000), 1));
        QVERIFY(CameraJpegs::WriteScene(photoFile("48mp-portrait.jpg"), QSize(6000, 8000), 8));
        QVERIFY(CameraJpegs::WriteScene(photoFile("100mp-portrait.jpg"), QSize(8000, 12500), 6));
    }
    void cleanup()
    {
        // Emptying the album after each row lets cameraPhotoToAlbum count only its own saves. The
        // folder is set again because albumFailureStillDeliversThePhoto points it at a plain file.
        QDir(album.filePath(QStringLiteral("Brindle"))).removeRecursively();
        PhotoLibraryService()->SetAlbumFolder(album.filePath(QStringLiteral("Brindle")));
        // Takes any leftover message-box text, so a later check for an empty message sees only its
        // own test's text.
        Fixture::TakeMessageBoxText();
    }

    void defaults()
    {
        TTakePhotoFromCameraAction camera;
        TTakePhotoFromLibraryAction library;
        for (TCustomTakePhotoAction* action : {static_cast<TCustomTakePhotoAction*>(&camera),
                                               static_cast<TCustomTakePhotoAction*>(&library)}) {
            // Both kinds of action start with a 1024 x 1024 limit, are not editable and do not
            // save to the album.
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
        // The picture fits inside the limits with its aspect kept and is never enlarged. For
        // example, 4000 x 3000 is scaled by min(1024/4000, 1024/3000) = 0.256 to 1024 x 768.
        QTest::newRow("landscape 4000x3000") << QSize(4000, 3000) << std << QSize(1024, 768);
        QTest::newRow("portrait 3000x4000") << QSize(3000, 4000) << std << QSize(768, 1024);
        QTest::newRow("small stays") << QSize(800, 600) << std << QSize(800, 600);
        QTest::newRow("exactly the limit") << QSize(1024, 1024) << std << QSize(1024, 1024);
        // Only the width is over the limit, so 2048 x 100 is halved to 1024 x 50.
        QTest::newRow("one side over") << QSize(2048, 100) << std << QSize(1024, 50);
        QTest::newRow("own limits") << QSize(1280, 960) << QSize(640, 640) << QSize(640, 480);
        // The tighter limit decides: min(2000/4000, 600/3000) = 0.2 gives 800 x 600.
        QTest::newRow("uneven limits") << QSize(4000, 3000) << QSize(2000, 600) << QSize(800, 600);
        // A zero width limit leaves only the height to decide: 1500/3000 = 0.5 gives 2000 x 1500.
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
        // The emission has already been counted when Deliver returns.
        QCOMPARE(spy.count(), 1);
        const QImage image = delivered(spy);
        QCOMPARE(image.size(), expected);
        // Sampled a few pixels in from each edge at mid-height. Red on the left and blue on the
        // right show the scaled copy was neither turned nor mirrored.
        QCOMPARE(image.pixelColor(2, image.height() / 2), QColor(Qt::red));
        QCOMPARE(image.pixelColor(image.width() - 3, image.height() / 2), QColor(Qt::blue));
    }

    void nullPictureDeliversNothing()
    {
        TTakePhotoFromCameraAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.Deliver(QImage());
        // A null image is dropped without any emission.
        QCOMPARE(spy.count(), 0);
    }

    void cameraWindowWithoutCamera()
    {
        TTakePhotoFromCameraAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        // The window is made on the first trigger, not when the action is created.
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
        // The remaining checks hold only when the label reports a missing camera.
        if (!shown.contains("camera", Qt::CaseInsensitive)) QSKIP("this machine has a working camera");
        QVERIFY2(shown.contains("No camera found"), qPrintable(shown));
        QVERIFY(!take->isEnabled());
        // Clicking the disabled button must not deliver anything.
        QTest::mouseClick(take, Qt::LeftButton); // disabled: nothing happens
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancel hides the window without delivering a picture.
        QVERIFY(!window->isVisible());
        QCOMPARE(spy.count(), 0);
        // Opening again reuses the window.
        action.trigger();
        // The second trigger shows the same window again rather than making a new one.
        QCOMPARE(action.CaptureWindow(), window);
        QVERIFY(window->isVisible());
        window->close();
        QCOMPARE(spy.count(), 0);
    }

    void libraryPicker()
    {
        // The picker opens in the Pictures location, so the test picture is saved there. Its 2000
        // x 1000 size is later delivered as 1024 x 512, a scale of 0.512.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        const QString path = QDir(pictures).filePath(QStringLiteral("site.png"));
        QVERIFY(halves(2000, 1000).save(path));

        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.trigger();
        // Held through a QPointer so the test can see the dialog go away after it is accepted.
        QPointer<QFileDialog> dialog = action.PickerDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
        // The first name filter offers PNG and JPEG but not SVG, in line with the refusal of
        // drawings in filesThatDoNotLoad.
        QVERIFY(dialog->nameFilters().first().contains("*.png"));
        QVERIFY(dialog->nameFilters().first().contains("*.jpg"));
        QVERIFY2(!dialog->nameFilters().first().contains("svg"), qPrintable(dialog->nameFilters().first()));
        action.trigger(); // a second tap brings the same picker forward
        QCOMPARE(action.PickerDialog(), dialog.data());

        dialog->selectFile(path);
        static_cast<QDialog*>(dialog.data())->accept(); // what the Open button does
        // Accepting delivers at once, so the picture is counted before the dialog is gone.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(delivered(spy).size(), QSize(1024, 512));
        // The dialog is destroyed later, so this check polls until the pointer clears.
        QTRY_VERIFY(!dialog);

        // Cancel delivers nothing.
        action.trigger();
        QVERIFY(action.PickerDialog());
        // Rejecting adds no emission and shows no message box.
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
            // Called directly, the failure comes back as an EFileError whose message names the
            // file.
            action.DeliverFile(path);
            QFAIL("no error raised");
        } catch (const EFileError& e) {
            QVERIFY2(e.Message().contains("notes.jpg"), qPrintable(e.Message()));
        }
        // Through the picker the same failure is shown, not thrown into the event loop.
        action.trigger();
        action.PickerDialog()->selectFile(path);
        static_cast<QDialog*>(action.PickerDialog())->accept();
        // Waits for the message box and expects its text to name the file.
        QVERIFY(Fixture::WaitForMessageBox().contains("notes.jpg"));
        QCOMPARE(spy.count(), 0);
    }

    // Far beyond what a whole decode may allocate, yet read at the list's size, upright.
    void cameraSizedJpegs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("expected");
        // Each photo is scaled to fit 1024 x 1024 and shown upright. 8000 x 6000 gives 1024 x 768,
        // and the portrait 6000 x 8000 gives 768 x 1024.
        QTest::newRow("48 MP") << "48mp.jpg" << QSize(1024, 768);
        QTest::newRow("48 MP, stored a quarter turn clockwise") << "48mp-portrait.jpg" << QSize(768, 1024);
        // The long side of 12500 becomes 1024, so the short side is 8000 x 1024 / 12500 = 655.36,
        // kept as 655.
        QTest::newRow("100 MP, stored a quarter turn anticlockwise")
            << "100mp-portrait.jpg" << QSize(655, 1024);
    }
    void cameraSizedJpegs()
    {
        QFETCH(QString, file);
        QFETCH(QSize, expected);
        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.DeliverFile(photoFile(file));
        QCOMPARE(spy.count(), 1);
        const QImage photo = delivered(spy);
        QCOMPARE(photo.size(), expected);
        // Four points at fractions of the picture are matched by nearest colour against the
        // scene's colour at the same place. A read that turned or mirrored the scene would show up
        // here.
        for (const QPointF at : {QPointF(0.5, 0.1), QPointF(0.1, 0.6), QPointF(0.7, 0.7), QPointF(0.9, 0.95)})
            QCOMPARE(
                sceneColourNear(photo.pixelColor(int(at.x() * photo.width()), int(at.y() * photo.height()))),
                CameraJpegs::SceneColour(at.x(), at.y()));
    }

    void filesThatDoNotLoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QImage small(16, 16, QImage::Format_RGB32);
        small.fill(Qt::gray);
        const QByteArray jpeg = encoded(small, "jpg");
        QTest::newRow("not a picture") << QByteArray("not a picture") << "Cannot read the picture";
        // Sixty bytes of the small JPEG end inside its header and give the same message as bytes
        // that are not a picture at all.
        QTest::newRow("JPEG cut inside its header") << jpeg.left(60) << "Cannot read the picture";
        // An eighth of it would still be 8125 x 8125.
        QTest::newRow("JPEG too large at an eighth")
            << WithClaimedSize(jpeg, QSize(65000, 65000)) << "is too large to load (65000 x 65000 pixels)";
        // A PNG decodes whole before it is scaled.
        QTest::newRow("PNG too large to decode whole")
            << WithClaimedSize(encoded(small, "png"), QSize(8000, 6000))
            << "is too large to load (8000 x 6000 pixels)";
        // A few hundred bytes: libjpeg would keep every coefficient of the whole picture (1.8 GB and
        // 768 MB) whatever size it is asked for.
        QTest::newRow("progressive grey JPEG of 30000 x 30000")
            << WithClaimedSize(ProgressiveJpeg(QSize(16, 16), true), QSize(30000, 30000))
            << "is too large to load (30000 x 30000 pixels)";
        QTest::newRow("progressive colour JPEG of 16000 x 16000")
            << WithClaimedSize(ProgressiveJpeg(QSize(16, 16)), QSize(16000, 16000))
            << "is too large to load (16000 x 16000 pixels)";
        // A drawing renders for as long as it likes: refused by what it is, whatever its name.
        QTest::newRow("drawing") << SvgDrawing(QSize(640, 480))
                                 << "it is not a JPEG, PNG, GIF, BMP, WebP, TIFF or ICO picture";
        QTest::newRow("compressed drawing") << Gzipped(SvgDrawing(QSize(640, 480)))
                                            << "it is not a JPEG, PNG, GIF, BMP, WebP, TIFF or ICO picture";
    }
    void filesThatDoNotLoad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Every row writes to the same name with no extension, so nothing can come from the name.
        // Each row overwrites the previous row's file.
        const QString path = photoFile(QStringLiteral("site-photo"));
        QVERIFY(writeFile(path, bytes));
        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        try {
            action.DeliverFile(path);
            QFAIL("no error raised");
        } catch (const EFileError& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("site-photo")), qPrintable(e.Message()));
            // The message names the file and also carries the row's reason.
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        // A failed load never emits.
        QCOMPARE(spy.count(), 0);
    }

    // The kind is read from the bytes, not the name.
    void picturesLoadWhateverTheirName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("PNG named .jpg")
            << "site.jpg" << EncodedImage(QSize(640, 480), Qt::darkCyan) << QSize(640, 480);
        QTest::newRow("progressive JPEG named .svg")
            << "site.svg" << ProgressiveJpeg(QSize(2400, 1800)) << QSize(1024, 768);
    }
    void picturesLoadWhateverTheirName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const QString path = photoFile(name);
        QVERIFY(writeFile(path, bytes));
        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.DeliverFile(path);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(delivered(spy).size(), expected);
    }

    // A file cut short in its picture data shows what it has, grey below, like any viewer shows it.
    void jpegCutInItsPictureData()
    {
        QFile whole(photoFile("48mp.jpg"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QString path = photoFile(QStringLiteral("cut.jpg"));
        // Keeps the first six tenths of the 48 MP file, computed with integer arithmetic on its
        // size.
        QVERIFY(writeFile(path, whole.read(whole.size() * 6 / 10)));
        TTakePhotoFromLibraryAction action;
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.DeliverFile(path);
        QCOMPARE(spy.count(), 1);
        const QImage photo = delivered(spy);
        // Still delivered at the whole scene's scaled size, 1024 x 768.
        QCOMPARE(photo.size(), QSize(1024, 768));
        // Near the top, inside the part that is still present, the scene's colour survives.
        QCOMPARE(sceneColourNear(photo.pixelColor(512, 40)), QColor(Qt::green));
    }

    void cameraPhotoToAlbum_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("needSave");
        QTest::addColumn<int>("files");
        // Only a camera photo with saving turned on writes to the album.
        QTest::newRow("camera, save") << true << true << 1;
        // Saving is off by default, as defaults checks, so nothing is written.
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
        // The form gets a copy of the 2048 x 1536 picture scaled to 1024 x 768, while the album
        // keeps the full size.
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
        // A plain file stands where the album folder should be, so the save cannot create the
        // folder.
        const QString blocker = album.filePath(QStringLiteral("a-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        PhotoLibraryService()->SetAlbumFolder(blocker);
        TTakePhotoFromCameraAction action;
        action.SetNeedSaveToAlbum(true);
        QSignalSpy spy(&action, &TCustomTakePhotoAction::OnDidFinishTaking);
        action.Deliver(halves(100, 100));
        // The failed save is reported in a message box, and the photo still reaches the form.
        QVERIFY(!Fixture::WaitForMessageBox().isEmpty());
        QCOMPARE(spy.count(), 1);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestPhotoActions)
#include "tst_photoactions.moc"
