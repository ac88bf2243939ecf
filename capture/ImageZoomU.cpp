#include "ImageZoomU.h"

#include "Application.h"
#include "BrindleClient.h"
#include "ui/Image.h"

QPointer<TPinchZoom> PinchZoom;
int LastDistance = 0;

void PinchZoomStep(QWidget* hit, const TGestureEventInfo& EventInfo, int& lastDistance)
{
    auto* image = qobject_cast<TImage*>(hit);
    if (!image) return;
    if (!(EventInfo.Flags & (TInteractiveGestureFlag::Begin | TInteractiveGestureFlag::End))) {
        // Single-precision results of double-precision sums, as the control keeps its bounds.
        const float centreX = float(double(image->Position().x()) + double(image->Width()) / 2);
        const float centreY = float(double(image->Position().y()) + double(image->Height()) / 2);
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

void TPinchZoom::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutZoomView(this, ToolBar1, Image1);
}

void LayOutZoomView(QWidget* host, QWidget* toolBar, TImage* image)
{
    toolBar->setGeometry(0, 0, host->width(), toolBar->height());
    const double top = toolBar->height();
    const double x = (double(host->width()) - image->Width()) / 2;
    const double y = top + (double(host->height()) - top - image->Height()) / 2;
    image->SetBounds(float(x), float(y), image->Width(), image->Height());
}
