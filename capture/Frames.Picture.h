#pragma once
#include "ui_Frames.Picture.h"

#include "ui/Gestures.h"

#include <QFrame>
#include <functional>

class TGestureManager;

namespace FramesPicture {
// The pinch distance of the last zoom event over this unit's frames' images.
extern int LastDistance;
} // namespace FramesPicture

// A picture with a close button and pinch zoom. Nothing in the client creates it; whoever does sets
// OnClose, which hides or frees it.
class TPictureFrame : public QFrame, public Ui::TPictureFrame
{
    Q_OBJECT
public:
    explicit TPictureFrame(QWidget* parent = nullptr);

    std::function<void()> OnClose() const { return FOnClose; }
    void SetOnClose(std::function<void()> proc) { FOnClose = std::move(proc); }

    void FrameGesture(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);
    void btnCloseClick(QObject* Sender);
    void FrameTap(QObject* Sender, const QPointF& Point);
    void Image1Tap(QObject* Sender, const QPointF& Point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TGestureManager* FGestures;
    std::function<void()> FOnClose;
};
