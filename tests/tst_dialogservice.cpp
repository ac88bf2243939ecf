// The asynchronous input query, answered the way a user would: typing and OK, Cancel, Escape, or
// closing the window; the close procedure runs once, after the prompt has gone.
#include "SysUtils.h"
#include "TestMain.h"
#include "ui/DialogService.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Returns the visible top-level widget named InputQuery, or null when none is showing; recordInto
// uses this to tell whether the prompt is still on screen.
QDialog* openQuery()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("InputQuery") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// Records what the close procedure saw; promptVisible starts true, so the check that the prompt is
// gone passes only if the procedure actually ran.
struct Answer
{
    int calls = 0;
    int result = -1;
    QStringList values;
    bool promptVisible = true;
};

// Captures answer by reference, so the Answer must outlive the dialog; every call adds to the
// count and overwrites the previous result and values.
TInputCloseProc recordInto(Answer& answer)
{
    return [&answer](int result, const QStringList& values) {
        ++answer.calls;
        answer.result = result;
        answer.values = values;
        answer.promptVisible = openQuery() != nullptr;
    };
}
} // namespace

class TestDialogService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rejects any query a failed test left open and drains the fixture's message box text, so
    // nothing carries over into the next test.
    void cleanup()
    {
        while (QDialog* d = openQuery())
            d->reject();
        Fixture::TakeMessageBoxText();
    }

    // Each row says how the user closes the prompt, the result expected and the value; the value
    // is compared only for mrOk rows, and the spaces in the "ok" row are typed in to show they are
    // kept.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("value");
        QTest::newRow("typed, OK") << "ok" << mrOk << "  Front gate  ";
        QTest::newRow("default kept, Enter") << "enter" << mrOk << "48215-IMG3";
        QTest::newRow("Cancel") << "cancel" << mrCancel << "48215-IMG3";
        QTest::newRow("Escape") << "escape" << mrCancel << "48215-IMG3";
        QTest::newRow("window closed") << "close" << mrCancel << "48215-IMG3";
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(QString, value);
        Answer answer;
        QPointer<QDialog> returned =
            InputQuery(QStringLiteral("Enter Description"), {QStringLiteral("Description:")},
                       {QStringLiteral("48215-IMG3")}, recordInto(answer));
        QCOMPARE(answer.calls, 0); // returned at once, unanswered
        QPointer<QDialog> dialog = openQuery();
        QVERIFY(dialog);
        // InputQuery returns the same dialog that is on screen.
        QCOMPARE(dialog.data(), returned.data());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Enter Description"));
        QVERIFY(dialog->isModal());
        auto* input = qobject_cast<QInputDialog*>(dialog);
        QVERIFY(input);
        QCOMPARE(input->labelText(), QStringLiteral("Description:"));
        auto* edit = dialog->findChild<QLineEdit*>();
        QCOMPARE(edit->text(), QStringLiteral("48215-IMG3"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();

        if (how == "ok") {
            // Selecting all first makes the typed text replace the default; in the "cancel" branch
            // the typed text must not matter.
            edit->selectAll();
            QTest::keyClicks(edit, value);
            buttons->button(QDialogButtonBox::Ok)->click();
        } else if (how == "enter") {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (how == "cancel") {
            QTest::keyClicks(edit, "ignored");
            buttons->button(QDialogButtonBox::Cancel)->click();
        } else if (how == "escape") {
            QTest::keyClick(edit, Qt::Key_Escape);
        } else {
            dialog->close();
        }
        // Checked at once, with no wait, so the close procedure must run during the click or key
        // press itself.
        QCOMPARE(answer.calls, 1);
        QCOMPARE(answer.result, result);
        if (result == mrOk)
            QCOMPARE(answer.values, QStringList{value}); // untrimmed: trimming is the caller's rule
        QVERIFY(!answer.promptVisible);                  // gone before the close procedure runs
        QTRY_VERIFY(!dialog);                            // and freed
        // Still one call after the dialog is freed, so its destruction does not run the procedure
        // again.
        QCOMPARE(answer.calls, 1);
    }

    void severalPrompts()
    {
        Answer answer;
        InputQuery(QStringLiteral("Reading"), {QStringLiteral("Odometer:"), QStringLiteral("Note:")},
                   {QStringLiteral("1200")}, recordInto(answer));
        QDialog* dialog = openQuery();
        QVERIFY(dialog);
        auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("edValue0"));
        auto* second = dialog->findChild<QLineEdit*>(QStringLiteral("edValue1"));
        QVERIFY(first && second);
        QCOMPARE(first->text(), QStringLiteral("1200"));
        QCOMPARE(second->text(), QString()); // no default given
        QTest::keyClicks(second, "tyre");
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(answer.calls, 1);
        QCOMPARE(answer.result, mrOk);
        // Values come back in prompt order, the default included.
        QCOMPARE(answer.values, (QStringList{"1200", "tyre"}));
    }

    void raisingCloseProcIsShown()
    {
        bool reopened = false;
        InputQuery(QStringLiteral("Enter Description"), {QStringLiteral("Description:")}, {QString()},
                   [&](int, const QStringList&) {
                       // A close procedure may open the next prompt before it fails.
                       InputQuery(QStringLiteral("Again"), {QStringLiteral("Description:")}, {QString()},
                                  [&](int, const QStringList&) { reopened = true; });
                       throw Exception(QStringLiteral("Filename Already Exists - Retry!"));
                   });
        // Accepting runs the close procedure, which opens "Again" and then throws; the exception's
        // text must appear in a message box while the new prompt stays open.
        openQuery()->accept();
        QCOMPARE(Fixture::WaitForMessageBox(), QStringLiteral("Filename Already Exists - Retry!"));
        QDialog* again = openQuery();
        QVERIFY(again);
        QCOMPARE(again->windowTitle(), QStringLiteral("Again"));
        again->reject();
        QVERIFY(reopened);
    }

    void noPromptIsAnError()
    {
        // An empty prompt list throws before any dialog is opened.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 InputQuery(QStringLiteral("x"), {}, {}, [](int, const QStringList&) {}));
        QVERIFY(!openQuery());
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestDialogService)
#include "tst_dialogservice.moc"
