#pragma once
#include "ui_Frames.GoogleMaps.h"

#include <QFrame>

// The map screen: the job site, the user's base and the route between them.
class TGoogleMapsFrame : public QFrame, public Ui::TGoogleMapsFrame
{
    Q_OBJECT
public:
    explicit TGoogleMapsFrame(QWidget* parent = nullptr);
};
