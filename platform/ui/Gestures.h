#pragma once
// Interactive gestures as the old platform delivered them to a control's gesture handler: an id,
// the point, begin and end flags and, for a pinch, the distance between the two fingers.
//
// Where they come from here: a two-finger touch pinch, a touchpad pinch and Ctrl + wheel give zoom
// events (a wheel notch is one short pinch of 30 units); Qt's tap-and-hold gesture (touch, or a
// held mouse button) gives a long tap; a double click that no control inside took gives a double
// tap. Locations are in the client coordinates of the control's window; ObjectAtPoint takes screen
// coordinates, as the old platform's hit test did.
#include <QFlags>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <list>

class QWidget;
class QWindow;

enum class TInteractiveGestureFlag { Begin = 0x1, Inertia = 0x2, End = 0x4 };
Q_DECLARE_FLAGS(TInteractiveGestureFlags, TInteractiveGestureFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInteractiveGestureFlags)

enum class TInteractiveGesture { Zoom = 0x1, LongTap = 0x2, DoubleTap = 0x4 };
Q_DECLARE_FLAGS(TInteractiveGestures, TInteractiveGesture)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInteractiveGestures)

constexpr quint16 igiZoom = 259;
constexpr quint16 igiLongTap = 264;
constexpr quint16 igiDoubleTap = 265;

struct TGestureEventInfo
{
    quint16 GestureID = 0;
    QPointF Location;
    TInteractiveGestureFlags Flags;
    qint32 Distance = 0;
};

using TGestureEvent = std::function<void(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled)>;

// The deepest visible control of root under a screen point. Qt's own inner parts of a control (a
// view's viewport, a tab widget's page stack: unnamed or named "qt_...") count as the control.
// Null when the point is outside root or over root itself.
QWidget* ObjectAtPoint(QWidget* root, const QPointF& screenPoint);
// A point in form's client coordinates to screen coordinates, and back.
QPointF ClientToScreen(const QWidget* form, const QPointF& point);
QPointF ScreenToClient(const QWidget* form, const QPointF& point);

class TGestureManager : public QObject
{
    Q_OBJECT
public:
    explicit TGestureManager(QObject* owner = nullptr);

    // Kept for the layouts that set it; Qt's recognisers keep their own thresholds.
    int Sensitivity() const { return FSensitivity; }
    void SetSensitivity(int value) { FSensitivity = value; }

    // The control's gestures go to handler, with the control as sender; an exception it raises is shown.
    void Attach(QWidget* control, TInteractiveGestures gestures, TGestureEvent handler);
    // Hands one event to the control's handler as if it had been recognised.
    void Deliver(QWidget* control, const TGestureEventInfo& info);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding
    {
        QPointer<QWidget> control;
        TInteractiveGestures gestures;
        TGestureEvent handler;
        QPointer<QWindow> window;
        bool pinching = false; // a two-finger touch is on
        QPointF pinchLocation; // where it was last
        qint32 pinchDistance = 0;
        bool nativePinch = false; // a touchpad pinch is on
        double nativeScale = 0;
    };
    void watchWindow(Binding& b);
    Binding* zoomTarget(QWindow* window, const QPointF& location);
    bool windowEvent(QWindow* window, QEvent* event);
    bool controlEvent(QWidget* control, QEvent* event);
    void deliver(Binding& b, quint16 id, const QPointF& location, TInteractiveGestureFlags flags,
                 qint32 distance);

    int FSensitivity = 80;
    std::list<Binding> FBindings; // a list: a handler may attach while one is being delivered
};
