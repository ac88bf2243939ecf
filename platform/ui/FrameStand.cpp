#include "ui/FrameStand.h"

#include "Application.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>

void TFrameInfoBase::Show(bool fade)
{
    if (!FWidget) return;
    if (QWidget* parent = FWidget->parentWidget()) FWidget->setGeometry(parent->rect());
    const bool wasVisible = FWidget->isVisible();
    FWidget->raise();
    FWidget->show();
    if (!fade) FWidget->setGraphicsEffect(nullptr); // a fade under way would repaint it all again
    if (wasVisible || !fade || FStand->FadeMs <= 0) return;
    // A window not on the screen yet (the one frame of its first appearance) shows it at once: a fade
    // would first paint the window without the frame, then the whole window again at every step.
    const QWindow* window = FWidget->window()->windowHandle();
    if (!window || !window->isExposed()) return;
    auto* effect = new QGraphicsOpacityEffect(FWidget);
    FWidget->setGraphicsEffect(effect);
    auto* fadeIn = new QPropertyAnimation(effect, "opacity", effect);
    fadeIn->setDuration(FStand->FadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    QWidget* w = FWidget;
    // The effect goes once the fade is over: a lasting effect would repaint the frame off-screen forever.
    QObject::connect(fadeIn, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
    fadeIn->start();
}

void TFrameInfoBase::Hide(int delayMs, std::function<void()> onHidden)
{
    if (FWidget) {
        FWidget->setGraphicsEffect(nullptr);
        FWidget->hide();
    }
    if (!onHidden) return;
    const int delay = delayMs < 0 ? FStand->HideAndCloseDelay : delayMs;
    QTimer::singleShot(delay, FStand, [proc = std::move(onHidden)] { Guarded(proc); });
}

void TFrameStand::adopt(QWidget* frame, std::unique_ptr<TFrameInfoBase> info)
{
    if (QWidget* parent = frame->parentWidget()) parent->installEventFilter(this);
    FFrames.push_back(std::move(info));
}

bool TFrameStand::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        for (const auto& info : FFrames) {
            QWidget* w = info->FrameWidget();
            if (w && w->parentWidget() == watched) w->setGeometry(w->parentWidget()->rect());
        }
    }
    return QObject::eventFilter(watched, event);
}
