#pragma once
#include "ui_Frames.Progress.h"

#include <QFrame>

// A busy indicator over the form. Nothing shows it; it is kept for the screens that may.
class TProgressFrame : public QFrame, public Ui::TProgressFrame
{
    Q_OBJECT
public:
    explicit TProgressFrame(QWidget* parent = nullptr);
    void ShowActivity();
    void HideActivity();
};
