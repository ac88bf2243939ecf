/*
 * Paints text wider than the contents less margins at a smaller point size, stepping down one
 * point at a time, and elides what still does not fit.
 */
#include "ui/FitLabel.h"

#include <QPainter>
#include <QStyle>

void TFitLabel::paintEvent(QPaintEvent* event)
{
    QFont f = font();
    const int available = contentsRect().width() - 2 * margin();
    // Pixel-sized fonts report a negative point size and paint unchanged.
    if (f.pointSizeF() <= 0 || QFontMetrics(f).horizontalAdvance(text()) <= available) {
        QLabel::paintEvent(event);
        return;
    }
    while (f.pointSizeF() > MinimumPointSize && QFontMetrics(f).horizontalAdvance(text()) > available)
        f.setPointSizeF(f.pointSizeF() - 1);
    QPainter p(this);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Still too long at the smallest size: the end gives way, the start stays readable.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, available);
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}
