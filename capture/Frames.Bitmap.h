#pragma once
#include "ui_Frames.Bitmap.h"

#include "ui/Gestures.h"

#include <QFrame>
#include <functional>

class TGestureManager;

// A bitmap with a close button and pinch zoom, its own pinch distance per frame. Nothing in the
// client creates it; whoever does sets OnClose.
class TBitmapFrame : public QFrame, public Ui::TBitmapFrame
{
    Q_OBJECT
public:
    explicit TBitmapFrame(QWidget* parent = nullptr);

    std::function<void()> OnClose() const { return FOnClose; }
    void SetOnClose(std::function<void()> proc) { FOnClose = std::move(proc); }
    int LastDistance() const { return FLastDistance; }

    void FrameGesture(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);
    void btnCloseClick(QObject* Sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TGestureManager* FGestures;
    std::function<void()> FOnClose;
    int FLastDistance = 0;
};
