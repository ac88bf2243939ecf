#include "ui/ImageList.h"

#include <QEvent>

bool TSpeedButton::event(QEvent* event)
{
    const bool handled = QToolButton::event(event);
    // A default action's tooltip arrives as a tooltip change; the style is settled by the polish.
    if (event->type() == QEvent::ToolTipChange || event->type() == QEvent::Polish) nameAfterToolTip();
    return handled;
}

void TSpeedButton::nameAfterToolTip()
{
    const bool showsText =
        !text().isEmpty() && (toolButtonStyle() != Qt::ToolButtonIconOnly || icon().isNull());
    const QString name = showsText ? QString() : toolTip();
    if (!accessibleName().isEmpty() && accessibleName() != FToolTipName) return;
    FToolTipName = name;
    setAccessibleName(name);
}
