/*
 * Drives the checklist tab of the signed-in client form through its widgets. Each test scans a
 * sales order or asset reference, ticks rows of the site-hazard grid, types an odometer reading
 * and presses the confirm button. It then reads the frame's state, the dialog text and the values
 * cached in the hazards memory table. The helper scan drops cached edits after each load, so every
 * test starts from the rows as fetched. tick and valueAt address grid rows by position, and init
 * clears pending message box text and hides the wait frame before each test.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Wait.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "ui/DBGrid.h"

#include <QSignalSpy>

class TestChecklist : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    TFDMemTable* hazards() const { return dmCaptureClient->FDMTSiteHazards; }
    void scan(const QString& reference)
    {
        // A non-zero Tag gets one extra click first, so the click below always starts a scan from
        // the same state.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        // The reference goes in as captured scanner text; the button reading Reset afterwards
        // shows the lookup was taken.
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        // Cancelling cached updates right after the load makes each test start from the rows as
        // fetched.
        hazards()->CancelUpdates();
    }
    // A tap on the Status tick box of a row of the checklist grid.
    void tick(int row)
    {
        // The site-hazards tab is made current first so visualRect returns a usable cell; an
        // invalid rect fails the QVERIFY.
        frame()->tcBrindle->setCurrentWidget(frame()->tabSiteHazards);
        TDBGrid* grid = frame()->dbgSiteHazards;
        // Column 0 holds the Status tick box, and a click at the cell's centre toggles that row as
        // a tap would.
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QVERIFY(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void tickAll()
    {
        for (int row = 0; row < hazards()->RecordCount(); ++row)
            tick(row);
    }
    QVariant valueAt(int row, const char* field) const
    {
        // ViewValue reads by row position and field index, matching the grid's row numbers rather
        // than the current record.
        return hazards()->ViewValue(row, hazards()->FieldByName(QLatin1String(field)).Index());
    }
    void confirmWith(const QString& reading)
    {
        // setText sends no key events. In the keystroke check further down, a single key press in
        // this field takes the confirmation back.
        frame()->edOdometerReading->setText(reading);
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Credentials are kept in memory, and the form boots signed in with SiteHazardInfo=1 in
        // its config.
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    void init()
    {
        Fixture::TakeMessageBoxText();
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void salesOrderConfirmAndTakeBack()
    {
        // A sales order confirms with no reading: one click turns the tab title green and moves on
        // to the pictures tab.
        scan(QStringLiteral("S-10452"));
        frame()->tcBrindle->setCurrentWidget(frame()->tabSiteHazards);
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirm"));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(frame()->SiteHazardConfirmed());
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirmed"));
        QCOMPARE(
            frame()->tcBrindle->tabBar()->tabTextColor(frame()->tcBrindle->indexOf(frame()->tabSiteHazards)),
            QColor(0x00, 0x80, 0x00));
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabPictures);
        // No photo yet: Send waits for one.
        QVERIFY(!frame()->btnSend->isEnabled());
        // Ticking a row after confirming undoes the confirmation: the button reads Confirm again
        // and the tab title turns red.
        tick(1);
        QVERIFY(valueAt(1, "DEFAULT_STATUS").toBool());
        QVERIFY(!frame()->SiteHazardConfirmed());
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirm"));
        QCOMPARE(
            frame()->tcBrindle->tabBar()->tabTextColor(frame()->tcBrindle->indexOf(frame()->tabSiteHazards)),
            QColor(0xFF, 0x00, 0x00));
        // Switching the kind shows only that kind and keeps the confirmation as it is.
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        // After re-confirming, the two kind switches show the confirmation survives a filter
        // change; each filter string keeps its trailing space.
        frame()->rgSiteHazardFinishing->click();
        QCOMPARE(hazards()->Filter(), QStringLiteral("REC_TYPE = 'F' "));
        QCOMPARE(hazards()->RecordCount(), 2);
        frame()->rgSiteHazardInspection->click();
        QCOMPARE(hazards()->Filter(), QStringLiteral("REC_TYPE = 'I' "));
        QVERIFY(frame()->SiteHazardConfirmed());
    }

    void assetReadings_data()
    {
        // Asset F-501 has a previous mileage of 148230. Each reading here ends in its own dialog,
        // and the checklist stays unconfirmed.
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Current Mileage is Required.";
        QTest::newRow("lower") << "148000"
                               << "Entered Mileage of 148000 Must Be >= Previous Mileage of 148230";
        QTest::newRow("equal")
            << "148230"
            << "Entered Mileage of 148230 is the Same as the Previous Mileage Entered - Continue?";
    }
    void assetReadings()
    {
        QFETCH(QString, reading);
        QFETCH(QString, message);
        scan(QStringLiteral("F-501"));
        confirmWith(reading);
        // In the equal case the question is left open, and the checklist still counts as not
        // confirmed.
        QCOMPARE(Fixture::DialogText(), message);
        QVERIFY(!frame()->SiteHazardConfirmed());
    }

    void higherReadingWithEverythingTicked()
    {
        scan(QStringLiteral("F-501"));
        tickAll();
        confirmWith(QStringLiteral("148500"));
        QVERIFY(frame()->SiteHazardConfirmed());
        QCOMPARE(Fixture::DialogText(), QString());
        const int last = hazards()->RecordCount() - 1;
        // The reading is written only into the last row; the first row keeps a null
        // CURRENT_MILEAGE.
        QCOMPARE(valueAt(last, "CURRENT_MILEAGE").toInt(), 148500);
        QVERIFY(valueAt(0, "CURRENT_MILEAGE").isNull());
        // Send needs no photo for an asset once confirmed.
        QVERIFY(frame()->btnSend->isEnabled());
        // A keystroke in the reading takes the confirmation back.
        QTest::keyClick(frame()->edOdometerReading, Qt::Key_1);
        QVERIFY(!frame()->SiteHazardConfirmed());
        QVERIFY(!frame()->btnSend->isEnabled());
    }

    void severity_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("severity");
        QTest::newRow("High") << "btnSeverityHigh" << 1;
        QTest::newRow("Med") << "btnSeverityMed" << 2;
        QTest::newRow("Low") << "btnSeverityLow" << 3;
    }
    void severity()
    {
        QFETCH(QString, button);
        QFETCH(int, severity);
        scan(QStringLiteral("F-501"));
        tick(0); // items 2 to 4 stay unticked: the first of them is the failed one
        confirmWith(QStringLiteral("150000"));
        QVERIFY(frame()->SiteHazardConfirmed());
        // The question comes after the confirmation itself, because unticked rows remain.
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Please Enter Severity of Inspection Failure"));
        QVERIFY(Fixture::AnswerDialog(button.toLatin1().constData()));
        // High, Med and Low store 1, 2 and 3, but only in row 1, the first failed row; rows 0 and
        // 2 stay null.
        QCOMPARE(valueAt(1, "SEVERITY").toInt(), severity);
        QVERIFY(valueAt(0, "SEVERITY").isNull());
        QVERIFY(valueAt(2, "SEVERITY").isNull());
        QVERIFY(frame()->SiteHazardConfirmed());
    }

    void equalReadingAnswers()
    {
        scan(QStringLiteral("F-501"));
        tickAll();
        confirmWith(QStringLiteral("148230"));
        // No leaves the checklist unconfirmed; the next Confirm asks again, and Yes confirms.
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QVERIFY(!frame()->SiteHazardConfirmed());
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirm"));
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(frame()->SiteHazardConfirmed());
        // With every row ticked nothing failed, so the last row's SEVERITY is 0 rather than null.
        QCOMPARE(valueAt(hazards()->RecordCount() - 1, "SEVERITY").toInt(), 0);
        // With a failed item, Yes asks for the severity.
        tick(2);
        // tick(2) unticks a row that tickAll had ticked, so this confirm sees a failure at row 2,
        // and Low stores 3 there.
        QTest::mouseClick(frame()->btnSiteHazardConfirmed, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Please Enter Severity of Inspection Failure"));
        QVERIFY(Fixture::AnswerDialog("btnSeverityLow"));
        QCOMPARE(valueAt(2, "SEVERITY").toInt(), 3);
    }

    void serializedAssetStartsFromZero()
    {
        // For FS7001 the entered 0 is compared against a previous mileage of 0 and hits the
        // equal-reading question. After No, a higher reading of 12 confirms without one.
        scan(QStringLiteral("FS7001"));
        confirmWith(QStringLiteral("0"));
        QCOMPARE(
            Fixture::DialogText(),
            QStringLiteral("Entered Mileage of 0 is the Same as the Previous Mileage Entered - Continue?"));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        confirmWith(QStringLiteral("12"));
        QVERIFY(frame()->SiteHazardConfirmed());
    }

    void emptyChecklistGetsOneRow()
    {
        // F-503 brings back no checklist rows, yet confirming still adds one row that carries the
        // reading.
        scan(QStringLiteral("F-503"));
        QCOMPARE(hazards()->RecordCount(), 0);
        confirmWith(QStringLiteral("10"));
        QVERIFY(frame()->SiteHazardConfirmed());
        // The new row holds only the reading, so the asset filter no longer shows it; it waits among the
        // cached changes for the send.
        QCOMPARE(hazards()->ChangeCount(), 1);
        // With the filter off, the hidden row can be read; its null REC_TYPE is why no kind filter
        // shows it.
        hazards()->SetFiltered(false);
        QCOMPARE(hazards()->RecordCount(), 1);
        QCOMPARE(valueAt(0, "CURRENT_MILEAGE").toInt(), 10);
        QVERIFY(valueAt(0, "REC_TYPE").isNull());
        hazards()->SetFiltered(true);
        // Filter back on and changes cancelled, so the added row does not remain for later tests.
        hazards()->CancelUpdates();
    }

    void readingThatIsNoNumber()
    {
        scan(QStringLiteral("F-501"));
        confirmWith(QStringLiteral("12.5"));
        // The integer conversion error shows as a message box instead of the confirmation dialog,
        // and the checklist stays unconfirmed.
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("'12.5' is not a valid integer value"));
        QVERIFY(!frame()->SiteHazardConfirmed());
        QCOMPARE(Fixture::DialogText(), QString());
    }

    void doorShopAnswersOnlyRecord_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("16") << 16;
        QTest::newRow("17") << 17;
        QTest::newRow("18") << 18;
        QTest::newRow("0") << 0;
    }
    void doorShopAnswersOnlyRecord()
    {
        QFETCH(int, type);
        scan(QStringLiteral("S-10452"));
        const QString before = frame()->lbMessage->text();
        // Each message type goes straight to ShowMessageDlg. Yes records the type and result 6 yet
        // changes neither the frame's message line nor the scan state, and no further dialog
        // opens.
        form->ShowMessageDlg(QStringLiteral("Print Shipping Tags?"), dtConfirmation, TMsgType(type));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(form->MsgType(), TMsgType(type));
        QCOMPARE(form->MsgResult(), 6);
        QCOMPARE(Fixture::DialogText(), QString());
        QCOMPARE(frame()->lbMessage->text(), before);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
    }
};

BRINDLE_TEST_MAIN(TestChecklist)
#include "tst_checklist.moc"
