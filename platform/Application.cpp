#include "Application.h"

#include "SysUtils.h"
#include "Threading.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

namespace {
QPointer<QMessageBox> lastBox;

// The client's window to open a message over: the active one, else the visible main window. Not a
// dialog or a window that is going (a message box, the scanner's window): closing it would take the
// message with it, or leave it over nothing.
QWidget* messageParent()
{
    QWidget* active = QApplication::activeWindow();
    while (active && (active->inherits("QDialog") || !active->isVisible()))
        active = active->parentWidget() ? active->parentWidget()->window() : nullptr;
    if (active) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() == Qt::Window && !top->inherits("QDialog")) return top;
    return nullptr;
}

// Drops the user's input to the widgets while the main thread waits (WaitInEventLoop). The windows
// still see it, so that their own record of buttons and the mouse stays true.
class TInputHold final : public QObject
{
public:
    explicit TInputHold(Qt::MouseButtons held) : FHeld(held) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut: // sent to the action, not to a widget
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            FHeld &= ~static_cast<QMouseEvent*>(event)->button();
            return receiver->isWidgetType();
        case QEvent::MouseButtonRelease:
            return receiver->isWidgetType() && !FHeld.testFlag(static_cast<QMouseEvent*>(event)->button());
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
            return receiver->isWidgetType();
        default:
            return false;
        }
    }

private:
    Qt::MouseButtons FHeld; // pressed before the wait began
};

int waitDepth = 0;
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

void TApplication::HandleCurrentException()
{
    try {
        throw;
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    } catch (const std::exception& e) {
        ShowMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"));
    }
}

void TApplication::ShowMessage(const QString& text)
{
    // Over the client's window, like every other message, not somewhere on the screen behind it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, messageParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->open();
    lastBox = box;
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) Q_EMIT app->MessageShown(text);
}

QPointer<QMessageBox> TApplication::LastMessageBox()
{
    return lastBox;
}

void Guarded(const std::function<void()>& proc)
{
    try {
        proc();
    } catch (...) {
        TApplication::HandleCurrentException();
    }
}

void ShowMessage(const QString& text)
{
    TApplication::ShowMessage(text);
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitInEventLoop(QEventLoop& loop)
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || !IsMainThread() || waitDepth > 0) {
        // Off the main thread no input arrives; inside another wait, that one holds it.
        loop.exec();
        return;
    }
    struct Scope
    {
        QGuiApplication* gui;
        TInputHold hold{QGuiApplication::mouseButtons()};
        QTimer cursor;
        bool busy = false;
        explicit Scope(QGuiApplication* app) : gui(app)
        {
            gui->installEventFilter(&hold);
            cursor.setSingleShot(true);
            QObject::connect(&cursor, &QTimer::timeout, &hold, [this] {
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                busy = true;
            });
            cursor.start(BusyCursorDelayMs);
            ++waitDepth;
        }
        ~Scope()
        {
            --waitDepth;
            if (busy) QGuiApplication::restoreOverrideCursor();
            gui->removeEventFilter(&hold);
        }
    } scope(gui);
    loop.exec();
}

TRepaintPacer::TRepaintPacer(QWidget* panel) : FPanel(panel)
{
    FLast.start();
    if (FPanel && FPanel->updatesEnabled()) {
        FPanel->setUpdatesEnabled(false);
        FHeld = true;
    }
}

TRepaintPacer::~TRepaintPacer()
{
    release();
}

void TRepaintPacer::release()
{
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(true); // which asks for a repaint of its own
    FHeld = false;
}

void TRepaintPacer::Repaint(bool last)
{
    if (last) {
        release();
        if (FPanel) FPanel->update();
        return;
    }
    if (FLast.elapsed() < IntervalMs) return;
    FLast.restart();
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(true);
    if (FPanel) FPanel->repaint();
    ProcessMessages();
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(false);
}
