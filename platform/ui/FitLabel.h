#pragma once
// A one-line label that shrinks its font, down to a floor, so that a long text still shows whole.
#include <QLabel>

class TFitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TFitLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    int MinimumPointSize = 11;

protected:
    void paintEvent(QPaintEvent* event) override;
};
