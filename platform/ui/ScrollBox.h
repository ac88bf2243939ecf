#pragma once
// The vertical scroll box of the old platform: one content control, aligned to the box (Client) or
// keeping its own height at the box's width (Horizontal), a viewport position that can be set, and
// a callback that may widen the content bounds beyond the content, so the viewport can move past it.
//
// In a layout file it stands where a scroll area would (setWidget, setWidgetResizable).
#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <functional>

enum class TAlignLayout { Client, Horizontal };

class TVertScrollBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TVertScrollBox(QWidget* parent = nullptr);

    void setWidget(QWidget* content);
    QWidget* widget() const { return FContent; }
    // The content's alignment decides its size; kept so that a layout file's property applies.
    void setWidgetResizable(bool) {}

    TAlignLayout ContentAlign() const { return FAlign; }
    void SetContentAlign(TAlignLayout align) { FAlign = align; }

    QPointF ViewportPosition() const;
    // Kept inside the content bounds.
    void SetViewportPosition(const QPointF& position);
    // Sizes the content by its alignment, asks OnCalcContentBounds, and sets the scroll range.
    void RealignContent();
    QRectF ContentBounds() const { return FBounds; }

    std::function<void(QObject* Sender, QRectF& ContentBounds)> OnCalcContentBounds;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void placeContent();

    QPointer<QWidget> FContent;
    TAlignLayout FAlign = TAlignLayout::Client;
    QRectF FBounds;
};
