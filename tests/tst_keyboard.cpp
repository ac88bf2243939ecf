// Keyboard avoidance on the inspection page: the keyboard's rectangle is fed as the platform would
// report it (a desktop never shows one), and the focused edit must end up just above it.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "Frames.Brindle.h"
#include "device/BarcodeReader.h"
#include "ui/ScrollBox.h"

#include <QLineEdit>
#include <QPlainTextEdit>

class TestKeyboard : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    TVertScrollBox* box() const { return form->VertScrollBox2; }

    QRectF onForm(const QWidget* w) const
    {
        return QRectF(QPointF(w->mapTo(form, QPoint(0, 0))), QSizeF(w->size()));
    }
    QWidget* control(const QString& name) const { return frame()->findChild<QWidget*>(name); }
    // The platform reports the keyboard in screen coordinates.
    void showKeyboard(const QRectF& onFormRect)
    {
        const QRect screen(form->mapToGlobal(onFormRect.topLeft().toPoint()), onFormRect.size().toSize());
        form->FormVirtualKeyboardShown(form, true, screen);
    }
    void focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
        // An asset: the inspection page with the odometer at its top and the comment below.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("F-501"));
        // Off the screen's origin, so that screen and form points differ; active, for the focus.
        form->move(40, 30);
        QApplication::setActiveWindow(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTRY_VERIFY(form->mapToGlobal(QPoint(0, 0)).x() >= 40);
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabSiteHazards);
        QVERIFY(frame()->edOdometerReading->isVisible() && frame()->memComment->isVisible());
        QVERIFY(onForm(frame()->edOdometerReading).bottom() < onForm(frame()->memComment).top());
    }
    void cleanup()
    {
        form->FormVirtualKeyboardHidden(form, false, QRect());
        Fixture::TakeMessageBoxText();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // The keyboard spans the form's width unless it stands beside the edit; its top is placed
    // relative to the edit's bottom.
    void lift_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("topAboveBottom"); // how far the keyboard's top is above the edit's bottom
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("lift"); // 0: stays
        QTest::newRow("comment 40 under the keyboard") << "memComment" << 40 << false << 40;
        QTest::newRow("comment 1 under") << "memComment" << 1 << false << 1;
        QTest::newRow("bottom exactly at the keyboard's top") << "memComment" << 0 << false << 0;
        QTest::newRow("keyboard lower down") << "memComment" << -25 << false << 0;
        QTest::newRow("keyboard beside the edit") << "memComment" << 40 << true << 0;
        QTest::newRow("odometer under the keyboard") << "edOdometerReading" << 12 << false << 12;
    }
    void lift()
    {
        QFETCH(QString, edit);
        QFETCH(int, topAboveBottom);
        QFETCH(bool, beside);
        QFETCH(int, lift);
        QWidget* w = control(edit);
        focus(w);
        const QRectF r = onForm(w);
        const double top = r.bottom() - topAboveBottom;
        const QRectF keyboard = beside
                                    ? QRectF(QPointF(r.right(), top), QPointF(form->width() + 50, top + 300))
                                    : QRectF(QPointF(0, top), QPointF(form->width(), top + 300));
        showKeyboard(keyboard);

        QCOMPARE(form->KBBounds(), keyboard);
        QCOMPARE(form->NeedOffset(), lift > 0);
        QCOMPARE(box()->ViewportPosition(), QPointF(0, lift));
        QCOMPARE(box()->ContentAlign(), lift > 0 ? TAlignLayout::Horizontal : TAlignLayout::Client);
        if (lift > 0) {
            // What the user sees: the edit ends right at the keyboard's top.
            QCOMPARE(onForm(w).bottom(), keyboard.top());
            QCOMPARE(box()->ContentBounds().bottom(), 2.0 * form->height() - keyboard.top());
        } else {
            QCOMPARE(onForm(w), r);
        }
    }

    // The platform reports the keyboard again while the content is lifted (a keyboard that changes
    // its height does so): the edit ends right at the new top, wherever the old one was.
    void reportedAgainWhileLifted_data()
    {
        QTest::addColumn<int>("higher"); // how much higher the keyboard's top is the second time
        QTest::newRow("the same keyboard") << 0;
        QTest::newRow("taller by 20") << 20;
        QTest::newRow("lower by 10") << -10;
    }
    void reportedAgainWhileLifted()
    {
        QFETCH(int, higher);
        QWidget* w = frame()->memComment;
        focus(w);
        const QRectF r = onForm(w);
        showKeyboard(QRectF(0, r.bottom() - 30, form->width(), 300));
        QCOMPARE(box()->ViewportPosition(), QPointF(0, 30));
        const QRectF again(0, r.bottom() - 30 - higher, form->width(), 300 + higher);
        showKeyboard(again);
        QVERIFY(form->NeedOffset());
        QCOMPARE(box()->ViewportPosition(), QPointF(0, 30 + higher));
        QCOMPARE(onForm(w).bottom(), again.top());
        QCOMPARE(box()->ContentBounds().bottom(), 2.0 * form->height() - again.top());
    }

    void focusMovingUpDropsBack()
    {
        focus(frame()->memComment);
        const QRectF r = onForm(frame()->memComment);
        showKeyboard(QRectF(0, r.bottom() - 30, form->width(), 300));
        QCOMPARE(box()->ViewportPosition().y(), 30.0);
        focus(frame()->edOdometerReading);
        QCOMPARE(form->NeedOffset(), false);
        QCOMPARE(box()->ViewportPosition(), QPointF(0, 0));
        QCOMPARE(onForm(frame()->memComment), r);
        // Back down to the comment: lifted again by the same amount.
        focus(frame()->memComment);
        QCOMPARE(box()->ViewportPosition(), QPointF(0, 30));
    }

    void clearedFocusDropsBack()
    {
        focus(frame()->memComment);
        const QRectF r = onForm(frame()->memComment);
        showKeyboard(QRectF(0, r.bottom() - 30, form->width(), 300));
        QVERIFY(form->NeedOffset());
        frame()->memComment->clearFocus();
        QTRY_COMPARE(box()->ViewportPosition(), QPointF(0, 0));
        QCOMPARE(form->NeedOffset(), false);
    }

    void hiddenKeyboardClearsTheBounds()
    {
        focus(frame()->memComment);
        const QRectF r = onForm(frame()->memComment);
        showKeyboard(QRectF(0, r.bottom() - 30, form->width(), 300));
        form->FormVirtualKeyboardHidden(form, false, QRect(5, 5, 5, 5));
        QCOMPARE(form->KBBounds(), QRectF(0, 0, 0, 0));
        QCOMPARE(form->NeedOffset(), false);
        QCOMPARE(box()->ViewportPosition(), QPointF(0, 0));
        QCOMPARE(box()->ContentAlign(), TAlignLayout::Client);
        // With no keyboard a focus change lifts nothing, and the content bounds stay as they are.
        focus(frame()->edOdometerReading);
        focus(frame()->memComment);
        QCOMPARE(form->NeedOffset(), false);
        QRectF bounds(0, 0, 300, 400);
        form->KeyboardContentBounds(box(), bounds);
        QCOMPARE(bounds, QRectF(0, 0, 300, 400));
    }
};

BRINDLE_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
