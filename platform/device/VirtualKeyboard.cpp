#include "device/VirtualKeyboard.h"

#include <QGuiApplication>
#include <QInputMethod>

void HideVirtualKeyboard()
{
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->hide();
}
