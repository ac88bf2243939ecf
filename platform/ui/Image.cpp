/*
 * Keeps float bounds beside the widget's integer geometry: SetBounds stores them and applies their
 * rounding, and each getter first calls adoptGeometry, which takes the widget's geometry instead
 * only when something else moved or resized it.
 */
#include "ui/Image.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QLabel(parent) {}

void TImage::SetBitmap(const QImage& bitmap)
{
    FBitmap = bitmap;
    update();
}

QRect TImage::roundedBounds() const
{
    // Negative sizes become zero, e.g. width -2.6 gives 0.
    return QRect(qRound(FX), qRound(FY), qMax(0, qRound(FWidth)), qMax(0, qRound(FHeight)));
}

void TImage::SetBounds(float x, float y, float width, float height)
{
    FX = x;
    FY = y;
    FWidth = width;
    FHeight = height;
    setGeometry(roundedBounds());
}

void TImage::adoptGeometry() const
{
    if (geometry() == roundedBounds()) return;
    FX = float(x());
    FY = float(y());
    FWidth = float(width());
    FHeight = float(height());
}

QPointF TImage::Position() const
{
    adoptGeometry();
    return {FX, FY};
}

float TImage::Width() const
{
    adoptGeometry();
    return FWidth;
}

float TImage::Height() const
{
    adoptGeometry();
    return FHeight;
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (FBitmap.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200x100 bitmap in a 100x100 control fits as 100x50 and is drawn 25 pixels down.
    const QSize fitted = FBitmap.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, FBitmap);
}
