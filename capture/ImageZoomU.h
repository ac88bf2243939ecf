#pragma once
#include "ui_ImageZoomU.h"

#include "ui/Gestures.h"

#include <QPointer>
#include <QWidget>

// The full-screen picture: a back button over the picture, which a pinch enlarges or shrinks.
class TPinchZoom : public QWidget, public Ui::TPinchZoom
{
    Q_OBJECT
public:
    explicit TPinchZoom(QWidget* Owner);

    void FormGesture(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);
    void btnCloseClick(QObject* Sender);
    // The picture whole and as large as the view below the tool bar allows; it follows the view's
    // size until a pinch changes it.
    void FitPicture();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect FFitted; // where FitPicture put the picture
};

// The one zoom form, made on the first show and kept, owned by the main form.
extern QPointer<TPinchZoom> PinchZoom;
// The distance of the last zoom event over an image, on the main form or the zoom form alike.
extern int LastDistance;

// The pinch-zoom step of every image view. hit is the control under the gesture point; only an
// image control changes. The middle events of a pinch resize it around its centre by the change of
// finger distance since lastDistance; every event over an image records its distance there.
void PinchZoomStep(QWidget* hit, const TGestureEventInfo& EventInfo, int& lastDistance);

// The layout of a zoom view after a resize: the tool bar across the top, the picture centred below
// it at the size the last pinch left it.
void LayOutZoomView(QWidget* host, QWidget* toolBar, TImage* image);
