/*
 * Routes every button of the overlay to one click handler, which records the pressed button's Tag
 * and runs the caller's callback. The severity flag swaps the severity buttons' panel with the
 * confirmation panel. UpdateMessageText lets worker threads change the message through main-thread
 * synchronisation.
 */
#include "Frames.Wait.h"

#include "Application.h"
#include "Threading.h"

#include <QPushButton>

TWaitFrame::TWaitFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
    // All six buttons share btnOKClick, which tells them apart only by each button's Tag property,
    // so each button needs its own Tag.
    for (QPushButton* b : {btnYes, btnOK, btnNo, btnSeverityHigh, btnSeverityMed, btnSeverityLow})
        connectGuarded(b, &QPushButton::clicked, this, [this, b] { btnOKClick(b); });
}

QString TWaitFrame::GetMessageText() const
{
    return MessageLabel->text();
}

void TWaitFrame::SetMessageText(const QString& value)
{
    MessageLabel->setText(value);
}

void TWaitFrame::SetSeverity(bool value)
{
    FSeverity = value;
    PnlSeverity->setVisible(value);
    PnlConfirm->setVisible(!value);
}

void TWaitFrame::UpdateMessageText(const QString& AText, bool ASync)
{
    if (ASync)
        Synchronize([this, AText] { SetMessageText(AText); });
    else
        SetMessageText(AText);
}

void TWaitFrame::btnOKClick(QObject* Sender)
{
    if (!FOnClick) return;
    FButtonPressed = Sender->property("Tag").toInt();
    // A copy: the handler may raise the next dialog, which replaces FOnClick while it runs.
    const auto handler = FOnClick;
    handler();
}
