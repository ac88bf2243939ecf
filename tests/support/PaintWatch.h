/*
 * Filters the widget's events, calling the callback on each Paint one; returning false lets the
 * paint go on as usual.
 */
#pragma once
// Calls back on every paint of the watched widget.
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget* widget, std::function<void()> onPaint) : FOnPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) FOnPaint();
        return false;
    }

private:
    std::function<void()> FOnPaint;
};
