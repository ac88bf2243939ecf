/*
 * Wraps Qt's input method: hiding the keyboard, an auto-show mode that, when set to Always, shows
 * it on focus changes, and an object that turns input-method changes into shown and hidden
 * signals.
 */
#include "device/VirtualKeyboard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {
TVKAutoShowMode autoShowMode = TVKAutoShowMode::DefinedBySystem;
// One connection at a time: each SetVKAutoShowMode call first disconnects the previous one.
QMetaObject::Connection autoShow;

// The input method gives the rectangle in the focus window's coordinates.
QRect keyboardOnScreen()
{
    const QRectF r = QGuiApplication::inputMethod()->keyboardRectangle();
    QWindow* window = QGuiApplication::focusWindow();
    // An empty rectangle, or one with no focus window to map from, is returned unmapped.
    if (r.isEmpty() || !window) return r.toRect();
    return QRect(window->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}
} // namespace

void HideVirtualKeyboard()
{
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->hide();
}

TVKAutoShowMode VKAutoShowMode()
{
    return autoShowMode;
}

void SetVKAutoShowMode(TVKAutoShowMode mode)
{
    autoShowMode = mode;
    QObject::disconnect(autoShow);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (mode != TVKAutoShowMode::Always || !app) return;
    autoShow = QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
        // Only widgets that take input-method text bring the keyboard up.
        if (now && now->testAttribute(Qt::WA_InputMethodEnabled)) QGuiApplication::inputMethod()->show();
    });
}

TVirtualKeyboardEvents::TVirtualKeyboardEvents(QObject* owner) : QObject(owner)
{
    QInputMethod* im = QGuiApplication::inputMethod();
    FVisible = im->isVisible();
    connect(im, &QInputMethod::visibleChanged, this, &TVirtualKeyboardEvents::changed);
    connect(im, &QInputMethod::keyboardRectangleChanged, this, &TVirtualKeyboardEvents::changed);
}

void TVirtualKeyboardEvents::changed()
{
    const bool visible = QGuiApplication::inputMethod()->isVisible();
    if (visible) {
        FVisible = true;
        Q_EMIT OnVirtualKeyboardShown(true, keyboardOnScreen());
    } else if (FVisible) {
        FVisible = false;
        Q_EMIT OnVirtualKeyboardHidden(false, keyboardOnScreen());
    }
}
