#include "Frames.GoogleMaps.h"

namespace {
// The company site the map opens on before anything is placed.
const TMapCoordinate CompanySite{43.4516, -80.4925};
} // namespace

TGoogleMapsFrame::TGoogleMapsFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
    btnNavigate->setIcon(QIcon(QStringLiteral(":/images/16-marker.svg")));
    TMSFNCGoogleMaps1->SetDefaultCenter(CompanySite);
    // Three markers from the start, addressed by index: the user's base, the job site, the device.
    for (int i = 0; i < 3; ++i) {
        TMapMarker marker;
        marker.Latitude = CompanySite.Latitude;
        marker.Longitude = CompanySite.Longitude;
        marker.Visible = i != 2;
        TMSFNCGoogleMaps1->AddMarker(marker);
    }
}
