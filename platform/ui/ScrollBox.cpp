/*
 * Moves one content widget inside the viewport by hand. RealignContent sizes the content by its
 * alignment, takes the bounds (which the callback may widen) and sets the ranges of the hidden
 * scroll bars from them. The scroll bars hold the position, and placeContent moves the content to
 * the negative of their values. Resizing realigns, and every scroll bar change places the content
 * again.
 */
#include "ui/ScrollBox.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QtMath>

TVertScrollBox::TVertScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The bars would take width from the content while it is lifted; the position is set by code
    // (and the wheel), as on the phone.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TVertScrollBox::setWidget(QWidget* content)
{
    FContent = content;
    if (!content) return;
    // As a child of the viewport, the moved content is clipped to it.
    content->setParent(viewport());
    content->show();
    RealignContent();
}

QPointF TVertScrollBox::ViewportPosition() const
{
    return {qreal(horizontalScrollBar()->value()), qreal(verticalScrollBar()->value())};
}

void TVertScrollBox::SetViewportPosition(const QPointF& position)
{
    // Scroll bars clamp a value to their range, which keeps the position inside the bounds.
    horizontalScrollBar()->setValue(qRound(position.x()));
    verticalScrollBar()->setValue(qRound(position.y()));
    // Called directly because an unchanged value does not call scrollContentsBy.
    placeContent();
}

void TVertScrollBox::RealignContent()
{
    const QSize view = viewport()->size();
    QSize size = view;
    // Client takes the viewport's size; Horizontal keeps the content's height at the viewport's
    // width.
    if (FContent && FAlign == TAlignLayout::Horizontal) size.setHeight(FContent->height());
    if (FContent) FContent->resize(size);
    FBounds = QRectF(QPointF(0, 0), QSizeF(size));
    if (OnCalcContentBounds) OnCalcContentBounds(this, FBounds);
    // With a 400-high view and bounds reaching 1000.5, the vertical range is 0 to 601; unwidened
    // Client bounds give 0 to 0.
    horizontalScrollBar()->setRange(0, qMax(0, qCeil(FBounds.right() - view.width())));
    verticalScrollBar()->setRange(0, qMax(0, qCeil(FBounds.bottom() - view.height())));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    placeContent();
}

void TVertScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    RealignContent();
}

void TVertScrollBox::scrollContentsBy(int, int)
{
    placeContent();
}

void TVertScrollBox::placeContent()
{
    if (FContent) FContent->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}
