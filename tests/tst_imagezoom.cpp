// The full-screen picture and pinch zoom: the zoom step's arithmetic, the zoom form, the shared
// pinch distance, the gestures that reach it from touch, touchpad and wheel, the main form's
// gesture routing and the two picture frames.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "Frames.Bitmap.h"
#include "Frames.Brindle.h"
#include "Frames.Picture.h"
#include "ImageZoomU.h"
#include "device/BarcodeReader.h"
#include "ui/Image.h"
#include "ui/ListView.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointingDevice>
#include <QWheelEvent>

#include <memory>

namespace {
TGestureEventInfo zoom(TInteractiveGestureFlags flags, int distance, const QPointF& at = {})
{
    TGestureEventInfo info;
    info.GestureID = igiZoom;
    info.Flags = flags;
    info.Distance = distance;
    info.Location = at;
    return info;
}

const TInteractiveGestureFlags Middle{};

QImage picture(QRgb colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QPointF centreOf(const TImage* image)
{
    return image->Position() + QPointF(image->Width() / 2.0, image->Height() / 2.0);
}

// The image's centre as a client point of its window.
QPointF clientCentre(const TImage* image)
{
    return QPointF(image->mapTo(image->window(), image->rect().center()));
}

QDialog* prompt()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("InputQuery") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}
} // namespace

class TestImageZoom : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }

    void showPicture(QRgb colour) { showPicture(picture(colour)); }
    void showPicture(const QImage& image)
    {
        form->SetCapturedImage(image);
        form->ShowPictureAction->trigger();
        QVERIFY(PinchZoom);
        QVERIFY(QTest::qWaitForWindowExposed(PinchZoom));
    }
    // Where a picture of this size shows whole and as large as it can below the tool bar.
    static QRect fittedBounds(const QSize& size)
    {
        const int top = PinchZoom->ToolBar1->height();
        const QRect area(0, top, PinchZoom->width(), PinchZoom->height() - top);
        QRect fitted(QPoint(), size.scaled(area.size(), Qt::KeepAspectRatio));
        fitted.moveCenter(area.center());
        return fitted;
    }
    static bool near(const QRect& a, const QRect& b)
    {
        return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 &&
               qAbs(a.right() - b.right()) <= 1 && qAbs(a.bottom() - b.bottom()) <= 1;
    }
    // Two fingers over the picture moving apart by delta.
    void pinchOut(int delta)
    {
        const QPointF at = clientCentre(PinchZoom->Image1);
        form->gmMain->Deliver(PinchZoom, zoom(TInteractiveGestureFlag::Begin, 0, at));
        form->gmMain->Deliver(PinchZoom, zoom(Middle, delta, at));
        form->gmMain->Deliver(PinchZoom, zoom(TInteractiveGestureFlag::End, delta, at));
    }
    // The zoom form's picture back at its design size, centred below the tool bar.
    void resetZoomImage()
    {
        const float top = float(PinchZoom->ToolBar1->height());
        PinchZoom->Image1->SetBounds((float(PinchZoom->width()) - 326) / 2,
                                     top + (float(PinchZoom->height()) - top - 325) / 2, 326, 325);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
        form->move(60, 25);
        QTRY_VERIFY(form->mapToGlobal(QPoint(0, 0)).x() >= 60);
    }
    void cleanup()
    {
        Fixture::TakeMessageBoxText();
        while (QDialog* d = prompt())
            d->reject();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void zoomStep_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("fingers 30 apart") << 0 << 130 << QSizeF(356, 355);
        QTest::newRow("fingers 30 together") << 0 << 70 << QSizeF(296, 295);
        QTest::newRow("begin") << int(TInteractiveGestureFlag::Begin) << 130 << QSizeF(326, 325);
        QTest::newRow("end") << int(TInteractiveGestureFlag::End) << 130 << QSizeF(326, 325);
        QTest::newRow("through zero: no bound") << 0 << -300 << QSizeF(-74, -75);
    }
    void zoomStep()
    {
        QFETCH(int, flags);
        QFETCH(int, distance);
        QFETCH(QSizeF, size);
        QWidget parent;
        auto* image = new TImage(&parent);
        image->SetBounds(10, 20, 326, 325);
        const QPointF centre = centreOf(image);
        int last = 100;
        PinchZoomStep(image, zoom(TInteractiveGestureFlags(flags), distance), last);
        QCOMPARE(QSizeF(image->Width(), image->Height()), size);
        QCOMPARE(centreOf(image), centre);
        QCOMPARE(last, distance);
        // The widget shows the bounds rounded, nothing below zero.
        QCOMPARE(image->width(), qMax(0, qRound(size.width())));
    }

    void zoomStepLeavesOtherControlsAlone()
    {
        QLabel label;
        int last = 100;
        PinchZoomStep(&label, zoom(Middle, 130), last);
        PinchZoomStep(nullptr, zoom(Middle, 130), last);
        QCOMPARE(last, 100);
    }

    // A pinch on the zoom form: begin and end only record, the middle resizes around the centre.
    void pinchOnTheZoomForm()
    {
        showPicture(qRgb(200, 10, 10));
        resetZoomImage();
        QVERIFY(PinchZoom->isFullScreen());
        QCOMPARE(PinchZoom->windowTitle(), QStringLiteral("CloseImageZoomAction"));
        TImage* image = PinchZoom->Image1;
        QCOMPARE(image->Bitmap(), picture(qRgb(200, 10, 10)));
        const QPointF centre = centreOf(image);
        const QPointF at = clientCentre(image);
        form->gmMain->Deliver(PinchZoom, zoom(TInteractiveGestureFlag::Begin, 100, at));
        QCOMPARE(image->Width(), 326.0f);
        form->gmMain->Deliver(PinchZoom, zoom(Middle, 130, at));
        QCOMPARE(QSizeF(image->Width(), image->Height()), QSizeF(356, 355));
        QCOMPARE(centreOf(image), centre);
        form->gmMain->Deliver(PinchZoom, zoom(TInteractiveGestureFlag::End, 150, at));
        QCOMPARE(image->Width(), 356.0f);
        QCOMPARE(LastDistance, 150);
        // Off the picture (the tool bar) nothing changes and the distance stays.
        form->gmMain->Deliver(PinchZoom,
                              zoom(Middle, 400, QPointF(PinchZoom->btnClose->geometry().center())));
        QCOMPARE(image->Width(), 356.0f);
        QCOMPARE(LastDistance, 150);
    }

    // The main form and the zoom form keep one distance: a pinch that begins off any image resizes at
    // its first middle event over one by the change since the last event over an image, wherever.
    void distanceIsSharedWithTheMainForm()
    {
        frame()->tcBrindle->setCurrentWidget(frame()->tabPictures);
        auto* preview = qobject_cast<TImage*>(frame()->imgCameraView);
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        const QSize previewSize = preview->size();
        form->gmMain->Deliver(form->Layout1, zoom(TInteractiveGestureFlag::Begin, 40, clientCentre(preview)));
        QCOMPARE(LastDistance, 40);
        QCOMPARE(preview->size(), previewSize);

        showPicture(qRgb(10, 200, 10));
        resetZoomImage();
        TImage* image = PinchZoom->Image1;
        form->gmMain->Deliver(PinchZoom, zoom(TInteractiveGestureFlag::Begin, 500, QPointF(2, 50)));
        QCOMPARE(LastDistance, 40);
        form->gmMain->Deliver(PinchZoom, zoom(Middle, 60, clientCentre(image)));
        QCOMPARE(QSizeF(image->Width(), image->Height()), QSizeF(346, 345));
    }

    // Closing hides; the next show is the same form with the new picture, fitted again whatever
    // size the last pinch left.
    void secondShowIsTheSameForm()
    {
        showPicture(qRgb(1, 2, 3));
        resetZoomImage();
        const QPointer<TPinchZoom> first = PinchZoom.data();
        form->gmMain->Deliver(PinchZoom,
                              zoom(TInteractiveGestureFlag::Begin, 0, clientCentre(PinchZoom->Image1)));
        form->gmMain->Deliver(PinchZoom, zoom(Middle, 20, clientCentre(PinchZoom->Image1)));
        QTest::mouseClick(PinchZoom->btnClose, Qt::LeftButton);
        QTRY_VERIFY(!PinchZoom->isVisible());
        showPicture(qRgb(4, 5, 6));
        QCOMPARE(PinchZoom.data(), first.data());
        QCOMPARE(form->findChildren<TPinchZoom*>().size(), 1);
        QCOMPARE(PinchZoom->Image1->Bitmap(), picture(qRgb(4, 5, 6)));
        QVERIFY(near(PinchZoom->Image1->geometry(), fittedBounds(picture(0).size())));
        // The bitmap is a copy: changing the form's picture later leaves the shown one.
        form->SetCapturedImage(picture(qRgb(9, 9, 9)));
        QCOMPARE(PinchZoom->Image1->Bitmap(), picture(qRgb(4, 5, 6)));
    }

    // A picture opens whole and as large as the view below the tool bar allows, and stays so when the
    // view changes size before anyone zooms.
    void opensFittedToTheView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("portrait photo") << QSize(768, 1024);
        QTest::newRow("landscape photo") << QSize(1024, 768);
        QTest::newRow("small picture") << QSize(64, 48);
    }
    void opensFittedToTheView()
    {
        QFETCH(QSize, size);
        QImage image(size, QImage::Format_RGB32);
        image.fill(qRgb(90, 60, 30));
        showPicture(image);
        pinchOut(200); // left larger, as a user would leave it
        QTest::mouseClick(PinchZoom->btnClose, Qt::LeftButton);
        QTRY_VERIFY(!PinchZoom->isVisible());
        showPicture(image);
        const QRect fitted = fittedBounds(size);
        QVERIFY2(near(PinchZoom->Image1->geometry(), fitted), qPrintable(QStringLiteral("%1x%2+%3+%4")
                                                                             .arg(PinchZoom->Image1->width())
                                                                             .arg(PinchZoom->Image1->height())
                                                                             .arg(PinchZoom->Image1->x())
                                                                             .arg(PinchZoom->Image1->y())));
        QVERIFY(fitted.width() == PinchZoom->width() || fitted.height() == PinchZoom->height() - 44);
        // A window manager makes the view full screen after it is shown.
        PinchZoom->resize(PinchZoom->width() - 100, PinchZoom->height() - 60);
        QTRY_VERIFY(near(PinchZoom->Image1->geometry(), fittedBounds(size)));
        // Once zoomed, a change of size leaves the zoom.
        pinchOut(50);
        const QSize zoomed = PinchZoom->Image1->size();
        PinchZoom->resize(PinchZoom->width() + 100, PinchZoom->height() + 60);
        QTRY_VERIFY(
            (PinchZoom->Image1->geometry().center() - fittedBounds(size).center()).manhattanLength() <= 2);
        QCOMPARE(PinchZoom->Image1->size(), zoomed);
        PinchZoom->close();
    }

    // However large the picture is drawn, Back stays above it and takes a click; Escape leaves too.
    void wayBackAtEveryZoom_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("escape");
        QTest::newRow("enlarged, Back") << 4000 << false;
        QTest::newRow("enlarged, Escape") << 4000 << true;
        QTest::newRow("as opened, Escape") << 0 << true;
    }
    void wayBackAtEveryZoom()
    {
        QFETCH(int, delta);
        QFETCH(bool, escape);
        showPicture(qRgb(240, 240, 240));
        if (delta != 0) pinchOut(delta);
        if (delta != 0) QVERIFY(PinchZoom->Image1->geometry().contains(PinchZoom->btnClose->geometry()));
        QWindow* window = PinchZoom->windowHandle();
        if (escape) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            const QPoint back = PinchZoom->btnClose->mapTo(PinchZoom, PinchZoom->btnClose->rect().center());
            QCOMPARE(PinchZoom->childAt(back), PinchZoom->btnClose);
            QTest::mouseClick(window, Qt::LeftButton, {}, back);
        }
        QTRY_VERIFY(!PinchZoom->isVisible());
    }

    // Desktop and touch input turn into zoom events over the picture.
    void wheelAndTouchPinch()
    {
        showPicture(qRgb(50, 50, 200));
        resetZoomImage();
        TImage* image = PinchZoom->Image1;
        QWindow* window = PinchZoom->windowHandle();
        const QPointF at = clientCentre(image);

        QWheelEvent notch(at, PinchZoom->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &notch);
        QCOMPARE(QSizeF(image->Width(), image->Height()), QSizeF(356, 355));
        QWheelEvent plain(at, PinchZoom->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &plain);
        QCOMPARE(image->Width(), 356.0f);

        // Two fingers 100 apart, then 140: the picture grows by 40 around its centre.
        const QPointF centre = centreOf(image);
        const std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
        const QPoint p = at.toPoint();
        QTest::touchEvent(window, screen.get()).press(0, p - QPoint(50, 0)).press(1, p + QPoint(50, 0));
        QTest::touchEvent(window, screen.get()).move(0, p - QPoint(70, 0)).move(1, p + QPoint(70, 0));
        QTest::touchEvent(window, screen.get()).release(0, p - QPoint(70, 0)).release(1, p + QPoint(70, 0));
        QCOMPARE(QSizeF(image->Width(), image->Height()), QSizeF(396, 395));
        QCOMPARE(centreOf(image), centre);
        QCOMPARE(LastDistance, 140);
    }

    // Double tap and long tap on the photo list ask for the photo's description; elsewhere nothing.
    void gesturesOnThePhotoList_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("onList");
        QTest::addColumn<bool>("asks");
        QTest::newRow("double tap") << int(igiDoubleTap) << true << true;
        QTest::newRow("long tap") << int(igiLongTap) << true << true;
        QTest::newRow("zoom") << int(igiZoom) << true << false;
        QTest::newRow("long tap on the preview") << int(igiLongTap) << false << false;
    }
    void gesturesOnThePhotoList()
    {
        QFETCH(int, id);
        QFETCH(bool, onList);
        QFETCH(bool, asks);
        if (frame()->btnScanReset->property("Tag").toInt() == 0) {
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
            frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("F-501"));
            frame()->TakePhotoFromCameraAction1DidFinishTaking(picture(qRgb(7, 7, 7)));
        }
        frame()->tcBrindle->setCurrentWidget(frame()->tabPictures);
        QWidget* target =
            onList ? static_cast<QWidget*>(frame()->lstHistory->viewport()) : frame()->imgCameraView;
        TGestureEventInfo info;
        info.GestureID = quint16(id);
        info.Location = QPointF(target->mapTo(form, QPoint(4, 4))); // a screen point would miss
        form->gmMain->Deliver(form->Layout1, info);
        QCOMPARE(prompt() != nullptr, asks);
    }

    // The picture frame shows every gesture's id and zooms with a distance of its own; the bitmap
    // frame keeps one per frame. Both close through OnClose only.
    void pictureFrames()
    {
        LastDistance = 7;
        TPictureFrame pictureFrame;
        pictureFrame.resize(414, 700);
        pictureFrame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pictureFrame));
        TImage* image = pictureFrame.Image1;
        const QSizeF before(image->Width(), image->Height());
        bool handled = false;
        pictureFrame.FrameGesture(image, zoom(TInteractiveGestureFlag::Begin, 10, clientCentre(image)),
                                  handled);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("259"));
        pictureFrame.FrameGesture(image, zoom(Middle, 25, clientCentre(image)), handled);
        Fixture::TakeMessageBoxText();
        QCOMPARE(QSizeF(image->Width(), image->Height()), before + QSizeF(15, 15));
        QCOMPARE(LastDistance, 7);
        TGestureEventInfo tap;
        tap.GestureID = igiDoubleTap;
        pictureFrame.FrameGesture(image, tap, handled);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("265"));

        TBitmapFrame one, two;
        for (TBitmapFrame* f : {&one, &two}) {
            f->resize(414, 700);
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f));
        }
        QCOMPARE(QSizeF(one.Image1->Width(), one.Image1->Height()), QSizeF(375, 400));
        one.FrameGesture(&one, zoom(TInteractiveGestureFlag::Begin, 50, clientCentre(one.Image1)), handled);
        two.FrameGesture(&two, zoom(TInteractiveGestureFlag::Begin, 90, clientCentre(two.Image1)), handled);
        one.FrameGesture(&one, zoom(Middle, 60, clientCentre(one.Image1)), handled);
        QCOMPARE(QSizeF(one.Image1->Width(), one.Image1->Height()), QSizeF(385, 410));
        QCOMPARE(two.LastDistance(), 90);

        QTest::mouseClick(one.btnClose, Qt::LeftButton); // no OnClose: nothing
        int closed = 0;
        pictureFrame.SetOnClose([&closed] { ++closed; });
        two.SetOnClose([&closed] { ++closed; });
        QTest::mouseClick(pictureFrame.btnClose, Qt::LeftButton);
        QTest::mouseClick(two.btnClose, Qt::LeftButton);
        QCOMPARE(closed, 2);
        QVERIFY(pictureFrame.isVisible() && two.isVisible());
        QCOMPARE(pictureFrame.btnClose->text(), QStringLiteral("Close"));
        QCOMPARE(pictureFrame.btnClose->property("ModalResult").toInt(), 2);
    }
};

BRINDLE_TEST_MAIN(TestImageZoom)
#include "tst_imagezoom.moc"
