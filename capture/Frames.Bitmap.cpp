#include "Frames.Bitmap.h"

#include "Application.h"
#include "ImageZoomU.h"

TBitmapFrame::TBitmapFrame(QWidget* parent) : QFrame(parent), FGestures(new TGestureManager(this))
{
    setupUi(this);
    connectGuarded(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(btnClose); });
    FGestures->Attach(this, TInteractiveGesture::Zoom,
                      [this](QObject* sender, const TGestureEventInfo& info, bool& handled) {
                          FrameGesture(sender, info, handled);
                      });
}

void TBitmapFrame::FrameGesture(QObject*, const TGestureEventInfo& EventInfo, bool&)
{
    if (EventInfo.GestureID != igiZoom) return;
    // The point comes in the window's client coordinates; the hit test wants the screen's. On the
    // phone the two were the same, a desktop window is not at the screen's origin.
    PinchZoomStep(ObjectAtPoint(this, ClientToScreen(window(), EventInfo.Location)), EventInfo,
                  FLastDistance);
}

void TBitmapFrame::btnCloseClick(QObject*)
{
    if (FOnClose) FOnClose();
}

void TBitmapFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayOutZoomView(this, ToolBar1, Image1);
}
