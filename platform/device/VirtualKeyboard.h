#pragma once
// The on-screen keyboard, where the platform has one. A desktop never shows one: its events then
// never come, and the code that answers them is driven by tests.
#include <QObject>
#include <QRect>

void HideVirtualKeyboard();

// When the keyboard comes up by itself: Always shows it for every control that takes text input as
// it gets the focus.
enum class TVKAutoShowMode { DefinedBySystem, Never, Always };
TVKAutoShowMode VKAutoShowMode();
void SetVKAutoShowMode(TVKAutoShowMode mode);

// The keyboard's shown and hidden events from the input method, with its rectangle in screen
// coordinates (empty where the platform does not tell it). Shown comes again when the rectangle
// changes while the keyboard is up.
class TVirtualKeyboardEvents : public QObject
{
    Q_OBJECT
public:
    explicit TVirtualKeyboardEvents(QObject* owner = nullptr);

Q_SIGNALS:
    void OnVirtualKeyboardShown(bool KeyboardVisible, const QRect& Bounds);
    void OnVirtualKeyboardHidden(bool KeyboardVisible, const QRect& Bounds);

private:
    void changed();
    bool FVisible = false;
};
