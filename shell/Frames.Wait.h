#pragma once
#include "ui_Frames.Wait.h"

#include <QFrame>
#include <functional>

// The overlay that shows every message, confirmation, progress notice and the severity choice.
class TWaitFrame : public QFrame, public Ui::TWaitFrame
{
    Q_OBJECT
public:
    explicit TWaitFrame(QWidget* parent = nullptr);

    QString MessageText() const { return GetMessageText(); }
    void SetMessageText(const QString& value);
    std::function<void()> OnClick() const { return FOnClick; }
    void SetOnClick(std::function<void()> value) { FOnClick = std::move(value); }
    int ButtonPressed() const { return FButtonPressed; }
    void SetButtonPressed(int value) { FButtonPressed = value; }
    bool Severity() const { return FSeverity; }
    void SetSeverity(bool value);

    // With ASync the text changes through main-thread synchronisation, so workers may call it.
    void UpdateMessageText(const QString& AText, bool ASync);
    void btnOKClick(QObject* Sender);

private:
    QString GetMessageText() const;

    std::function<void()> FOnClick;
    int FButtonPressed = 0;
    bool FSeverity = false;
};
