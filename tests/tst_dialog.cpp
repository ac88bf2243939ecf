/*
 * Tests the client form's message overlay. For each dialog type it checks the title, the message,
 * the visible buttons and whether the severity or confirm panel shows. Clicking a button hides the
 * frame, emits MsgResultDispatched with the dialog's type and answer, and only then sets MsgType
 * and MsgResult. Handlers registered per message type hear answers for their own type only;
 * registering a taken type throws, and the type is freed when its owner object is destroyed. A
 * per-question callback takes the place of the registered handler, once. The form is booted once
 * for the whole class, and init resets the palette before each test function.
 */
#include "AppFixture.h"
#include "Application.h"
#include "BrindleClient.h"
#include "Frames.Wait.h"
#include "MessageTypes.h"
#include "PaintWatch.h"
#include "SysUtils.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>

class TestDialog : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Reaches the frame through WaitFrame on every call; secondDialogReplacesFirst shows that
    // WaitFrame keeps returning the same object.
    TWaitFrame* frame() const { return form->WaitFrame()->Frame(); }
    // Returns the object names of the visible buttons in findChildren order, and the data rows are
    // compared in that order, so a confirmation must list btnYes before btnNo.
    QStringList visibleButtons() const
    {
        QStringList out;
        for (QPushButton* b : frame()->findChildren<QPushButton*>())
            if (b->isVisible()) out << b->objectName();
        return out;
    }

private Q_SLOTS:
    // One form serves every test function, so registered handlers, the frame and its widgets carry
    // over from one test to the next.
    void initTestCase() { form = Fixture::BootForm(); }
    void cleanupTestCase() { Fixture::DestroyForm(); }
    // Puts back the style's standard palette before each test, so the palette that
    // darkModeTurnsTextsWhite sets on the application reaches no other test.
    void init() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    // Each row maps a raw dialog type to its expected title, its buttons and whether the severity
    // panel replaces the confirm panel; the value 5 is expected to look exactly like 2, the
    // working dialog.
    void dialogTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("severityPanel");
        QTest::newRow("confirmation") << 0 << "Confirmation" << QStringList{"btnYes", "btnNo"} << false;
        QTest::newRow("information") << 1 << "Information" << QStringList{"btnOK"} << false;
        QTest::newRow("working") << 2 << "Working..." << QStringList{} << false;
        QTest::newRow("severity") << 3 << "Severity"
                                  << QStringList{"btnSeverityHigh", "btnSeverityMed", "btnSeverityLow"}
                                  << true;
        QTest::newRow("other value") << 5 << "Working..." << QStringList{} << false;
    }
    void dialogTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(bool, severityPanel);
        // The int is cast straight to TDialogType, so the row with 5 passes a value that no other
        // row uses.
        form->ShowMessageDlg(QStringLiteral("Message %1").arg(type), TDialogType(type), mtNone);
        QVERIFY(frame()->isVisible());
        QCOMPARE(frame()->lbDialogType->text(), title);
        QCOMPARE(frame()->MessageLabel->text(), QStringLiteral("Message %1").arg(type));
        QCOMPARE(frame()->PnlSeverity->isVisible(), severityPanel);
        // The two panels exclude each other: in every row exactly one of them is visible.
        QCOMPARE(frame()->PnlConfirm->isVisible(), !severityPanel);
        QCOMPARE(frame()->Severity(), severityPanel);
        QCOMPARE(visibleButtons(), buttons);
        // The progress bar stays hidden for every type, working included; only tests that show it
        // explicitly make it visible.
        QVERIFY(!frame()->ProgressBar1->isVisible());
    }

    // Each row pairs a dialog type and one of its buttons with the answer expected in the signal
    // and in MsgResult; the severity buttons give 1, 2 and 3 from High to Low.
    void answers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << 1 << "btnOK" << 1;
        QTest::newRow("Yes") << 0 << "btnYes" << 6;
        QTest::newRow("No") << 0 << "btnNo" << 7;
        QTest::newRow("High") << 3 << "btnSeverityHigh" << 1;
        QTest::newRow("Med") << 3 << "btnSeverityMed" << 2;
        QTest::newRow("Low") << 3 << "btnSeverityLow" << 3;
    }
    void answers()
    {
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(int, answer);
        QSignalSpy dispatched(form, &TfrmBrindleClient::MsgResultDispatched);
        // Seeds MsgType with 99, a value no row produces, so the next check can prove that showing
        // a dialog leaves the held type untouched.
        form->SetMsgType(TMsgType(99));
        // Adding 40 gives each row its own message type; type 3, for example, gives 43.
        form->ShowMessageDlg(QStringLiteral("Question"), TDialogType(type), TMsgType(40 + type));
        // The pending type stays with the dialog until it is answered.
        QCOMPARE(form->MsgType(), TMsgType(99));
        QTest::mouseClick(frame()->findChild<QPushButton*>(button), Qt::LeftButton);
        QVERIFY(!frame()->isVisible());
        // QTRY allows the dispatch to arrive after the click, and the count must settle at exactly
        // one.
        QTRY_COMPARE(dispatched.count(), 1);
        // The dispatcher saw the type of this dialog together with its answer.
        QCOMPARE(dispatched.at(0).at(0).toInt(), 40 + type);
        QCOMPARE(dispatched.at(0).at(1).toInt(), answer);
        // Only after answering does the form hold both this dialog's type and its answer.
        QCOMPARE(form->MsgType(), TMsgType(40 + type));
        QCOMPARE(form->MsgResult(), answer);
    }

    void registeredHandlerAnswersItsType()
    {
        QObject owner;
        QList<QList<int>> heard; // answer, and the type and answer the form held meanwhile
        // The handler reads MsgType and MsgResult while it runs, which proves both are set before
        // handlers are called.
        form->RegisterMsgHandler(TMsgType(50), &owner, [&](int answer) {
            heard.append({answer, static_cast<int>(form->MsgType()), form->MsgResult()});
        });
        form->ShowMessageDlg(QStringLiteral("Question"), dtConfirmation, TMsgType(50));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QCOMPARE(heard, (QList<QList<int>>{{mrNo, 50, mrNo}}));
        // Another type does not reach it.
        form->ShowMessageDlg(QStringLiteral("Other"), dtInformation, TMsgType(51));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        // Still one entry: the answer to type 51 did not reach the handler for type 50.
        QCOMPARE(heard.size(), 1);
    }

    void registrationRefusesATakenType()
    {
        int first = 0, second = 0;
        // The owner lives on the heap so it can be deleted partway through the test to free type
        // 52.
        auto* owner = new QObject;
        QObject other;
        form->RegisterMsgHandler(TMsgType(52), owner, [&](int) { ++first; });
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 form->RegisterMsgHandler(TMsgType(52), &other, [&](int) { ++second; }));
        // The same owner registering again is refused too, so owning a type gives no right to
        // replace its handler.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 form->RegisterMsgHandler(TMsgType(52), owner, [&](int) { ++second; }));
        // The units' own types are taken the same way.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 form->RegisterMsgHandler(mtLogOut, &other, [&](int) { ++second; }));
        form->ShowMessageDlg(QStringLiteral("Question"), dtConfirmation, TMsgType(52));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(first, 1);
        // The zero shows that none of the refused lambdas was kept.
        QCOMPARE(second, 0);
        // The type is free again once its owner has gone, and the gone one hears nothing more.
        delete owner;
        // This registration succeeds only because deleting owner released type 52.
        form->RegisterMsgHandler(TMsgType(52), &other, [&](int) { ++second; });
        form->ShowMessageDlg(QStringLiteral("Question"), dtConfirmation, TMsgType(52));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void questionsOwnAnswerGoesFirstAndOnce()
    {
        QObject owner;
        QStringList heard;
        form->RegisterMsgHandler(TMsgType(53), &owner, [&](int) { heard << QStringLiteral("registered"); });
        // The fourth argument is a callback for this question only; it gets the answer, 6 for Yes
        // here, and runs instead of the registered handler.
        form->ShowMessageDlg(QStringLiteral("Comments?"), dtConfirmation, TMsgType(53),
                             [&](int answer) { heard << QStringLiteral("own %1").arg(answer); });
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(heard, QStringList{"own 6"});
        // MsgType is still set even though the question's own callback took the answer.
        QCOMPARE(form->MsgType(), TMsgType(53));
        // The next question of the type brings none: the registered handler answers it.
        form->ShowMessageDlg(QStringLiteral("Start?"), dtConfirmation, TMsgType(53));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QCOMPARE(heard, (QStringList{"own 6", "registered"}));
        // A question replaced before its answer takes its own answer with it.
        form->ShowMessageDlg(QStringLiteral("Comments?"), dtConfirmation, TMsgType(54),
                             [&](int) { heard << QStringLiteral("replaced"); });
        // Showing this question over the unanswered type-54 one discards that question's callback,
        // so only the registered handler for 53 hears the answer.
        form->ShowMessageDlg(QStringLiteral("Start?"), dtConfirmation, TMsgType(53));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(heard.last(), QStringLiteral("registered"));
        QVERIFY(!heard.contains(QStringLiteral("replaced")));
    }

    void secondDialogReplacesFirst()
    {
        QSignalSpy dispatched(form, &TfrmBrindleClient::MsgResultDispatched);
        form->ShowMessageDlg(QStringLiteral("First?"), dtConfirmation, mtSendToServer);
        form->ShowMessageDlg(QStringLiteral("Second"), dtInformation, mtResetCapture);
        QCOMPARE(frame()->MessageLabel->text(), QStringLiteral("Second"));
        QCOMPARE(frame()->lbDialogType->text(), QStringLiteral("Information"));
        QCOMPARE(visibleButtons(), QStringList{"btnOK"});
        QTest::mouseClick(frame()->btnOK, Qt::LeftButton);
        // Exactly one dispatch comes, for the replacing dialog; the first question's answer is
        // never sent.
        QTRY_COMPARE(dispatched.count(), 1);
        // This is the type of the second dialog, mtResetCapture, which the test expects to be 3,
        // and the answer is OK's 1.
        QCOMPARE(dispatched.at(0).at(0).toInt(), 3);
        QCOMPARE(dispatched.at(0).at(1).toInt(), 1);
        // The frame is created once and kept.
        auto* before = form->WaitFrame();
        form->ShowMessageDlg(QStringLiteral("Again"), dtInformation, mtNone);
        QCOMPARE(form->WaitFrame(), before);
    }

    void workingDialogHasNoAnswer()
    {
        QSignalSpy dispatched(form, &TfrmBrindleClient::MsgResultDispatched);
        form->ShowMessageDlg(QStringLiteral("Sending Pictures - Please Wait..."), dtWorking, mtNone);
        // ShowMessageDlg leaves the bar hidden, so the test shows it itself.
        frame()->ProgressBar1->setVisible(true);
        QVERIFY(frame()->ProgressBar1->isVisible());
        QVERIFY(visibleButtons().isEmpty());
        frame()->UpdateMessageText(QStringLiteral("Processing Image: 2 of 5"), false);
        QCOMPARE(frame()->MessageText(), QStringLiteral("Processing Image: 2 of 5"));
        form->WaitFrame()->Hide(0);
        // The wait gives any queued dispatch time to arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(dispatched.count(), 0);
        // The frame outlives this test, so the bar is hidden again.
        frame()->ProgressBar1->setVisible(false);
    }

    void progressRepaintsAtItsPace()
    {
        form->ShowMessageDlg(QStringLiteral("Sending Pictures - Please Wait..."), dtWorking, mtNone);
        QProgressBar* bar = frame()->ProgressBar1;
        bar->setVisible(true);
        bar->setMaximum(40);
        bar->setValue(0);
        // Flushes paints left from the setup, so the watch records only paints caused by the
        // steps.
        QCoreApplication::processEvents();
        // The value the bar showed at each of its paints.
        QList<int> painted;
        PaintWatch watch(bar, [&] { painted << bar->value(); });
        // Each step updates the text and the bar, then calls the pacer, passing true only on the
        // last step, 40.
        const auto step = [&](TRepaintPacer& pacer, int i) {
            frame()->UpdateMessageText(QStringLiteral("Processing Image: %1 of 40").arg(i), true);
            bar->setValue(i);
            pacer.Repaint(i == 40);
        };
        {
            // Started before the pacer's first interval, so that no paint can come sooner than this
            // clock allows, however slow the machine.
            QElapsedTimer t;
            t.start();
            // The pacer lives only inside this block; after it is gone, Panel1 must have updates
            // enabled again.
            TRepaintPacer pacer(frame()->Panel1);
            for (int i = 1; i <= 20; ++i)
                step(pacer, i);
            // Steps within an interval paint nothing: each would paint the window beneath the overlay.
            QVERIFY2(painted.size() <= t.elapsed() / TRepaintPacer::IntervalMs,
                     qPrintable(QStringLiteral("%1 paints in %2 ms").arg(painted.size()).arg(t.elapsed())));
            // A step after a longer pause shows how far the job has come.
            QTest::qSleep(TRepaintPacer::IntervalMs + 5);
            // Because the sleep lasted one interval plus 5 ms, this step falls past the interval
            // and must paint value 21.
            step(pacer, 21);
            QVERIFY(painted.contains(21));
            for (int i = 22; i <= 40; ++i)
                step(pacer, i);
        }
        QVERIFY(frame()->Panel1->updatesEnabled());
        // The final state is painted by the next pass of the event loop.
        QTRY_COMPARE(painted.last(), 40);
        QCOMPARE(frame()->MessageText(), QStringLiteral("Processing Image: 40 of 40"));
        bar->setVisible(false);
        form->WaitFrame()->Hide(0);
    }

    // Under a dark palette the frame must draw the message and the Yes, No and OK texts in pure
    // white, but not the High severity button's text.
    void darkModeTurnsTextsWhite()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(45, 45, 45));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        form->ShowMessageDlg(QStringLiteral("Dark"), dtSeverity, mtNone);
        QCOMPARE(frame()->MessageLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
        for (QWidget* w : std::initializer_list<QWidget*>{frame()->btnYes, frame()->btnNo, frame()->btnOK})
            QCOMPARE(w->palette().color(QPalette::ButtonText), QColor(Qt::white));
        QVERIFY(frame()->btnSeverityHigh->palette().color(QPalette::ButtonText) != QColor(Qt::white));
    }
};

BRINDLE_TEST_MAIN(TestDialog)
#include "tst_dialog.moc"
