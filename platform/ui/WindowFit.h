#pragma once
// Holds a window at least as wide as one of its widgets needs while that widget is shown: a layout
// made for a larger screen overlaps when it is squeezed below its minimum.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class TWindowFit
{
public:
    // The content has just been shown: its window becomes at least as wide as the content's minimum
    // (as far as the screen allows), grown and moved back onto the screen if it was narrower.
    void Widen(QWidget* content);
    // The content has just been hidden: the window gets its own minimum back and, unless the user has
    // sized or moved it since, the size and place it had before it was grown.
    void Restore();

private:
    QPointer<QWidget> FHost;
    // The window's own minimum width, kept while it is held at the content's minimum.
    std::optional<int> FMinimumWidth;
    // Where the window was before it was grown, and what growing made of it.
    struct Widened
    {
        QRect before;
        QRect widened;
    };
    std::optional<Widened> FWidened;
};
