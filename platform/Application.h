#pragma once
// The application object. Like the old platform, it shows the message of any exception that an
// event handler did not catch, and the program goes on.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>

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

void ShowMessage(const QString& text);

// Lets the event loop repaint and deliver replies while a long job runs; user input waits.
void ProcessMessages();

// Shows a long job's progress without letting the repaints cost more than the job: pending messages
// are processed at most every IntervalMs, and the widget (an opaque panel holding the progress) is the
// only thing repainted for it.
class TRepaintPacer
{
public:
    static constexpr int IntervalMs = 30;
    // last forces the step through, so the final state is always painted.
    void Repaint(QWidget* widget, bool last = false);

private:
    QElapsedTimer FLast;
};
