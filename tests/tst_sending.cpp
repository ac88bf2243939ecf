/*
 * Drives the signed-in client form through whole capture jobs against the in-process test server:
 * scan a reference, take photos, name them, confirm the checklist, send, then check what the
 * server received or saved. One form is booted in initTestCase and shared by every test slot in
 * order, so each test begins with scan(), which resets whatever job the test before it left
 * behind. The server keeps every received row and saved file for the whole run, so tests take
 * counts before a send and compare only what it added. The helpers reach into the frame's widgets,
 * the checklist table and the dialog fixture directly, and most tests answer each dialog they
 * raise so the next test starts with none pending.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "PaintWatch.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "device/PhotoActions.h"
#include "device/PhotoLibrary.h"
#include "ui/DBGrid.h"
#include "ui/ListView.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QThreadPool>

class TestSending : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Album folder for the photo library, set before the form boots; saveToThePhotoFolder points
    // the library elsewhere for a while and sets this path back at its end.
    QTemporaryDir album;
    // Looked up through the form on every call, so helpers always act on the frame the form holds
    // at that moment.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    // One server for the whole run; what it has received and saved only grows, which is why tests
    // compare counts taken before and after.
    BrindleServer& server() const { return Fixture::Server(); }
    // The checklist table of the loaded job: one record per checklist item, edited by
    // passEveryItem and checked by ChangeCount after a send.
    TFDMemTable* hazards() const { return dmCaptureClient->FDMTSiteHazards; }
    // Brings the frame to a freshly loaded job: a Tag other than 0 is taken to mean the button
    // currently resets, so it is clicked once to reset and again to scan. A reset with photos asks
    // to discard them, and that question is answered Yes.
    void scan(const QString& reference)
    {
        // Any wait frame still up from an earlier send is hidden at once before the next job
        // starts.
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
        if (frame()->btnScanReset->property("Tag").toInt() != 0) {
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
            // The discard question only comes when the old job has photos; with none, no dialog is
            // shown and nothing is answered.
            if (Fixture::DialogText() == QLatin1String("All Pictures Will Be Discarded - Continue?"))
                QVERIFY(Fixture::AnswerDialog("btnYes"));
        }
        // This click starts scanning; CaptureText then delivers the reference as the scanner
        // popup's result, as a read code would.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
        // The button reading Reset is the sign that the reference was accepted and its job loaded.
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        // Pending checklist changes are dropped here, so ChangeCount checks later in a test count
        // only that test's edits and the send's own marks.
        hazards()->CancelUpdates();
    }
    // A one-colour picture, 640 by 480 unless sized otherwise; the colour lets checks tell photos
    // apart from a single pixel, and the default size is the one sendsPhotosAndChecklist expects
    // the server to decode.
    static QImage photo(QRgb colour, int w = 640, int h = 480)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // The camera button, then a picture as the camera would deliver it.
    void takePhoto(QRgb colour)
    {
        // The camera button has to be enabled for the loaded job; Deliver then passes the picture
        // in without a click, as the camera action would on return.
        QVERIFY(frame()->btnCamera->isEnabled());
        frame()->TakePhotoFromCameraAction1->Deliver(photo(colour));
    }
    // The detail of each history item in list order, which holds the photo's name, for example
    // "10452-IMG1".
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < frame()->lstHistory->count(); ++i)
            out << frame()->lstHistory->Item(i)->Detail();
        return out;
    }
    // The visible top-level dialog named InputQuery, or nullptr when none is up; describe uses it
    // to see the prompt open and then close.
    QDialog* prompt() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("InputQuery") && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }
    // Selects the row and emits the list's double-click signal, which opens the description
    // prompt. The prompt must be prefilled with the current name and limited to 100 characters;
    // the text is set, then the dialog is accepted or rejected, and the helper waits until the
    // prompt is gone so later checks never see it half closed.
    void describe(int row, const QString& text, bool accept = true)
    {
        frame()->lstHistory->SetSelected(frame()->lstHistory->Item(row));
        Q_EMIT frame()->lstHistory->OnDblClick();
        QDialog* dialog = prompt();
        QVERIFY(dialog);
        QLineEdit* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), frame()->lstHistory->Item(row)->Detail());
        QCOMPARE(edit->maxLength(), 100);
        edit->setText(text);
        // A rejected prompt leaves the name as it was, which descriptions checks.
        accept ? dialog->accept() : dialog->reject();
        QTRY_VERIFY(!prompt());
    }
    // Marks every checklist item passed by setting DEFAULT_STATUS on each record; record numbers
    // start at 1, so row 0 is RecNo 1.
    void passEveryItem()
    {
        for (int row = 0; row < hazards()->RecordCount(); ++row) {
            hazards()->SetRecNo(row + 1);
            hazards()->Edit();
            hazards()->FieldByName(QStringLiteral("DEFAULT_STATUS")).SetAsBoolean(true);
            hazards()->Post();
        }
    }
    // Every listed photo's file is made.
    bool madeAhead() const
    {
        // Files are looked up by the item's bitmap; the answer is false as soon as one encoding
        // has not finished, and true for an empty list.
        for (int i = 0; i < frame()->lstHistory->count(); ++i)
            if (!frame()->PhotoJpegs().Find(frame()->lstHistory->Item(i)->Bitmap()).isFinished())
                return false;
        return true;
    }
    // Every row the server has received for that resource during the run, oldest first; callers
    // subtract a count taken before their send.
    QJsonArray received(const char* resource) const { return server().receivedRows(QLatin1String(resource)); }
    // The field values a row was sent with, kept under "Current"; a row without that key gives an
    // empty object.
    static QJsonObject current(const QJsonValue& row)
    {
        return row.toObject().value(QStringLiteral("Current")).toObject();
    }
    // What the server wrote since `from` of its saved files: photo rows, photo files, checklists.
    struct Stored
    {
        // JSON rows of photos: files in the photos folder that are not .jpg.
        QList<QJsonObject> photoRows;
        // Raw bytes of the .jpg files in the photos folder.
        QList<QByteArray> jpegs;
        // Whole checklist documents, each holding its rows in a "rows" array.
        QList<QJsonObject> checklists;
    };
    // Reads each file the server saved from index from on and sorts it by its parent folder's name
    // and its extension, keeping the save order within each list. Files that cannot be opened are
    // skipped, and files in other folders are ignored.
    Stored storedSince(qsizetype from) const
    {
        Stored out;
        // mid(from) leaves out the files saved before the send; a from past the end gives an empty
        // list.
        for (const QString& path : server().savedFiles().mid(from)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            const QString folder = QFileInfo(path).dir().dirName();
            // In the photos folder a .jpg is the picture itself and any other file is taken as the
            // photo's JSON row.
            if (folder == QLatin1String("photos") && path.endsWith(QLatin1String(".jpg")))
                out.jpegs << bytes;
            else if (folder == QLatin1String("photos"))
                out.photoRows << QJsonDocument::fromJson(bytes).object();
            else if (folder == QLatin1String("checklists"))
                out.checklists << QJsonDocument::fromJson(bytes).object();
        }
        return out;
    }
    // Clicks Send, expects the confirmation and answers Yes; callers read the result dialog
    // straight afterwards, so the whole send has run by the time the answer returns.
    void send()
    {
        QVERIFY(frame()->btnSend->isEnabled());
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

private Q_SLOTS:
    // Credentials are kept in memory and the album is set before the form boots; SiteHazardInfo=1
    // turns on the checklist option that sendEnabling switches off and back on.
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        PhotoLibraryService()->SetAlbumFolder(album.path());
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        // Both the frame's presence and its visibility are required before any test drives it.
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    // Drops message-box text left by the previous test and any server fault it queued but did not
    // use, so that a leftover failNext cannot fail this test's first request.
    void init()
    {
        Fixture::TakeMessageBoxText();
        server().clearFaults();
    }
    // The form is destroyed here, after formClosesWhilePhotosAreEncoded has left sixteen encodings
    // under way.
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // Photo names are the reference's number, "-IMG" and a running count that does not fill gaps:
    // with IMG2 deleted, the fourth photo is IMG4, not IMG3. The newest photo is the one previewed
    // and selected.
    void photoNamesAndPreview()
    {
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(255, 0, 0));
        takePhoto(qRgb(0, 255, 0));
        takePhoto(qRgb(0, 0, 255));
        // The blue third photo is previewed, and item 2 is selected.
        QCOMPARE(frame()->PreviewBitmap().pixel(5, 5), qRgb(0, 0, 255));
        QCOMPARE(frame()->lstHistory->Selected(), frame()->lstHistory->Item(2));
        // The item's Text holds the scanned reference, while its Detail holds the photo's name.
        QCOMPARE(frame()->lstHistory->Item(0)->Text(), QStringLiteral("S-10452"));
        frame()->lstHistory->DeleteItem(1);
        takePhoto(qRgb(255, 255, 0));
        QCOMPARE(names(), (QStringList{"10452-IMG1", "10452-IMG3", "10452-IMG4"}));
        // A tap on a photo previews it.
        Q_EMIT frame()->lstHistory->OnItemClick(frame()->lstHistory->Item(0));
        QCOMPARE(frame()->PreviewBitmap().pixel(5, 5), qRgb(255, 0, 0));
        // Deleting the last shows the one before it; deleting the first shows the new first.
        frame()->lstHistory->DeleteItem(2);
        QCOMPARE(frame()->PreviewBitmap().pixel(5, 5), qRgb(0, 0, 255));
        frame()->lstHistory->DeleteItem(0);
        QCOMPARE(frame()->PreviewBitmap().pixel(5, 5), qRgb(0, 0, 255));
        frame()->lstHistory->DeleteItem(0);
        QVERIFY(frame()->PreviewBitmap().isNull());
        QVERIFY(!frame()->btnSend->isEnabled());
        // A tap on the empty preview does nothing.
        form->SetCapturedImage(QImage());
        frame()->imgCameraViewClick(frame()->imgCameraView);
        QVERIFY(form->CapturedImage().isNull());
    }

    // Descriptions are only offered for asset photos: a sales order's photo opens no prompt, while
    // a serialized asset (FS) and a fixed asset (F-) do. A new description is trimmed and marks
    // the photo with Tag 1; a name that clashes with one of the asset's existing files, whatever
    // its case, shows an error and puts the default name and Tag 0 back.
    void descriptions()
    {
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(1, 2, 3));
        // For the sales order S-10452 the double-click opens nothing.
        Q_EMIT frame()->lstHistory->OnDblClick();
        QVERIFY(!prompt());
        // A serialized asset's photos take one as a fixed asset's do.
        scan(QStringLiteral("FS7001"));
        takePhoto(qRgb(1, 2, 3));
        describe(0, QStringLiteral("Charger label"));
        QCOMPARE(frame()->lstHistory->Item(0)->Detail(), QStringLiteral("Charger label"));

        scan(QStringLiteral("F-501"));
        takePhoto(qRgb(1, 2, 3));
        takePhoto(qRgb(4, 5, 6));
        // Surrounding spaces are trimmed, and Tag 1 marks the photo as described;
        // sendsPhotosAndChecklist sees this as a Modified row.
        describe(0, QStringLiteral("  Left mirror  "));
        QCOMPARE(frame()->lstHistory->Item(0)->Detail(), QStringLiteral("Left mirror"));
        QCOMPARE(frame()->lstHistory->Item(0)->Tag(), 1);
        // The asset has "Brake inspection.bmp" already: another case counts as the same file.
        describe(1, QStringLiteral("BRAKE INSPECTION"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Filename Already Exists - Retry!"));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        // After the clash the photo has its default name again and Tag 0.
        QCOMPARE(frame()->lstHistory->Item(1)->Detail(), QStringLiteral("501-IMG2"));
        QCOMPARE(frame()->lstHistory->Item(1)->Tag(), 0);
        // Spaces alone trim to nothing and the name stays; the rejected prompt after it changes
        // nothing either, and neither shows a dialog.
        describe(1, QStringLiteral("   "));
        describe(1, QStringLiteral("Something"), false);
        QCOMPARE(frame()->lstHistory->Item(1)->Detail(), QStringLiteral("501-IMG2"));
        QCOMPARE(Fixture::DialogText(), QString());
    }

    // Saves the job's two photos to the album from the settings drawer; the album still holds
    // files of earlier tests, so the count is taken as a difference. A file standing where the
    // album folder should be then makes the save fail, and the drawer is closed and the album path
    // set back for the tests after this one.
    void saveToThePhotoFolder()
    {
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(9, 9, 9));
        takePhoto(qRgb(8, 8, 8));
        const int before = QDir(album.path()).entryList(QDir::Files).size();
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(form->lbiSaveToPhone->isVisible());
        QTest::mouseClick(form->lbiSaveToPhone, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("2 Pictures Have Been Saved to the Photo Library."));
        QCOMPARE(QDir(album.path()).entryList(QDir::Files).size() - before, 2);
        // A successful save closes the drawer.
        QVERIFY(!form->MultiView1->IsShowed());
        // Its OK runs Reset, which asks before discarding the photos.
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("All Pictures Will Be Discarded - Continue?"));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QCOMPARE(frame()->lstHistory->count(), 2);
        // A library that refuses the photos: the error, no count, the drawer stays open.
        QFile blocker(album.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PhotoLibraryService()->SetAlbumFolder(blocker.fileName());
        // The message type is set to mtNone first, so the check after the error's OK shows that
        // the OK started nothing further.
        form->SetMsgType(mtNone);
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QTest::mouseClick(form->lbiSaveToPhone, Qt::LeftButton);
        QVERIFY(Fixture::DialogText().startsWith(QStringLiteral("An Error Occured: ")));
        QVERIFY(form->MultiView1->IsShowed());
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QCOMPARE(form->MsgType(), mtNone);
        form->MultiView1->HideMaster();
        PhotoLibraryService()->SetAlbumFolder(album.path());
    }

    // Send is enabled with a photo when the checklist option is off, and with the option on only
    // after confirming; DS, ST and CL jobs need no confirmation. Without photos a job stays
    // disabled, except an asset job once its checklist is confirmed.
    void sendEnabling_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("option");
        QTest::addColumn<int>("photos");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("option on, unconfirmed") << "S-10452" << true << 1 << false << false;
        QTest::newRow("option on, confirmed") << "S-10452" << true << 1 << true << true;
        QTest::newRow("option off") << "S-10452" << false << 1 << false << true;
        QTest::newRow("no photo") << "S-10452" << false << 0 << false << false;
        QTest::newRow("DS") << "DS10452" << true << 1 << false << true;
        QTest::newRow("ST") << "ST10452" << true << 1 << false << true;
        QTest::newRow("CL") << "CL10452-1" << true << 1 << false << true;
        QTest::newRow("asset without photos, confirmed") << "F-501" << true << 0 << true << true;
        QTest::newRow("asset without photos, unconfirmed") << "F-501" << true << 0 << false << false;
    }
    // Confirming takes an odometer reading, every item passed and the confirm button. The option
    // is switched back on at the end, because later tests rely on it being on as initTestCase set
    // it.
    void sendEnabling()
    {
        QFETCH(QString, reference);
        QFETCH(bool, option);
        QFETCH(int, photos);
        QFETCH(bool, confirm);
        QFETCH(bool, enabled);
        form->SetSiteHazardInfo(option);
        scan(reference);
        for (int i = 0; i < photos; ++i)
            takePhoto(qRgb(10, 20, 30));
        if (confirm) {
            frame()->edOdometerReading->setText(QStringLiteral("150000"));
            passEveryItem();
            QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        }
        QCOMPARE(frame()->btnSend->isEnabled(), enabled);
        form->SetSiteHazardInfo(true);
    }

    // Sends three photos of asset F-501, one described, with a comment, a reading and a confirmed
    // checklist. The progress bar's maximum follows the phase: 3 while images go, 4 while the
    // inspection goes. After OK and No a second send uploads the same three photos again; OK and
    // Yes then discard the job.
    void sendsPhotosAndChecklist()
    {
        scan(QStringLiteral("F-501"));
        takePhoto(qRgb(200, 0, 0));
        takePhoto(qRgb(0, 200, 0));
        takePhoto(qRgb(0, 0, 200));
        describe(1, QStringLiteral("Cracked step"));
        frame()->memComment->setPlainText(QStringLiteral("Checked in the yard"));
        frame()->edOdometerReading->setText(QStringLiteral("150000"));
        passEveryItem();
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        // Counts are taken before the send because received rows and saved files collect over the
        // whole run.
        const int photosBefore = received("Capture/PostAttachments").size();
        const int rowsBefore = received("Capture/PostHazards").size();
        const int filesBefore = server().savedFiles().size();
        QStringList progress;
        QProgressBar* bar = form->WaitFrame()->Frame()->ProgressBar1;
        // Records message, value and maximum at each progress change; the connection is cut right
        // after the send so the lambda, which holds local variables by reference, never runs once
        // they are gone.
        const auto watch = connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            progress << QStringLiteral("%1|%2|%3")
                            .arg(form->WaitFrame()->Frame()->MessageLabel->text())
                            .arg(value)
                            .arg(bar->maximum());
        });
        send();
        disconnect(watch);
        QVERIFY(progress.contains(QStringLiteral("Processing Image: 2 of 3|2|3")));
        QVERIFY(progress.contains(QStringLiteral("Processing Inspection: 3 of 4|3|4")));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        const QJsonArray photos = received("Capture/PostAttachments");
        QCOMPARE(photos.size() - photosBefore, 3);
        for (int i = 0; i < 3; ++i) {
            // Each row carries the reference split into its two-character prefix and number:
            // "F-501" gives REC_TYPE "F-" and DOCUMENT_ID 501. Only photo 1, the described one, is
            // Modified; the others go with their default names 501-IMG1 and 501-IMG3.
            const QJsonObject row = current(photos.at(photosBefore + i));
            QCOMPARE(photos.at(photosBefore + i).toObject().value(QStringLiteral("RowState")).toString(),
                     QStringLiteral("Inserted"));
            QCOMPARE(row.value(QStringLiteral("REC_TYPE")).toString(), QStringLiteral("F-"));
            QCOMPARE(row.value(QStringLiteral("DOCUMENT_ID")).toInt(), 501);
            QCOMPARE(row.value(QStringLiteral("USER_LOGIN_ID")).toInt(), form->UserLoginID());
            QCOMPARE(row.value(QStringLiteral("Modified")).toBool(), i == 1);
            QCOMPARE(row.value(QStringLiteral("DESCRIPTION")).toString(),
                     i == 1 ? QStringLiteral("Cracked step") : QStringLiteral("501-IMG%1").arg(i + 1));
            QVERIFY(!row.contains(QStringLiteral("TRUSS_INSPECTION_STATUS")) ||
                    row.value(QStringLiteral("TRUSS_INSPECTION_STATUS")).isNull());
            // BITMAP holds the JPEG as hex text; FF D8 is the JPEG start-of-image marker, and a
            // 640 by 480 decode shows the photo went at full size.
            const QByteArray jpeg =
                QByteArray::fromHex(row.value(QStringLiteral("BITMAP")).toString().toLatin1());
            QVERIFY(jpeg.startsWith("\xFF\xD8"));
            const QImage decoded = QImage::fromData(jpeg, "JPG");
            QCOMPARE(decoded.size(), QSize(640, 480));
        }
        // At least one saved file per photo; the server may save more, such as rows and
        // checklists.
        QVERIFY(server().savedFiles().size() - filesBefore >= 3);
        const QJsonArray checklist = received("Capture/PostHazards");
        // One checklist row per checklist record of the job.
        QCOMPARE(checklist.size() - rowsBefore, hazards()->RecordCount());
        for (int i = rowsBefore; i < checklist.size(); ++i) {
            const QJsonObject row = current(checklist.at(i));
            QCOMPARE(row.value(QStringLiteral("FA_HDR_ID")).toInt(), 501);
            QCOMPARE(row.value(QStringLiteral("CURRENT_MILEAGE")).toInt(), 150000);
            QCOMPARE(row.value(QStringLiteral("USER_LOGIN_ID")).toInt(), form->UserLoginID());
            QCOMPARE(row.value(QStringLiteral("ProcessRec")).toBool(), true);
            QCOMPARE(row.value(QStringLiteral("COMMENT")).toString(), QStringLiteral("Checked in the yard"));
            // Keys of other jobs' headers never ride along.
            QVERIFY(row.value(QStringLiteral("SO_ID")).isNull() || !row.contains(QStringLiteral("SO_ID")));
        }
        // After a successful send no checklist change is pending and the table is back on its
        // first record.
        QCOMPARE(hazards()->ChangeCount(), 0);
        QCOMPARE(hazards()->RecNo(), 1);
        // OK leads to the discard question; No keeps the photos and a second send uploads them again.
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("All Pictures Will Be Discarded - Continue?"));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        // No kept the photos, so this send posts all three again: six in all since photosBefore.
        send();
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        QCOMPARE(received("Capture/PostAttachments").size() - photosBefore, 6);
        // OK brings the discard question and Yes clears the job, leaving the Scan button and an
        // empty list.
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QCOMPARE(frame()->lstHistory->count(), 0);
    }

    // Photos are encoded as they come into the list. A photo deleted or replaced after its file was
    // made must not reach the server with that file, and the files keep the list's order.
    void photosEncodedAheadAreTheOnesSent()
    {
        // Three photos are encoded ahead, then the green one is deleted, the blue one's picture is
        // replaced with yellow, and a cyan one is added. The send must carry red, yellow and cyan
        // under the names IMG1, IMG3 and IMG4, each with a file made from its current picture.
        scan(QStringLiteral("DS10452"));
        for (QRgb colour : {qRgb(220, 30, 30), qRgb(30, 220, 30), qRgb(30, 30, 220)})
            takePhoto(colour);
        // Waiting here makes the deletion and replacement act on photos whose files are already
        // made, which is the case under test.
        QTRY_VERIFY(madeAhead());
        frame()->lstHistory->DeleteItem(1);
        // The replacement keeps the size, so only its pixels tell it apart from the file made for
        // the old picture.
        frame()->lstHistory->Item(1)->SetBitmap(photo(qRgb(200, 200, 30))); // same size, other pixels
        takePhoto(qRgb(30, 200, 200));
        const int before = received("Capture/PostAttachments").size();
        const int filesBefore = server().savedFiles().size();
        send();
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        const QList<QRgb> expected{qRgb(220, 30, 30), qRgb(200, 200, 30), qRgb(30, 200, 200)};
        const QJsonArray rows = received("Capture/PostAttachments");
        QCOMPARE(rows.size() - before, 3);
        // The .jpg files saved by this send, in save order; each is compared byte for byte with
        // the row at the same index, which checks that the files keep the list's order.
        const QStringList stored = server().savedFiles().mid(filesBefore).filter(QStringLiteral(".jpg"));
        QCOMPARE(stored.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject row = current(rows.at(before + i));
            QCOMPARE(row.value(QStringLiteral("DESCRIPTION")).toString(),
                     QStringLiteral("10452-IMG%1").arg(QList<int>{1, 3, 4}.at(i)));
            const QByteArray sent =
                QByteArray::fromHex(row.value(QStringLiteral("BITMAP")).toString().toLatin1());
            QFile file(stored.at(i));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), sent);
            // JPEG loses a little colour, so the centre pixel may differ from the wanted colour by
            // at most 12 summed over red, green and blue: a yellow decoded as 198, 203, 28 against
            // 200, 200, 30 differs by 2 + 3 + 2 = 7 and passes.
            const QColor centre = QImage::fromData(sent, "JPG").pixelColor(320, 240);
            const QColor want(expected.at(i));
            QVERIFY2(qAbs(centre.red() - want.red()) + qAbs(centre.green() - want.green()) +
                             qAbs(centre.blue() - want.blue()) <=
                         12,
                     qPrintable(QStringLiteral("photo %1 is %2").arg(i + 1).arg(centre.name())));
        }
        QCOMPARE(frame()->PhotoJpegs().Count(), 3); // the files of the pictures gone were dropped
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

    // With every file made ahead, a send adds its notice to the window and nothing else. The notice
    // lies on a translucent overlay, so the whole window beneath paints for it: once, not once more
    // for the notice's own layout and showing.
    void sendPaintsTheWindowOnce()
    {
        // Both photos are encoded and the window has settled before the send, so any paint counted
        // below belongs to the send's notice.
        scan(QStringLiteral("DS10452"));
        takePhoto(qRgb(220, 30, 30));
        takePhoto(qRgb(30, 220, 30));
        QTRY_VERIFY(madeAhead());
        QTest::qWait(100); // the job's and the photos' own layout and paints are over
        QVERIFY(frame()->btnSend->isEnabled());
        // Send is clicked by hand, not through send(), so the watch can be put on after the
        // confirmation shows and before Yes starts the send.
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        int paints = 0;
        // A paint is counted only while the fixture shows neither the confirmation nor the success
        // text, so paints of those two dialogs are left out.
        PaintWatch watch(frame()->lstHistory, [&] {
            const QString shown = Fixture::DialogText();
            if (shown != QLatin1String("Send Information To Server?") &&
                shown != QLatin1String("Pictures were Sent Successfully!"))
                ++paints;
        });
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        QCOMPARE(paints, 1);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

    // Twelve photos are taken and their encoding futures copied at once, most likely while still
    // running. Reset with Yes must empty both the list and the frame's file store, and once the
    // global pool is idle, with waitForDone giving up after ten seconds and returning false, every
    // copied future must be finished rather than left waiting.
    void resetDropsTheFilesMadeAhead()
    {
        scan(QStringLiteral("DS10452"));
        for (int i = 0; i < 12; ++i)
            takePhoto(qRgb(10 * i, 100, 200));
        QList<QFuture<TJpegFile>> files;
        // The futures are copied before the reset so they can still be checked after the frame's
        // store has dropped its own.
        for (int i = 0; i < frame()->lstHistory->count(); ++i)
            files << frame()->PhotoJpegs().Find(frame()->lstHistory->Item(i)->Bitmap());
        QCOMPARE(files.size(), 12);
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("All Pictures Will Be Discarded - Continue?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(frame()->lstHistory->count(), 0);
        QCOMPARE(frame()->PhotoJpegs().Count(), 0);
        // Nothing is left running or waiting for the photos that went.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        for (const QFuture<TJpegFile>& f : files)
            QVERIFY(f.isFinished());
    }

    // An asset whose class has no checklist items: confirming the reading appends a row that carries
    // only the reading, and the server takes that row.
    void assetWithoutChecklistItemsIsSent()
    {
        // F-503 has no checklist items, so the table is empty until the confirmation appends its
        // row with the reading of 1250.
        scan(QStringLiteral("F-503"));
        QCOMPARE(hazards()->RecordCount(), 0);
        frame()->edOdometerReading->setText(QStringLiteral("1250"));
        // A reading is enough to confirm when there are no items to pass.
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(frame()->SiteHazardConfirmed());
        const int rowsBefore = received("Capture/PostHazards").size();
        send();
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        const QJsonArray rows = received("Capture/PostHazards");
        QCOMPARE(rows.size() - rowsBefore, 1);
        // The appended row is outside the kind filter, so the send step does not mark it: it goes as it
        // was confirmed, with the reading alone.
        QCOMPARE(current(rows.last()), (QJsonObject{{QStringLiteral("CURRENT_MILEAGE"), 1250}}));
        // The appended row leaves no pending change once sent.
        QCOMPARE(hazards()->ChangeCount(), 0);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
    }

    // The sales order is confirmed without passing items or giving a reading, and three checklist
    // rows go. value() of a missing key gives an undefined value, which isNull() does not count as
    // null, so these checks accept both a missing key and an explicit null.
    void salesOrderChecklistCarriesItsKeys()
    {
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(1, 1, 1));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        const int before = received("Capture/PostHazards").size();
        send();
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        const QJsonArray rows = received("Capture/PostHazards");
        QCOMPARE(rows.size() - before, 3);
        const QJsonObject row = current(rows.at(before));
        QCOMPARE(row.value(QStringLiteral("SO_ID")).toInt(), 5001);
        QVERIFY(row.value(QStringLiteral("FA_HDR_ID")).isNull() ||
                !row.contains(QStringLiteral("FA_HDR_ID")));
        QVERIFY(row.value(QStringLiteral("COMMENT")).isNull() || !row.contains(QStringLiteral("COMMENT")));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

    // A work order's checklist rows carry its header id, from the work order's own table, whether the
    // work order belongs to a sales order or not; its photos carry the work order's site or none. A
    // sales order with a site is loaded first, so that nothing of it may ride along.
    void workOrderIsSent_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("woHdrId");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // The first work order belongs to a sales order and its photos carry that site's
        // coordinates; the second has none, so 0.0 is expected for both.
        QTest::newRow("of a sales order") << "W-3001" << 7002 << 43.59744 << -80.55816;
        QTest::newRow("without a sales order") << "W-3002" << 7003 << 0.0 << 0.0;
    }
    // Loads a sales order with a site first and then the work order, with scan() resetting in
    // between, and checks the files the server saved rather than the rows it received. The
    // checklist file's rows must list items 101, 102 and 103 in that order, each carrying the work
    // order's header id.
    void workOrderIsSent()
    {
        QFETCH(QString, reference);
        QFETCH(int, woHdrId);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        scan(QStringLiteral("S-10452"));
        scan(reference);
        QVERIFY(frame()->IsTabVisible(frame()->tabSiteHazards));
        takePhoto(qRgb(90, 60, 30));
        takePhoto(qRgb(30, 60, 90));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        const qsizetype filesBefore = server().savedFiles().size();
        send();
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));

        const Stored stored = storedSince(filesBefore);
        // The key is the reference after its two-character prefix: "W-3001" gives 3001, and the
        // photos are named 3001-IMG1 and 3001-IMG2.
        const int key = reference.mid(2).toInt();
        QCOMPARE(stored.jpegs.size(), 2);
        QCOMPARE(stored.photoRows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject row = stored.photoRows.at(i);
            QVERIFY(stored.jpegs.at(i).startsWith("\xFF\xD8"));
            QCOMPARE(row.value(QStringLiteral("REC_TYPE")).toString(), QStringLiteral("W-"));
            QCOMPARE(row.value(QStringLiteral("DOCUMENT_ID")).toInt(), key);
            QCOMPARE(row.value(QStringLiteral("DESCRIPTION")).toString(),
                     QStringLiteral("%1-IMG%2").arg(key).arg(i + 1));
            QCOMPARE(row.value(QStringLiteral("LATITUDE")).toDouble(), latitude);
            QCOMPARE(row.value(QStringLiteral("LONGITUDE")).toDouble(), longitude);
            QCOMPARE(row.value(QStringLiteral("USER_LOGIN_ID")).toInt(), form->UserLoginID());
        }
        QCOMPARE(stored.checklists.size(), 1);
        const QJsonArray rows = stored.checklists.first().value(QStringLiteral("rows")).toArray();
        QList<int> items;
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            items << row.value(QStringLiteral("SITE_HAZARD_CNTL_ID")).toInt();
            QCOMPARE(row.value(QStringLiteral("WO_HDR_ID")).toInt(), woHdrId);
            QCOMPARE(row.value(QStringLiteral("USER_LOGIN_ID")).toInt(), form->UserLoginID());
            QCOMPARE(row.value(QStringLiteral("ProcessRec")).toBool(), true);
            // The sales order scanned before is not this job's.
            QVERIFY(row.value(QStringLiteral("SO_ID")).toInt() != 5001);
        }
        QCOMPARE(items, (QList<int>{101, 102, 103}));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

    // Yes stores a passed truss and No a failed one.
    void trussQuestion_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("passed");
        QTest::newRow("Yes") << "btnYes" << true;
        QTest::newRow("No") << "btnNo" << false;
    }
    // For a TG job Send first asks whether the truss passed, then asks the usual confirmation; the
    // answer goes with the photo as TRUSS_INSPECTION_STATUS, next to REC_TYPE "TG" and DOCUMENT_ID
    // 21045.
    void trussQuestion()
    {
        QFETCH(QString, button);
        QFETCH(bool, passed);
        scan(QStringLiteral("TG21045"));
        takePhoto(qRgb(3, 3, 3));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        const int before = received("Capture/PostAttachments").size();
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Did The Truss Pass Inspection"));
        QVERIFY(Fixture::AnswerDialog(button.toLatin1().constData()));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        const QJsonArray rows = received("Capture/PostAttachments");
        QCOMPARE(rows.size() - before, 1);
        const QJsonObject row = current(rows.at(before));
        QCOMPARE(row.value(QStringLiteral("TRUSS_INSPECTION_STATUS")).toBool(), passed);
        QCOMPARE(row.value(QStringLiteral("REC_TYPE")).toString(), QStringLiteral("TG"));
        QCOMPARE(row.value(QStringLiteral("DOCUMENT_ID")).toInt(), 21045);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
    }

    // Suffix is set to "21045A" once the photos exist, and DoAttachments is called directly, with
    // the confirmation answered Yes. The key's conversion fails at the first photo: the message
    // names the value, nothing reaches either resource, and the attachments table is left closed.
    void keyThatIsNoNumberStopsAtTheFirstPhoto()
    {
        scan(QStringLiteral("TG21045"));
        takePhoto(qRgb(3, 3, 3));
        takePhoto(qRgb(4, 4, 4));
        frame()->Suffix = QStringLiteral("21045A");
        const int before = received("Capture/PostAttachments").size();
        const int hazardsBefore = received("Capture/PostHazards").size();
        form->DoAttachments();
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(
            Fixture::DialogText(),
            QStringLiteral("** An Error Occurred Sending Pictures! - '21045A' is not a valid integer value"));
        QCOMPARE(received("Capture/PostAttachments").size(), before);
        QCOMPARE(received("Capture/PostHazards").size(), hazardsBefore);
        QVERIFY(!dmCaptureClient->FDMTAttachments->Active());
        QVERIFY(Fixture::AnswerDialog("btnOK"));
    }

    // The fault is queued after the click and before Yes, so it falls on the first request the
    // send makes, the photo post. The message carries the server's description without the "**"
    // prefix of a conversion error, no checklist is posted, and the attachments table is left
    // closed.
    void attachmentPostErrorLeavesChecklistUnsent()
    {
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(3, 3, 3));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        const int hazardsBefore = received("Capture/PostHazards").size();
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        server().failNext(500, R"({"error":"Internal","description":"attachment store full"})");
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(Fixture::DialogText().contains(QStringLiteral("attachment store full")));
        QVERIFY(!Fixture::DialogText().startsWith(QStringLiteral("**")));
        QCOMPARE(received("Capture/PostHazards").size(), hazardsBefore);
        QVERIFY(!dmCaptureClient->FDMTAttachments->Active());
        QVERIFY(Fixture::AnswerDialog("btnOK"));
    }

    // The job is confirmed with the option on; the photo is taken with the option off and deleted
    // again, so the send has no photo and posts the checklist first. After the refusal every
    // record still has a pending change and the sending flag is off; CancelUpdates clears those
    // changes for the tests after it.
    void checklistPostErrorKeepsChanges()
    {
        scan(QStringLiteral("S-10452"));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        form->SetSiteHazardInfo(false);
        takePhoto(qRgb(3, 3, 3));
        frame()->lstHistory->DeleteItem(0);
        form->SetSiteHazardInfo(true);
        // No photo: straight to the checklist, whose post the server refuses.
        form->DoAttachments();
        // DoAttachments shows its confirmation first, and the fault is queued before Yes so it
        // meets the checklist post.
        server().failNext(500, R"({"error":"Internal","description":"checklist store offline"})");
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(Fixture::DialogText().contains(QStringLiteral("checklist store offline")));
        QCOMPARE(hazards()->ChangeCount(), hazards()->RecordCount());
        QVERIFY(!frame()->SendingAttachments);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        hazards()->CancelUpdates();
    }

    // The OK of a send error answers nothing further: the job and its photos stay for another try.
    void sendErrorKeepsTheJob_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("photos");
        QTest::addColumn<QString>("refused");
        // With photos the photo post is refused; an asset job with no photos posts its checklist
        // first, and that post is refused.
        QTest::newRow("photos refused") << "S-10452" << 2 << "attachment store full";
        QTest::newRow("checklist of an asset refused") << "F-501" << 0 << "checklist store offline";
    }
    // After the refusal's OK no further dialog appears, the photos and the Reset button stay, the
    // job label is unchanged and Send is enabled again.
    void sendErrorKeepsTheJob()
    {
        QFETCH(QString, reference);
        QFETCH(int, photos);
        QFETCH(QString, refused);
        scan(reference);
        for (int i = 0; i < photos; ++i)
            takePhoto(qRgb(40 * i, 80, 120));
        // The reading is set 250 above the previous one; if the previous reading were 150000,
        // 150250 would be entered.
        frame()->edOdometerReading->setText(QString::number(frame()->PreviousMileage + 250));
        passEveryItem();
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(frame()->SiteHazardConfirmed());
        const QString job = frame()->lbMessage->text();
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        // The refused text goes between the JSON quotes as it is; neither data row's text holds a
        // quote, so the body stays valid JSON.
        server().failNext(500, R"({"error":"Internal","description":")" + refused.toUtf8() + R"("})");
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(Fixture::DialogText().contains(refused));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QCOMPARE(Fixture::DialogText(), QString());
        QCOMPARE(frame()->lstHistory->count(), photos);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        QCOMPARE(frame()->lbMessage->text(), job);
        QVERIFY(frame()->btnSend->isEnabled());
        hazards()->CancelUpdates();
    }

    // Clicking Send with the port set to a closed one gives the connection error at the click,
    // before any confirmation. The port is set back before the first check, because a failed
    // QCOMPARE ends the test at once and would leave the wrong port for the tests after it.
    void unreachableServerAtSend()
    {
        scan(QStringLiteral("DS10452"));
        takePhoto(qRgb(3, 3, 3));
        const qint32 port = Global::PortNumber;
        Global::PortNumber = Fixture::ClosedPort();
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        Global::PortNumber = port;
        QCOMPARE(Fixture::DialogText(), QStringLiteral("An Error Occurred Connecting To The Server?"));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QCOMPARE(frame()->lstHistory->count(), 1);
    }

    // No sends nothing and keeps the photo; the job is left as it is, and the next test's scan()
    // resets it.
    void noAnswerSendsNothing()
    {
        scan(QStringLiteral("DS10452"));
        takePhoto(qRgb(3, 3, 3));
        const int before = received("Capture/PostAttachments").size();
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QCOMPARE(received("Capture/PostAttachments").size(), before);
        QCOMPARE(frame()->lstHistory->count(), 1);
    }

    // Last, so that the form is closed while these photos are still being encoded.
    void formClosesWhilePhotosAreEncoded()
    {
        // Sixteen photos of 1024 by 768 go in through Deliver without checking the camera button;
        // the store counts every one straight after delivery, before their encodings finish, and
        // cleanupTestCase then destroys the form while they run.
        scan(QStringLiteral("DS10452"));
        for (int i = 0; i < 16; ++i)
            frame()->TakePhotoFromCameraAction1->Deliver(photo(qRgb(i * 15, 90, 160), 1024, 768));
        QCOMPARE(frame()->PhotoJpegs().Count(), 16);
    }
};

BRINDLE_TEST_MAIN(TestSending)
#include "tst_sending.moc"
