#pragma once
// An image control. Its bounds are kept in single-precision floats, as pinch zoom works them out,
// and the widget takes them rounded; a bound driven to zero or below shows nothing. A bitmap set
// with SetBitmap is drawn fitted into the bounds, keeping its proportions; without one the control
// shows what a label would (a pixmap set on it, or text).
#include <QImage>
#include <QLabel>
#include <QPointF>

class TImage : public QLabel
{
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    QImage Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage& bitmap);

    QPointF Position() const;
    float Width() const;
    float Height() const;
    void SetBounds(float x, float y, float width, float height);
    void SetSize(float width, float height) { SetBounds(FX, FY, width, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect roundedBounds() const;
    void adoptGeometry() const;

    QImage FBitmap;
    // The widget's geometry unless that is just these rounded (a layout or the parent moved it).
    mutable float FX = 0;
    mutable float FY = 0;
    mutable float FWidth = 0;
    mutable float FHeight = 0;
};
