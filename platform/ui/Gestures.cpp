/*
 * Turns Qt input into gesture events for attached controls. Attach records a Binding and installs
 * the manager as event filter on the control, its top-level widget and, through watchWindow, that
 * widget's QWindow. Events on the QWindow (touch points, touchpad pinches, Ctrl + wheel) become
 * zoom sequences for the innermost zoom-taking control under the point, and events on the control
 * (double click, tap-and-hold) become double and long taps. Each Binding's pinch fields carry a
 * pinch from its Begin through updates to its End. Every delivery goes through deliver, which
 * skips a binding whose control or handler is gone.
 */
#include "ui/Gestures.h"

#include "Application.h"

#include <QGestureEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTapAndHoldGesture>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {
// A wheel notch (120 eighths of a degree) is a pinch of this many units.
constexpr int WheelNotchDistance = 30;
// A touchpad pinch reports scale steps; a step of 1.0 counts as this many units.
constexpr double NativeScaleDistance = 200.0;

bool designName(const QWidget* w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// Ancestor count including the widget itself: a top-level widget has depth 1.
int depth(const QWidget* w)
{
    int d = 0;
    for (; w; w = w->parentWidget())
        ++d;
    return d;
}
} // namespace

QWidget* ObjectAtPoint(QWidget* root, const QPointF& screenPoint)
{
    if (!root) return nullptr;
    QWidget* w = root->childAt(root->mapFromGlobal(screenPoint).toPoint());
    // Climbs from the deepest child to the first ancestor with a design name; reaching root ends
    // the climb.
    while (w && w != root && !designName(w))
        w = w->parentWidget();
    return w == root ? nullptr : w;
}

QPointF ClientToScreen(const QWidget* form, const QPointF& point)
{
    return form->mapToGlobal(point);
}

QPointF ScreenToClient(const QWidget* form, const QPointF& point)
{
    return form->mapFromGlobal(point);
}

TGestureManager::TGestureManager(QObject* owner) : QObject(owner) {}

void TGestureManager::Attach(QWidget* control, TInteractiveGestures gestures, TGestureEvent handler)
{
    // Drops bindings whose control was destroyed (the QPointer is null) before adding the new one.
    FBindings.remove_if([](const Binding& old) { return !old.control; });
    Binding b;
    b.control = control;
    b.gestures = gestures;
    b.handler = std::move(handler);
    if (gestures & TInteractiveGesture::LongTap) control->grabGesture(Qt::TapAndHoldGesture);
    control->installEventFilter(this);
    // Touch points and touchpad pinches are read where they arrive, at the window: the widgets under
    // the fingers keep their taps, and a pinch needs no widget to take the touch sequence.
    if (control->window() != control) control->window()->installEventFilter(this);
    FBindings.push_back(std::move(b));
    // The window handle may not exist yet; eventFilter calls watchWindow again on Show or
    // WinIdChange of the top-level widget.
    watchWindow(FBindings.back());
}

void TGestureManager::watchWindow(Binding& b)
{
    QWindow* handle = b.control ? b.control->window()->windowHandle() : nullptr;
    // Installing only when the handle changes keeps one filter per window handle for this binding.
    if (!handle || handle == b.window) return;
    b.window = handle;
    handle->installEventFilter(this);
}

void TGestureManager::Deliver(QWidget* control, const TGestureEventInfo& info)
{
    // Only the first binding of the control is used, even if it was attached more than once.
    for (Binding& b : FBindings)
        if (b.control == control) {
            deliver(b, info.GestureID, info.Location, info.Flags, info.Distance);
            return;
        }
}

void TGestureManager::deliver(Binding& b, quint16 id, const QPointF& location, TInteractiveGestureFlags flags,
                              qint32 distance)
{
    if (!b.handler || !b.control) return;
    TGestureEventInfo info;
    info.GestureID = id;
    info.Location = location;
    info.Flags = flags;
    info.Distance = distance;
    QWidget* sender = b.control;
    const TGestureEvent handler = b.handler; // the handler may attach further controls
    Guarded([&] {
        bool handled = false;
        handler(sender, info, handled);
    });
}

bool TGestureManager::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* window = qobject_cast<QWindow*>(watched)) return windowEvent(window, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // A top-level widget's native window can be created or replaced after Attach, so its handle is
    // looked up again.
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
        for (Binding& b : FBindings)
            if (b.control && b.control->window() == widget) watchWindow(b);
    return controlEvent(widget, event);
}

TGestureManager::Binding* TGestureManager::zoomTarget(QWindow* window, const QPointF& location)
{
    Binding* found = nullptr;
    for (Binding& b : FBindings) {
        if (b.window != window || !b.control || !b.control->isVisible() ||
            !(b.gestures & TInteractiveGesture::Zoom))
            continue;
        QWidget* top = b.control->window();
        // The control's rectangle in its window's coordinates, where window events give their
        // positions.
        const QRectF area(QPointF(b.control->mapTo(top, QPoint(0, 0))), QSizeF(b.control->size()));
        if (!area.contains(location)) continue;
        // The innermost control that takes pinches gets them.
        if (!found || depth(b.control) > depth(found->control)) found = &b;
    }
    return found;
}

bool TGestureManager::windowEvent(QWindow* window, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        QList<QPointF> down;
        // A cancelled touch counts as no fingers down, so it ends any pinch under way.
        if (event->type() != QEvent::TouchCancel)
            for (const QEventPoint& p : touch->points())
                if (p.state() != QEventPoint::Released) down << p.position();
        for (Binding& b : FBindings)
            if (b.window == window && b.pinching && down.size() < 2) {
                b.pinching = false;
                deliver(b, igiZoom, b.pinchLocation, TInteractiveGestureFlag::End, b.pinchDistance);
            }
        // Fewer than two fingers: false lets Qt deliver the event as usual.
        if (down.size() < 2) return false;
        const QPointF centre = (down.at(0) + down.at(1)) / 2;
        // Example: fingers at (0,0) and (30,40) give centre (15,20) and distance 50; only the
        // first two points count.
        const qint32 distance = qRound(QLineF(down.at(0), down.at(1)).length());
        // A pinch under way stays with the binding that began it, even if the centre leaves its
        // control.
        for (Binding& b : FBindings)
            if (b.window == window && b.pinching) {
                b.pinchLocation = centre;
                b.pinchDistance = distance;
                deliver(b, igiZoom, centre, {}, distance);
                return false;
            }
        // Otherwise the innermost zoom-taking control under the centre begins a pinch.
        if (Binding* b = zoomTarget(window, centre)) {
            b->pinching = true;
            b->pinchLocation = centre;
            b->pinchDistance = distance;
            deliver(*b, igiZoom, centre, TInteractiveGestureFlag::Begin, distance);
        }
        return false;
    }
    case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        const QPointF at = g->position();
        if (g->gestureType() == Qt::BeginNativeGesture) {
            if (Binding* b = zoomTarget(window, at)) {
                b->nativePinch = true;
                // Scale steps are summed from here; the reported distance is the sum times
                // NativeScaleDistance.
                b->nativeScale = 0;
                deliver(*b, igiZoom, at, TInteractiveGestureFlag::Begin, 0);
            }
            return false;
        }
        for (Binding& b : FBindings) {
            if (b.window != window || !b.nativePinch) continue;
            if (g->gestureType() == Qt::ZoomNativeGesture) {
                b.nativeScale += g->value();
                // Example: steps of 0.05 and 0.1 sum to 0.15, reported as 30.
                deliver(b, igiZoom, at, {}, qRound(b.nativeScale * NativeScaleDistance));
                // The update is consumed and goes only to the first binding in a touchpad pinch.
                return true;
            }
            if (g->gestureType() == Qt::EndNativeGesture) {
                b.nativePinch = false;
                deliver(b, igiZoom, at, TInteractiveGestureFlag::End,
                        qRound(b.nativeScale * NativeScaleDistance));
            }
        }
        return false;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Plain wheel turns and horizontal-only ones scroll as usual.
        if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) return false;
        Binding* b = zoomTarget(window, wheel->position());
        if (!b) return false;
        // One notch (120) gives 30, a half notch 15, a notch back -30.
        const qint32 step = wheel->angleDelta().y() * WheelNotchDistance / 120;
        const QPointF at = wheel->position();
        // Each wheel event is a complete short pinch: Begin at 0, an update and End at step.
        deliver(*b, igiZoom, at, TInteractiveGestureFlag::Begin, 0);
        deliver(*b, igiZoom, at, {}, step);
        deliver(*b, igiZoom, at, TInteractiveGestureFlag::End, step);
        return true;
    }
    default:
        return false;
    }
}

bool TGestureManager::controlEvent(QWidget* control, QEvent* event)
{
    for (Binding& b : FBindings) {
        if (b.control != control) continue;
        QWidget* top = control->window();
        // Returning true keeps the double click from the control itself.
        if (event->type() == QEvent::MouseButtonDblClick && (b.gestures & TInteractiveGesture::DoubleTap)) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            deliver(b, igiDoubleTap, top->mapFromGlobal(mouse->globalPosition()), {}, 0);
            return true;
        }
        if (event->type() == QEvent::Gesture && (b.gestures & TInteractiveGesture::LongTap)) {
            auto* ge = static_cast<QGestureEvent*>(event);
            auto* hold = static_cast<QTapAndHoldGesture*>(ge->gesture(Qt::TapAndHoldGesture));
            if (!hold) return false;
            // Accepting it keeps Qt from offering the gesture to the parents.
            ge->accept(hold);
            // Only the finished gesture gives a long tap; its earlier states are consumed without
            // one.
            if (hold->state() == Qt::GestureFinished)
                deliver(b, igiLongTap, top->mapFromGlobal(hold->position()), {}, 0);
            return true;
        }
        return false;
    }
    return false;
}
