/*
 * Runs the map screen. The constructor routes the map control's downloads through a disk cache,
 * places three markers at the default site, and sends button clicks and directions answers to the
 * handlers below. LoadSettings must run after construction, because it rewrites those three
 * markers by index and sets the tile, icon and service addresses. The navigate button swaps the
 * map for a web frame, made on first use, that shows NavigationURL. The back button's Tag records
 * that swap, so back closes the web page before it leaves the screen.
 */
#include "Frames.GoogleMaps.h"

#include "Application.h"
#include "BrindleClient.h"
#include "Frames.WebBrowser.h"
#include "Paths.h"
#include "data/IniFiles.h"
#include "net/Directions.h"
#include "net/WebResourceCache.h"
#include "ui/MapControl.h"

#include <QDir>
#include <QUrl>

namespace {
// The company site the map opens on when the settings name none.
const TMapCoordinate CompanySite{43.4516, -80.4925};
const QColor FirstRouteColour(0xFF00008Bu); // opaque dark blue
const QColor OtherRouteColour(0xFFB8860Bu); // opaque dark golden rod

double readNumber(const TIniFile& ini, const QString& section, const QString& ident, double def)
{
    bool ok = false;
    const double v = ini.ReadString(section, ident, QString()).trimmed().toDouble(&ok);
    return ok ? v : def;
}
} // namespace

TGoogleMapsFrame::TGoogleMapsFrame(QWidget* parent)
    : QFrame(parent), TMSFNCDirections1(new TDirections(this)), FrameStand1(new TFrameStand(this)),
      MapResources(new TWebResourceCache(QDir(GetCachePath()).filePath(QStringLiteral("map")), this)),
      DirectionsPageURL(QStringLiteral("https://www.google.com/maps/dir/?api=1"))
{
    // Must run first, because it creates every widget used below, such as btnNavigate and
    // TMSFNCGoogleMaps1.
    setupUi(this);
    TMSFNCDirections1->setObjectName(QStringLiteral("TMSFNCDirections1"));
    FrameStand1->setObjectName(QStringLiteral("FrameStand1"));
    btnNavigate->setIcon(QIcon(QStringLiteral(":/images/16-marker.svg")));
    TMapControl* map = TMSFNCGoogleMaps1;
    // Every tile and icon download of the map goes through MapResources; the lambda copies the
    // cache pointer, not this.
    map->SetFetchProc(
        [cache = MapResources](const QString& url, const TMapDecode& decode, const TMapFetchDone& done) {
            return cache->Fetch(url, decode, done);
        });
    map->SetDefaultCenter(CompanySite);
    // Three markers from the start, addressed by index: the user's base, the job site, the device.
    for (int i = 0; i < 3; ++i) {
        TMapMarker marker;
        marker.Latitude = CompanySite.Latitude;
        marker.Longitude = CompanySite.Longitude;
        // Marker 2, the device, starts hidden; the other two show at the default site until
        // LoadSettings moves them.
        marker.Visible = i != 2;
        map->AddMarker(marker);
    }
    connectGuarded(
        TMSFNCDirections1, &TDirections::OnGetDirections, this,
        [this](QObject* sender, const TDirectionsRequest& request, const TDirectionsRequestResult& result) {
            TMSFNCDirections1GetDirections(sender, request, result);
        });
    connectGuarded(btnGoogleMapPrev, &QToolButton::clicked, this,
                   [this] { btnGoogleMapPrevClick(btnGoogleMapPrev); });
    connectGuarded(btnTraffic, &QToolButton::clicked, this, [this] { btnTrafficClick(btnTraffic); });
    connectGuarded(btnNavigate, &QToolButton::clicked, this, [this] { btnNavigateClick(btnNavigate); });
}

void TGoogleMapsFrame::LoadSettings(const TIniFile& ini)
{
    const QString maps = QStringLiteral("Maps");
    TMapControl* map = TMSFNCGoogleMaps1;
    map->SetTileURL(ini.ReadString(maps, QStringLiteral("TileURL"), QString()));
    map->SetTrafficTileURL(ini.ReadString(maps, QStringLiteral("TrafficTileURL"), QString()));
    const TMapCoordinate site{
        readNumber(ini, maps, QStringLiteral("DefaultLatitude"), CompanySite.Latitude),
        readNumber(ini, maps, QStringLiteral("DefaultLongitude"), CompanySite.Longitude)};
    map->SetDefaultCenter(site);
    FirstCompanyIconURL = ini.ReadString(maps, QStringLiteral("CorrowIconURL"), QString());
    SecondCompanyIconURL = ini.ReadString(maps, QStringLiteral("PalmoraIconURL"), QString());
    const QString icons[] = {FirstCompanyIconURL,
                             ini.ReadString(maps, QStringLiteral("SiteIconURL"), QString()),
                             ini.ReadString(maps, QStringLiteral("LocationIconURL"), QString())};
    // Marker(i) relies on the three markers the constructor added; each one is moved to the
    // configured site as well as given its icon.
    for (int i = 0; i < 3; ++i) {
        TMapMarker& marker = map->Marker(i);
        marker.Latitude = site.Latitude;
        marker.Longitude = site.Longitude;
        marker.IconURL = icons[i];
    }
    // Both addresses use their current value as the default, so a missing key leaves the
    // constructor's directions page or the control's service address in place.
    DirectionsPageURL = ini.ReadString(maps, QStringLiteral("DirectionsURL"), DirectionsPageURL);
    TMSFNCDirections1->SetServiceURL(
        ini.ReadString(maps, QStringLiteral("ServiceURL"), TMSFNCDirections1->ServiceURL()));
}

QString TGoogleMapsFrame::NavigationURL() const
{
    // Each value fully encoded; numbers always with "." whatever the region writes.
    const auto place = [](const TMapCoordinate& c) {
        // Percent-encoding turns the comma between the two numbers into %2C, so "lat,lng" travels
        // as one query value.
        return QString::fromLatin1(QUrl::toPercentEncoding(CoordinateText(c.Latitude) + QLatin1Char(',') +
                                                           CoordinateText(c.Longitude)));
    };
    QString url = DirectionsPageURL;
    // Each item is added with a leading "&", so a base with no query becomes "page?&origin=...".
    // The default base gives "...?api=1&origin=...&destination=...&dir_action=navigate".
    if (!url.contains(QLatin1Char('?'))) url += QLatin1Char('?');
    return url + QStringLiteral("&origin=") + place(frmBrindleClient->OriginRec()) +
           QStringLiteral("&destination=") + place(frmBrindleClient->DestinationRec()) +
           QStringLiteral("&dir_action=navigate");
}

void TGoogleMapsFrame::btnGoogleMapPrevClick(QObject*)
{
    // Tag 1 means the navigation page is showing; back then runs the web frame's OnClose, which is
    // closeWebBrowser, instead of leaving the map screen.
    if (btnGoogleMapPrev->property("Tag").toInt() != 0) {
        if (FWebBrowserFrame && FWebBrowserFrame->Frame()->OnClose()) FWebBrowserFrame->Frame()->OnClose()();
        return;
    }
    frmBrindleClient->GoogleMapsPrevAction->trigger();
}

void TGoogleMapsFrame::btnTrafficClick(QObject*)
{
    frmBrindleClient->btnTrafficAction->trigger();
}

void TGoogleMapsFrame::SpeedButton2Click(QObject*)
{
    frmBrindleClient->btnTrafficAction->trigger();
}

void TGoogleMapsFrame::btnNavigateClick(QObject*)
{
    // Built before any widget changes, from the main form's origin and destination at the moment
    // of the click.
    const QString url = NavigationURL();
    // The web frame is made once inside Layout1 and reused by later clicks.
    if (!FWebBrowserFrame) FWebBrowserFrame = FrameStand1->New<TWebBrowserFrame>(Layout1);
    TWebBrowserFrame* web = FWebBrowserFrame->Frame();
    web->SetOnClose([this] { closeWebBrowser(); });
    // Marks the page as open for btnGoogleMapPrevClick; closeWebBrowser sets it back to 0.
    btnGoogleMapPrev->setProperty("Tag", 1);
    TMSFNCGoogleMaps1->setVisible(false);
    btnNavigate->setVisible(false);
    btnTraffic->setVisible(false);
    web->wbReports->setVisible(false);
    web->SetURL(url);
    web->wbReportsClick(web->wbReports);
    FWebBrowserFrame->Show();
}

void TGoogleMapsFrame::closeWebBrowser()
{
    FWebBrowserFrame->Frame()->wbReports->setVisible(false);
    // Navigation is offered again only when the main form has a destination.
    btnNavigate->setVisible(frmBrindleClient->DestinationRec().IsSet());
    btnTraffic->setVisible(true);
    btnGoogleMapPrev->setProperty("Tag", 0);
    FWebBrowserFrame->Hide(0);
    TMSFNCGoogleMaps1->setVisible(true);
}

void TGoogleMapsFrame::TMSFNCDirections1GetDirections(QObject*, const TDirectionsRequest& ARequest,
                                                      const TDirectionsRequestResult&)
{
    // A late answer for a job that is gone, or for another trip, is not this map's route.
    if (ARequest.Items.isEmpty() || !frmBrindleClient->IsCurrentRoute(ARequest)) return;
    TMapControl* map = TMSFNCGoogleMaps1;
    // BeginUpdate and EndUpdate bracket the additions so the map takes all the lines of one answer
    // as a single change.
    map->BeginUpdate();
    for (int i = 0; i < ARequest.Items.size(); ++i) {
        TMapPolyline line;
        line.Coordinates = ARequest.Items.at(i).Coordinates;
        line.Closed = false;
        // The first item of the answer is drawn dark blue and every later one dark golden rod, all
        // 4 wide and open.
        line.StrokeColor = i == 0 ? FirstRouteColour : OtherRouteColour;
        line.StrokeWidth = 4;
        // Each line carries its request item, so code that reads a line back can tell which item
        // it came from.
        line.DataObject = QVariant::fromValue(ARequest.Items.at(i));
        map->AddPolyline(line);
    }
    map->EndUpdate();
}
