/*
 * Shows the frame and starts its progress circle's animation, or stops the animation and hides the
 * frame.
 */
#include "Frames.Progress.h"

TProgressFrame::TProgressFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
}

void TProgressFrame::ShowActivity()
{
    setVisible(true);
    ProgressCircle->SetAnimating(true);
}

void TProgressFrame::HideActivity()
{
    ProgressCircle->SetAnimating(false);
    setVisible(false);
}
