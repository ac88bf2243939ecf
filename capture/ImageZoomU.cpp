/*
 * Implements pinch zoom for picture views and for the zoom window. PinchZoomStep resizes whatever
 * image sits under a gesture, measuring from a last distance the caller keeps; the zoom window
 * passes its own LastDistance. FitPicture sizes the picture to the view and records the result.
 * resizeEvent uses that record to refit a picture no pinch has changed and only re-centre one that
 * a pinch has.
 */
#include "ImageZoomU.h"

#include "Application.h"
#include "BrindleClient.h"
#include "ui/Image.h"

#include <QKeyEvent>

QPointer<TPinchZoom> PinchZoom;
// The zoom window's last distance; the picture frames keep a separate one.
int LastDistance = 0;

void PinchZoomStep(QWidget* hit, const TGestureEventInfo& EventInfo, int& lastDistance)
{
    auto* image = qobject_cast<TImage*>(hit);
    if (!image) return;
    // Begin and End events only record their distance, so the first middle event measures from
    // where the fingers started.
    if (!(EventInfo.Flags & (TInteractiveGestureFlag::Begin | TInteractiveGestureFlag::End))) {
        // Single-precision results of double-precision sums, as the control keeps its bounds.
        const float centreX = float(double(image->Position().x()) + double(image->Width()) / 2);
        const float centreY = float(double(image->Position().y()) + double(image->Height()) / 2);
        // Example: bounds x 100, width 200, distance 150 after 130. Delta is 20, width becomes
        // 220, and left is 200 - 110 = 90; height grows by the same 20.
        const qint32 delta = EventInfo.Distance - lastDistance;
        const float width = float(double(image->Width()) + delta);
        const float height = float(double(image->Height()) + delta);
        image->SetBounds(float(double(centreX) + double(width) / -2),
                         float(double(centreY) + double(height) / -2), width, height);
    }
    lastDistance = EventInfo.Distance;
}

TPinchZoom::TPinchZoom(QWidget* Owner) : QWidget(Owner, Qt::Window)
{
    setupUi(this);
    // However large a pinch draws the picture, the way back stays above it.
    ToolBar1->raise();
    connectGuarded(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(btnClose); });
    if (auto* form = qobject_cast<TfrmBrindleClient*>(Owner)) {
        setWindowTitle(form->CloseImageZoomAction->text());
        form->gmMain->Attach(this, TInteractiveGesture::Zoom,
                             [this](QObject* sender, const TGestureEventInfo& info, bool& handled) {
                                 FormGesture(sender, info, handled);
                             });
    }
}

void TPinchZoom::FormGesture(QObject*, const TGestureEventInfo& EventInfo, bool&)
{
    if (EventInfo.GestureID != igiZoom) return;
    PinchZoomStep(ObjectAtPoint(this, ClientToScreen(this, EventInfo.Location)), EventInfo, LastDistance);
}

void TPinchZoom::btnCloseClick(QObject*)
{
    close();
}

void TPinchZoom::FitPicture()
{
    const int top = ToolBar1->height();
    const QRect area(0, top, width(), height() - top);
    const QImage picture = Image1->Bitmap();
    // A view 400 by 344 under a 44-high tool bar leaves 400 by 300. An 800 by 400 picture scales
    // to 400 by 200 and is centred at y 94; with no picture the rectangle fills the whole area.
    QRect fitted(QPoint(),
                 picture.isNull() ? area.size() : picture.size().scaled(area.size(), Qt::KeepAspectRatio));
    fitted.moveCenter(area.center());
    Image1->SetBounds(float(fitted.x()), float(fitted.y()), float(fitted.width()), float(fitted.height()));
    FFitted = Image1->geometry();
}

void TPinchZoom::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A window manager makes the view full screen after it is shown.
    const bool fitted = Image1->geometry() == FFitted;
    LayOutZoomView(this, ToolBar1, Image1);
    // Refits only if the picture still had its fitted bounds before the layout, so a pinched size
    // survives a resize.
    if (fitted) FitPicture();
}

void TPinchZoom::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape closes the window like the back button; other keys go to QWidget.
        btnCloseClick(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void LayOutZoomView(QWidget* host, QWidget* toolBar, TImage* image)
{
    toolBar->setGeometry(0, 0, host->width(), toolBar->height());
    const double top = toolBar->height();
    const double x = (double(host->width()) - image->Width()) / 2;
    // Example: view 400 by 344, tool bar 44, picture 220 by 150 gives x 90 and y 44 + 75 = 119.
    const double y = top + (double(host->height()) - top - image->Height()) / 2;
    image->SetBounds(float(x), float(y), image->Width(), image->Height());
}
