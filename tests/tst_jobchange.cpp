// A second reference while a job is loaded: what its photos and checklist are sent under when that
// reference finds no job or its look-up fails, and which job site a photo carries after a change of
// job. Everything is read from what the stand-in server stored.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Wait.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "device/PhotoActions.h"
#include "ui/ListView.h"

#include <QInputDialog>
#include <QJsonObject>
#include <QPushButton>

// One signed-in form is shared by all tests. init() clears the message box text, the server faults
// and any wait frame, and cleanup() drops the requestLogged connection that a row may add.
class TestJobChange : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }

    // Back to idle (dropping any photos), then Scan and the scanner reads the reference.
    void scan(const QString& reference)
    {
        // A non-zero Tag means a job is loaded; Reset then asks about discarding photos when there
        // are any, and the answer is yes so the next job starts with none.
        if (frame()->btnScanReset->property("Tag").toInt() != 0) {
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
            if (Fixture::DialogText() == QLatin1String("All Pictures Will Be Discarded - Continue?"))
                QVERIFY(Fixture::AnswerDialog("btnYes"));
        }
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
        // The button reads Reset once a job is loaded, which shows the scanner's reference was
        // accepted.
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
    }
    // A drawer item's prompt, answered with OK.
    void type(const QString& item, const QString& text)
    {
        // btnConfig opens the drawer; the item button is then found by its object name.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        auto* button = form->findChild<QPushButton*>(item);
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QInputDialog* prompt = nullptr;
        // Earlier prompts can stay around as hidden children with the same name, so the last
        // visible one is taken.
        for (QInputDialog* d : form->findChildren<QInputDialog*>(QStringLiteral("InputQuery")))
            if (d->isVisible()) prompt = d;
        QVERIFY(prompt);
        prompt->setTextValue(text);
        prompt->accept();
    }
    // The camera button is enabled only while a job is loaded. Deliver hands the one-colour
    // 320x240 image to the frame as if the camera had taken it.
    void takePhoto(QRgb colour)
    {
        QVERIFY(frame()->btnCamera->isEnabled());
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        frame()->TakePhotoFromCameraAction1->Deliver(image);
    }
    // The server row may leave a column out or store null; both count as absent.
    static bool absent(const QJsonObject& row, const char* column)
    {
        const QJsonValue value = row.value(QLatin1String(column));
        return value.isNull() || value.isUndefined();
    }
    // The checklist worked through and confirmed, as Send requires with the site-hazard option on;
    // an asset's odometer a little on from its last reading, which the server keeps.
    void confirmChecklist()
    {
        // Only an asset (FAHdrID non-zero) gets an odometer reading and ticked hazards. The
        // reading is PreviousMileage + 1000, so a last reading of 5000 gives 6000. Each hazard
        // row, numbered from 1, gets DEFAULT_STATUS true before the confirm click.
        TFDMemTable* hazards = dmCaptureClient->FDMTSiteHazards;
        if (frame()->FAHdrID() != 0) {
            frame()->edOdometerReading->setText(QString::number(frame()->PreviousMileage + 1000));
            for (int row = 1; row <= hazards->RecordCount(); ++row) {
                hazards->SetRecNo(row);
                hazards->Edit();
                hazards->FieldByName(QStringLiteral("DEFAULT_STATUS")).SetAsBoolean(true);
                hazards->Post();
            }
        }
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(frame()->SiteHazardConfirmed());
    }
    // Send, confirmed; the rows the server stored for it.
    void send(QJsonArray& photos, QJsonArray& checklist)
    {
        // The counts taken before Send let since() return only the rows this Send stored, not
        // those from earlier tests.
        const int photosBefore = server().receivedRows(QStringLiteral("Capture/PostAttachments")).size();
        const int rowsBefore = server().receivedRows(QStringLiteral("Capture/PostHazards")).size();
        QVERIFY(frame()->btnSend->isEnabled());
        QTest::mouseClick(frame()->btnSend, Qt::LeftButton);
        // Send asks for confirmation and then reports success. A discard question may follow; it
        // is answered No so the job stays loaded for the checks that follow.
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Send Information To Server?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Pictures were Sent Successfully!"));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        if (Fixture::DialogText() == QLatin1String("All Pictures Will Be Discarded - Continue?"))
            QVERIFY(Fixture::AnswerDialog("btnNo"));
        // Takes the Current object of each stored row from index before onward.
        const auto since = [](const QJsonArray& all, int before) {
            QJsonArray out;
            for (int i = before; i < all.size(); ++i)
                out.append(all.at(i).toObject().value(QStringLiteral("Current")));
            return out;
        };
        photos = since(server().receivedRows(QStringLiteral("Capture/PostAttachments")), photosBefore);
        checklist = since(server().receivedRows(QStringLiteral("Capture/PostHazards")), rowsBefore);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    void init()
    {
        // Reading the message box text also clears it, so each test sees only its own errors.
        Fixture::TakeMessageBoxText();
        server().clearFaults();
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
    }
    // Removes the failAfter lambda so it cannot refuse requests in a later test or row.
    void cleanup() { disconnect(&server(), &BrindleServer::requestLogged, this, nullptr); }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // A job is loaded, photographed and its checklist confirmed; then a reference that finds no job,
    // or whose look-up fails on the way. The message bar says so (or the error does), and the job on
    // the frame stays the one the photos and checklist go to: under its reference, with its keys.
    void failedLookUpKeepsTheLoadedJob_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("item");      // drawer item typed into; empty: the scanner's entry
        QTest::addColumn<QString>("text");      // typed, or read by the scanner
        QTest::addColumn<QString>("failAfter"); // the server refuses the request after this ("-": the first)
        QTest::addColumn<QString>("message");   // the message bar after the look-up; empty: as before
        QTest::addColumn<QString>("error");     // the application's error box

        QTest::newRow("unknown truss job") << "S-10452"
                                           << "lbiManualInputTGC"
                                           << "24117"
                                           << ""
                                           << "** Invalid Data: TG24117"
                                           << "";
        QTest::newRow("unknown sales order") << "S-10452"
                                             << "lbiManualInput"
                                             << "4711"
                                             << ""
                                             << "** Invalid Data: S-4711"
                                             << "";
        QTest::newRow("unknown prefix") << "S-10452"
                                        << ""
                                        << "XX123"
                                        << ""
                                        << "** Invalid Data: XX123"
                                        << "";
        // TG alone carries no number, so nothing changes: no message and no error.
        QTest::newRow("too short") << "S-10452"
                                   << ""
                                   << "TG"
                                   << ""
                                   << ""
                                   << "";
        // abc typed as a sales order key reaches the integer conversion, and that conversion's
        // error is the expected message box text.
        QTest::newRow("key that is no number") << "S-10452"
                                               << "lbiManualInput"
                                               << "abc"
                                               << ""
                                               << ""
                                               << "'abc' is not a valid integer value";
        QTest::newRow("server error") << "S-10452"
                                      << "lbiManualInputTGC"
                                      << "21045"
                                      << "-"
                                      << ""
                                      << "Internal Server Error";
        // failAfter holds text from a logged request line: here the truss job is found, and a
        // request after the one containing the text is refused.
        QTest::newRow("truss job found, its documents fail") << "S-10452"
                                                             << "lbiManualInputTGC"
                                                             << "21045"
                                                             << "/Capture/TGC "
                                                             << ""
                                                             << "Internal Server Error";
        QTest::newRow("truss job found, its checklist fails") << "S-10452"
                                                              << "lbiManualInputTGC"
                                                              << "21045"
                                                              << "/Capture/TGCAttach "
                                                              << ""
                                                              << "Internal Server Error";
        QTest::newRow("asset, then an unknown truss job") << "F-501"
                                                          << "lbiManualInputTGC"
                                                          << "24117"
                                                          << ""
                                                          << "** Invalid Data: TG24117"
                                                          << "";
        QTest::newRow("asset, then a sales order whose checklist fails") << "F-501"
                                                                         << "lbiManualInput"
                                                                         << "10452"
                                                                         << "/Capture/SO "
                                                                         << ""
                                                                         << "Internal Server Error";
    }
    void failedLookUpKeepsTheLoadedJob()
    {
        QFETCH(QString, job);
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QString, failAfter);
        QFETCH(QString, message);
        QFETCH(QString, error);
        scan(job);
        // Taken before the second reference so the checks below can show they did not change.
        const QString jobLine = frame()->lbMessage->text();
        const QString address = frame()->lbAddress->text();
        const int soId = dmCaptureClient->FDMTSoHdr->FieldByName(QStringLiteral("SO_ID")).AsInteger();
        takePhoto(qRgb(10, 120, 200));
        confirmChecklist();
        // Read after confirming; an asset's checklist rows must carry this value.
        const int mileage = frame()->CurrentMileage;

        // The refusal answers 500 with this error body. A - arms it before the look-up starts;
        // otherwise it is armed from the requestLogged handler once a logged line contains
        // failAfter.
        const auto refuse = [this] { server().failNext(500, R"({"error":"Internal Server Error"})"); };
        if (failAfter == QLatin1String("-"))
            refuse();
        else if (!failAfter.isEmpty())
            connect(&server(), &BrindleServer::requestLogged, this, [failAfter, refuse](const QString& line) {
                if (line.contains(failAfter)) refuse();
            });
        // An empty item sends the text straight to ParseBarCode, the path the scanner's reading
        // takes.
        if (item.isEmpty())
            frame()->ParseBarCode(text);
        else
            type(item, text);
        QCOMPARE(Fixture::TakeMessageBoxText(), error);
        QCOMPARE(frame()->lbMessage->text(), message.isEmpty() ? jobLine : message);
        QCOMPARE(frame()->lbAddress->text(), address);
        // History still holds only the first job.
        QCOMPARE(frame()->lstHistory->count(), 1);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));

        // No truss question: the job is not the truss job typed.
        QJsonArray photos, checklist;
        send(photos, checklist);
        // A failed check inside send() returns only from send(), so the test stops here instead of
        // reading arrays that may be empty.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(photos.size(), 1);
        const QJsonObject photo = photos.first().toObject();
        // The photo is filed under the first job: its first two characters as REC_TYPE and the
        // rest as the number. S-10452 gives S-, 10452 and the description 10452-IMG1.
        QCOMPARE(photo.value(QStringLiteral("REC_TYPE")).toString(), job.left(2));
        QCOMPARE(photo.value(QStringLiteral("DOCUMENT_ID")).toInt(), job.mid(2).toInt());
        QCOMPARE(photo.value(QStringLiteral("DESCRIPTION")).toString(), job.mid(2) + QStringLiteral("-IMG1"));
        QVERIFY(!checklist.isEmpty());
        for (const QJsonValue& value : checklist) {
            const QJsonObject row = value.toObject();
            // No row carries the truss job's key. An asset's rows carry FA_HDR_ID 501, the mileage
            // and no SO_ID; a sales order's rows carry its SO_ID.
            QVERIFY(absent(row, "ENG_JOBS_HDR_ID"));
            if (job.startsWith(QLatin1String("F-"))) {
                QCOMPARE(row.value(QStringLiteral("FA_HDR_ID")).toInt(), 501);
                QCOMPARE(row.value(QStringLiteral("CURRENT_MILEAGE")).toInt(), mileage);
                QVERIFY(absent(row, "SO_ID"));
            } else {
                QCOMPARE(row.value(QStringLiteral("SO_ID")).toInt(), soId);
            }
        }
        // ScanData still names the job loaded before the failed look-up.
        QCOMPARE(frame()->ScanData(), job);
    }

    // A job found after one that was not is loaded as usual.
    void jobFoundAfterAFailedOne()
    {
        // The first typed key 24117 finds nothing; the second, 21045, loads normally. It replaces
        // the sales order, whose header table ends closed or empty, and the history stays at one
        // entry.
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(1, 2, 3));
        type(QStringLiteral("lbiManualInputTGC"), QStringLiteral("24117"));
        type(QStringLiteral("lbiManualInputTGC"), QStringLiteral("21045"));
        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("TGC#: 21045 - 410 Erb St W"));
        QCOMPARE(frame()->ScanData(), QStringLiteral("TG21045"));
        QVERIFY(!dmCaptureClient->FDMTSoHdr->Active() || dmCaptureClient->FDMTSoHdr->IsEmpty());
        QCOMPARE(frame()->lstHistory->count(), 1);
    }

    // A job found while another is loaded brings its own checklist: the confirmation given to the
    // one before does not stand for it, so Send waits until this one is confirmed.
    void newChecklistIsNotConfirmed_data()
    {
        QTest::addColumn<QString>("item"); // drawer item typed into
        QTest::addColumn<QString>("typed");
        QTest::newRow("truss job typed on a sales order") << "lbiManualInputTGC"
                                                          << "21045";
        QTest::newRow("another sales order") << "lbiManualInput"
                                             << "10452";
    }
    void newChecklistIsNotConfirmed()
    {
        QFETCH(QString, item);
        QFETCH(QString, typed);
        scan(QStringLiteral("S-10452"));
        takePhoto(qRgb(1, 2, 3));
        confirmChecklist();
        QVERIFY(frame()->btnSend->isEnabled());
        type(item, typed);
        // The typed job must load without a ** error line, or the checks below would prove
        // nothing.
        QVERIFY(!frame()->lbMessage->text().startsWith(QLatin1String("** ")));
        // The confirmation is dropped and Send stays disabled until the new checklist is
        // confirmed.
        QVERIFY(!frame()->SiteHazardConfirmed());
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirm"));
        QVERIFY(!frame()->btnSend->isEnabled());
        QCOMPARE(frame()->lstHistory->count(), 1);
    }

    // The coordinates sent with a photo are the job site's: a job without a site sends 0 for none,
    // not the site of the job before it.
    void photosCarryTheirJobsSite_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("item"); // typed into while the job before is loaded; empty: Reset, Scan
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("job");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("work order without a site after one with") << "W-3001"
                                                                  << ""
                                                                  << ""
                                                                  << "W-3002" << 0.0 << 0.0;
        QTest::newRow("purchase order after a truss job") << "TG21045"
                                                          << ""
                                                          << ""
                                                          << "P-9001" << 0.0 << 0.0;
        QTest::newRow("purchase order typed on a truss job") << "TG21045"
                                                             << "lbiManualPO"
                                                             << "24117"
                                                             << "P-9001" << 0.0 << 0.0;
        QTest::newRow("work order with a site after one without") << "W-3002"
                                                                  << ""
                                                                  << ""
                                                                  << "W-3001" << 43.59744 << -80.55816;
    }
    void photosCarryTheirJobsSite()
    {
        QFETCH(QString, before);
        QFETCH(QString, item);
        QFETCH(QString, typed);
        QFETCH(QString, job);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        // With an empty item, scan() resets between the two jobs; otherwise the job is typed while
        // before stays loaded.
        scan(before);
        if (item.isEmpty())
            scan(job);
        else
            type(item, typed);
        // The typed key has become the expected job, for example 24117 typed as a purchase order
        // gives a job other than before.
        QCOMPARE(frame()->ScanData(), job);
        takePhoto(qRgb(200, 10, 10));
        confirmChecklist();
        QJsonArray photos, checklist;
        send(photos, checklist);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(photos.size(), 1);
        const QJsonObject photo = photos.first().toObject();
        QCOMPARE(photo.value(QStringLiteral("REC_TYPE")).toString(), job.left(2));
        // Exact comparison: a job without a site must send 0.0, not coordinates left over from the
        // job before.
        QCOMPARE(photo.value(QStringLiteral("LATITUDE")).toDouble(), latitude);
        QCOMPARE(photo.value(QStringLiteral("LONGITUDE")).toDouble(), longitude);
    }
};

BRINDLE_TEST_MAIN(TestJobChange)
#include "tst_jobchange.moc"
