#pragma once
#include "ui_Frames.GoogleMaps.h"

#include "ui/FrameStand.h"

#include <QFrame>

class TDirections;
class TIniFile;
class TWebBrowserFrame;
class TWebResourceCache;
struct TDirectionsRequest;
struct TDirectionsRequestResult;

// The map screen: the user's base, the job site and the route between them, the distance line, the
// traffic layer and the hand-off to the map service's own navigation page.
class TGoogleMapsFrame : public QFrame, public Ui::TGoogleMapsFrame
{
    Q_OBJECT
public:
    explicit TGoogleMapsFrame(QWidget* parent = nullptr);

    TDirections* TMSFNCDirections1;
    TFrameStand* FrameStand1;
    TWebResourceCache* MapResources; // tiles and marker icons, kept on disk

    // Deployment settings of the "Maps" section of Config.ini.
    QString FirstCompanyIconURL;
    QString SecondCompanyIconURL;
    QString DirectionsPageURL; // the map service's directions page, with its first query item
    void LoadSettings(const TIniFile& ini);

    TFrameInfo<TWebBrowserFrame>* WebBrowserFrame() const { return FWebBrowserFrame; }
    // The directions page for the main form's current origin and destination.
    QString NavigationURL() const;

    void btnGoogleMapPrevClick(QObject* Sender);
    void btnTrafficClick(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void btnNavigateClick(QObject* Sender);
    void TMSFNCDirections1GetDirections(QObject* Sender, const TDirectionsRequest& ARequest,
                                        const TDirectionsRequestResult& ARequestResult);

private:
    void closeWebBrowser();

    TFrameInfo<TWebBrowserFrame>* FWebBrowserFrame = nullptr;
};
