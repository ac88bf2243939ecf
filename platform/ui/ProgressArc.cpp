/*
 * Draws two thin rings and a thick quarter arc. A looping animation sweeps the arc's angle from 0
 * to 360 once a second, and each step stores the angle and repaints.
 */
#include "ui/ProgressArc.h"

#include <QPainter>
#include <QVariantAnimation>

TProgressArc::TProgressArc(QWidget* parent) : QWidget(parent), FAnimation(new QVariantAnimation(this))
{
    FAnimation->setStartValue(0.0);
    FAnimation->setEndValue(360.0);
    FAnimation->setDuration(1000);
    // -1 repeats until SetAnimating(false) stops it.
    FAnimation->setLoopCount(-1);
    connect(FAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        FAngle = v.toReal();
        update();
    });
}

void TProgressArc::SetAnimating(bool on)
{
    if (on)
        FAnimation->start();
    else
        FAnimation->stop();
}

bool TProgressArc::Animating() const
{
    // True only between start and stop.
    return FAnimation->state() == QAbstractAnimation::Running;
}

void TProgressArc::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour(0x00, 0xA5, 0x7D);
    // The 3-pixel inset keeps the 5-pixel round-capped pen inside the widget; the inner ring sits
    // 5 further in.
    const QRectF outer = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(colour, 1));
    p.drawEllipse(outer);
    p.drawEllipse(outer.adjusted(5, 5, -5, -5));
    // Qt angles are in sixteenths of a degree, counter-clockwise. At FAngle 0 the arc starts at 90
    // degrees (the top) and spans -90, ending at the right; at FAngle 90 it starts at the right.
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    // A quarter arc turning clockwise.
    p.drawArc(outer, int((90 - FAngle) * 16), -90 * 16);
}
