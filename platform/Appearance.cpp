/*
 * Compares the palette's window and window-text lightness; a darker window means dark mode.
 */
#include "Appearance.h"

#include <QGuiApplication>
#include <QPalette>

bool IsDarkMode()
{
    const QPalette p = QGuiApplication::palette();
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}
