#pragma once
// The frame host: creates a frame on first use, keeps it, and shows or hides it over its parent.
// Frames are never freed; the next use shows the same instance with the state it kept.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TFrameStand;

class TFrameInfoBase
{
public:
    virtual ~TFrameInfoBase() = default;
    QWidget* FrameWidget() const { return FWidget; }
    // Raises the frame over its parent, fills the parent and fades it in (or shows it at once, as it
    // does on a window not yet on the screen).
    void Show(bool fade = true);
    // Hides the frame; the completion procedure runs afterwards from the event loop. A negative delay
    // takes the host's hide-and-close delay.
    void Hide(int delayMs = -1, std::function<void()> onHidden = {});
    bool IsVisible() const { return FWidget && FWidget->isVisible(); }

protected:
    TFrameInfoBase(TFrameStand* stand, QWidget* widget) : FStand(stand), FWidget(widget) {}

private:
    TFrameStand* FStand;
    QPointer<QWidget> FWidget;
};

template <class T> class TFrameInfo : public TFrameInfoBase
{
public:
    TFrameInfo(TFrameStand* stand, T* frame) : TFrameInfoBase(stand, frame), FFrame(frame) {}
    T* Frame() const { return FFrame; }

private:
    T* FFrame;
};

class TFrameStand : public QObject
{
    Q_OBJECT
public:
    explicit TFrameStand(QObject* owner = nullptr) : QObject(owner) {}

    int HideAndCloseDelay = 100;
    int FadeMs = 120;

    // A new frame of class T with the given parent, hidden until shown.
    template <class T> TFrameInfo<T>* New(QWidget* parent)
    {
        auto* frame = new T(parent);
        frame->hide();
        auto info = std::make_unique<TFrameInfo<T>>(this, frame);
        auto* raw = info.get();
        adopt(frame, std::move(info));
        return raw;
    }

private:
    void adopt(QWidget* frame, std::unique_ptr<TFrameInfoBase> info);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::vector<std::unique_ptr<TFrameInfoBase>> FFrames;
};
