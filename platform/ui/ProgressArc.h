#pragma once
// A turning arc inside a circle: the busy indicator.
#include <QWidget>

class QVariantAnimation;

class TProgressArc : public QWidget
{
    Q_OBJECT
public:
    explicit TProgressArc(QWidget* parent = nullptr);
    void SetAnimating(bool on);
    bool Animating() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation* FAnimation;
    qreal FAngle = 0;
};
