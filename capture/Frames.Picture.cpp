#include "Frames.Picture.h"

#include "Application.h"
#include "ImageZoomU.h"

#include <QMouseEvent>

// The unit's own pinch distance, apart from the zoom form's (the unit name keeps the two apart).
namespace FramesPicture {
int LastDistance = 0;
} // namespace FramesPicture

TPictureFrame::TPictureFrame(QWidget* parent) : QFrame(parent), FGestures(new TGestureManager(this))
{
    setupUi(this);
    connectGuarded(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(btnClose); });
    FGestures->Attach(Image1, TInteractiveGesture::Zoom,
                      [this](QObject* sender, const TGestureEventInfo& info, bool& handled) {
                          FrameGesture(sender, info, handled);
                      });
    installEventFilter(this);
}

bool TPictureFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonRelease)
        FrameTap(this, static_cast<QMouseEvent*>(event)->position());
    return QFrame::eventFilter(watched, event);
}

void TPictureFrame::FrameGesture(QObject*, const TGestureEventInfo& EventInfo, bool&)
{
    ShowMessage(QString::number(EventInfo.GestureID));
    if (EventInfo.GestureID != igiZoom) return;
    // The frame lives on the main form, whose client point this is.
    PinchZoomStep(ObjectAtPoint(this, ClientToScreen(window(), EventInfo.Location)), EventInfo,
                  FramesPicture::LastDistance);
}

void TPictureFrame::btnCloseClick(QObject*)
{
    if (FOnClose) FOnClose();
}

void TPictureFrame::FrameTap(QObject*, const QPointF&) {}

void TPictureFrame::Image1Tap(QObject*, const QPointF&) {}
