#pragma once
// The application object. Like the old platform, it shows the message of any exception that an
// event handler did not catch, and the program goes on.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <utility>

class QEventLoop;
class QMessageBox;

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the message of the exception currently being handled (call from a catch block).
    static void HandleCurrentException();
    // The plain, non-blocking message box; the last one shown stays reachable for tests.
    static void ShowMessage(const QString& text);
    static QPointer<QMessageBox> LastMessageBox();

Q_SIGNALS:
    void MessageShown(const QString& text);
};

// Runs a callback of our layer (action handler, completion procedure, network callback) so that an
// exception it raises is shown instead of escaping into Qt's event loop.
void Guarded(const std::function<void()>& proc);

namespace BrindleDetail {
template <typename Handler> struct TGuardedHandler
{
    Handler handler;
    // Takes as many of the signal's arguments as the handler does, so Qt connects it as it would the
    // handler itself.
    template <typename... Args>
    auto operator()(Args&&... args) -> decltype(handler(std::forward<Args>(args)...), void())
    {
        try {
            handler(std::forward<Args>(args)...);
        } catch (...) {
            TApplication::HandleCurrentException();
        }
    }
};
} // namespace BrindleDetail

// Connects a handler to a signal as QObject::connect does, but an exception the handler raises is
// shown where it leaves the handler, as the application shows one an event handler did not catch:
// through Qt's signal dispatch it would be undefined behaviour, and the signal's later receivers
// would miss it.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler, Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, context,
                            BrindleDetail::TGuardedHandler<Handler>{std::move(handler)}, type);
}

void ShowMessage(const QString& text);

// Lets the event loop repaint and deliver replies while a long job runs; user input waits.
void ProcessMessages();

// The one wait of the main thread for work done elsewhere (a server's reply, a worker, the system's
// keychain): runs loop until it is told to quit, and repaints, timers and replies go on meanwhile.
// What the user does during the wait is dropped, not kept for later, when it would act on a screen
// that has changed since; nor may it start a second request inside this one. The release of a mouse
// button pressed before the wait still arrives, so no control is left held down. A wait longer than
// BusyCursorDelayMs shows the busy cursor until it ends. Off the main thread this is loop.exec().
// A quit() that came before the call is not seen: check first whether there is anything to wait for.
constexpr int BusyCursorDelayMs = 300;
void WaitInEventLoop(QEventLoop& loop);

// Shows a long job's progress without letting the repaints cost more than the job: pending messages
// are processed at most every IntervalMs, and the panel (opaque, holding the progress) is the only
// thing repainted for it. The panel's own repaints are held in between: a progress bar repaints
// itself at once on every step, and over a translucent overlay that paints the window beneath too.
class TRepaintPacer
{
public:
    static constexpr int IntervalMs = 30;
    // The panel shows the job's notice from now on, so the first interval runs from here.
    explicit TRepaintPacer(QWidget* panel);
    ~TRepaintPacer();
    TRepaintPacer(const TRepaintPacer&) = delete;
    TRepaintPacer& operator=(const TRepaintPacer&) = delete;
    // A step of the job. The last one is never skipped: it ends the hold and leaves the final state
    // to the next pass of the event loop, so that it paints while the work that follows waits (a
    // post waits in one) rather than before that work starts.
    void Repaint(bool last = false);

private:
    void release();

    QPointer<QWidget> FPanel;
    bool FHeld = false;
    QElapsedTimer FLast;
};
