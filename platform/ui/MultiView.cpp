/*
 * Slides a panel in from the parent's left edge over a translucent shade, and slides it back out.
 * ShowMaster and HideMaster set FShowed at once and then start one shared position animation. When
 * that animation finishes, the panel and shade are hidden only if the last request was to hide, so
 * a show that interrupts a hide keeps them visible. The event filter does three things: a press on
 * the shade closes the drawer, a parent resize while open re-sizes it, and a rightward drag from
 * the parent's left edge opens it while an enabled master button is set.
 */
#include "ui/MultiView.h"

#include "Application.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

TMultiView::TMultiView(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    // The animation moves only "pos"; the size stays as place() set it.
    FSlide = new QPropertyAnimation(this, "pos", this);
    // Runs after either slide; FShowed, not the direction of the slide, decides whether to hide.
    connect(FSlide, &QPropertyAnimation::finished, this, [this] {
        if (!FShowed) {
            hide();
            if (FShade) FShade->hide();
        }
    });
    // Without a parent there is no shade and no filtering, so only the master button and direct
    // calls open the drawer.
    if (parent) {
        FShade = new QWidget(parent);
        FShade->setObjectName(QStringLiteral("MultiViewShadow"));
        FShade->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 90);"));
        FShade->setAttribute(Qt::WA_StyledBackground);
        FShade->hide();
        FShade->installEventFilter(this);
        parent->installEventFilter(this);
        // Filtering for the whole application lets a drag that lands on the parent's children
        // still be seen.
        if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    }
    QFrame::hide();
}

void TMultiView::SetMasterButton(QAbstractButton* button)
{
    // Cuts every connection from the previous button to this drawer, so only the current button
    // opens it.
    if (FMasterButton) disconnect(FMasterButton, nullptr, this, nullptr);
    FMasterButton = button;
    // The drawer takes over the button: a tap opens the drawer, whatever the button did before.
    if (button)
        connect(button, &QAbstractButton::clicked, this, [this] { Guarded([this] { ShowMaster(); }); });
}

int TMultiView::drawerWidth() const
{
    const QWidget* p = parentWidget();
    if (!p) return DrawerWidth;
    // Four fifths of the parent, but at least 200 and at most DrawerWidth. With DrawerWidth 500, a
    // 400-wide parent gives 320, a 200-wide one gives 200, and a 1000-wide one gives 500.
    return qMin(DrawerWidth, qMax(200, p->width() * 4 / 5));
}

void TMultiView::place()
{
    QWidget* p = parentWidget();
    if (!p) return;
    resize(drawerWidth(), p->height());
    if (FShade) FShade->setGeometry(p->rect());
}

void TMultiView::ShowMaster()
{
    // Repeated calls while open do nothing, so OnStartShowing is emitted once per opening.
    if (FShowed) return;
    Q_EMIT OnStartShowing();
    FShowed = true;
    place();
    if (FShade) {
        FShade->show();
        FShade->raise();
    }
    show();
    raise();
    // Stopping lets a show cut into a running hide; a show always starts from fully off-screen at
    // -width.
    FSlide->stop();
    FSlide->setDuration(DurationMs);
    FSlide->setStartValue(QPoint(-width(), 0));
    FSlide->setEndValue(QPoint(0, 0));
    FSlide->start();
}

void TMultiView::HideMaster()
{
    if (!FShowed) return;
    Q_EMIT OnStartHiding();
    FShowed = false;
    FSlide->stop();
    FSlide->setDuration(DurationMs);
    // Starting from the current position lets a hide cut into a show and slide back from wherever
    // the drawer is.
    FSlide->setStartValue(pos());
    FSlide->setEndValue(QPoint(-width(), 0));
    FSlide->start();
}

bool TMultiView::eventFilter(QObject* watched, QEvent* event)
{
    // A press on the shade is consumed after closing the drawer.
    if (watched == FShade && event->type() == QEvent::MouseButtonPress) {
        HideMaster();
        return true;
    }
    // While open, keeps the drawer at the parent's full height and the shade over all of it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && FShowed) place();
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                       event->type() == QEvent::MouseButtonRelease;
    // Every object's events pass here, the web engine's own among them; only mouse events are
    // looked at more closely.
    if (!mouse) return QFrame::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* host = parentWidget();
    if (host && target && !FShowed && FMasterButton && FMasterButton->isEnabled() &&
        (target == host || host->isAncestorOf(target))) {
        // Children cover the parent, so the drag is watched application-wide and measured on the parent.
        const int x = host->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()).x();
        // With TouchAreaWidth 15, a press at x=10 records 10, and a move to x=41 (31 past the
        // start) opens the drawer; a press at x=20 starts nothing.
        if (event->type() == QEvent::MouseButtonPress && x >= 0 && x <= TouchAreaWidth)
            FEdgeDragStart = x;
        else if (event->type() == QEvent::MouseMove && FEdgeDragStart >= 0 && x - FEdgeDragStart > 30) {
            // Reset before opening, so one drag opens the drawer once.
            FEdgeDragStart = -1;
            Guarded([this] { ShowMaster(); });
        } else if (event->type() == QEvent::MouseButtonRelease) {
            FEdgeDragStart = -1;
        }
    }
    // Apart from the shade press, events are passed on and never consumed.
    return QFrame::eventFilter(watched, event);
}
