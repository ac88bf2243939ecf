/*
 * Widen raises the window's minimum width to what the content needs, capped at the screen's width
 * less the frame. It then pulls the window left if it now overhangs, and remembers the original
 * minimum and geometry. Restore puts the minimum back, and resets size and place only where they
 * still match what Widen left.
 */
#include "ui/WindowFit.h"

#include <QScreen>

void TWindowFit::Widen(QWidget* content)
{
    QWidget* host = content->window();
    // A content that is its own window has nothing to widen.
    if (host == content) return;
    FHost = host;
    // The content's hint plus what the window holds beside it: a hint of 600 in a 700-wide content
    // inside an 800-wide window needs 700.
    int needed = content->minimumSizeHint().width() + qMax(0, host->width() - content->width());
    const QScreen* screen = host->screen();
    if (screen) {
        const int decoration = host->frameGeometry().width() - host->width();
        needed = qMin(needed, screen->availableGeometry().width() - decoration);
    }
    // Only the first Widen since the last Restore keeps the window's own minimum.
    if (!FMinimumWidth) FMinimumWidth = host->minimumWidth();
    if (needed <= host->minimumWidth()) return;
    const QRect before(host->pos(), host->size());
    host->setMinimumWidth(needed); // resizes a narrower window
    QPoint at = host->pos();
    if (screen) {
        const int overhang = host->frameGeometry().right() - screen->availableGeometry().right();
        if (overhang > 0) {
            at = QPoint(qMax(screen->availableGeometry().left(), host->x() - overhang), host->y());
            host->move(at);
        }
    }
    // Kept only the first time, and only when the window really grew.
    if (!FWidened && needed > before.width())
        FWidened = Widened{before, QRect(at, QSize(needed, before.height()))};
}

void TWindowFit::Restore()
{
    QWidget* host = FHost;
    if (!host || !FMinimumWidth) return;
    host->setMinimumWidth(*FMinimumWidth);
    FMinimumWidth.reset();
    if (FWidened) {
        // A window the user has resized or moved since no longer matches, and keeps its size or
        // place.
        if (host->width() == FWidened->widened.width()) host->resize(FWidened->before.size());
        if (host->pos() == FWidened->widened.topLeft()) host->move(FWidened->before.topLeft());
        FWidened.reset();
    }
}
