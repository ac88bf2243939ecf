/*
 * Main form of the field client: it builds its helpers and icon list, reads connection, database
 * and user settings from the ini file at creation, and on its first show probes the host to open
 * either the sign-in or the configuration frame. Frames for maps, configuration, sign-in, capture,
 * inspection, door shop and dialogs are made lazily through FrameStand1 and then reused. After
 * sign-in the security row fills Global and the form's own fields, device details are posted back,
 * and the capture frame opens. Every dialog goes through one wait frame whose click hands the
 * answer to SetMsgResult, which runs the dialog's own answer or the handler registered for its
 * message type. The virtual keyboard, focus changes and the scroll box work together to lift a
 * focused control above the keyboard.
 */
#include "BrindleClient.h"

#include "AppVersion.h"
#include "Appearance.h"
#include "Application.h"
#include "CaptureClientdm.h"
#include "CompanyWebService.h"
#include "DoorShopClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Config.h"
#include "Frames.DoorShop.h"
#include "Frames.GoogleMaps.h"
#include "Frames.Inspections.h"
#include "Frames.Login.h"
#include "Frames.Progress.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "ImageZoomU.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "Threading.h"
#include "TwilioClient.h"
#include "data/IniFiles.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "device/PhotoActions.h"
#include "device/PhotoLibrary.h"
#include "device/VirtualKeyboard.h"
#include "net/Directions.h"
#include "net/DistanceMatrix.h"
#include "net/Geocoding.h"
#include "net/TcpProbe.h"
#include "ui/DBGrid.h"
#include "ui/DialogService.h"
#include "ui/Image.h"
#include "ui/ListView.h"

#include <QApplication>
#include <QDirIterator>
#include <QShowEvent>
#include <QtConcurrent>
#include <utility>

// The destructor clears this pointer only while it still names the instance being destroyed.
TfrmBrindleClient* frmBrindleClient = nullptr;

namespace {
// Dark mode turns texts white; nothing turns them back.
void TurnTextWhite(std::initializer_list<QWidget*> widgets, std::initializer_list<QPalette::ColorRole> roles)
{
    // Each widget's palette is edited on a copy and set back, because palette() cannot be changed
    // in place.
    for (QWidget* w : widgets) {
        QPalette p = w->palette();
        for (QPalette::ColorRole role : roles)
            p.setColor(role, Qt::white);
        w->setPalette(p);
    }
}
} // namespace

// The order matters: widgets exist after setupUi, actions are wired before FormCreate reads
// settings, and FormShow waits for the first non-spontaneous showEvent.
TfrmBrindleClient::TfrmBrindleClient(QWidget* parent)
    : QWidget(parent), FrameStand1(new TFrameStand(this)), ImageList1(new TImageList(this)),
      OrientationSensor1(new TOrientationSensor(this)), LocationSensor1(new TLocationSensor(this)),
      gmMain(new TGestureManager(this)), VirtualKeyboard(new TVirtualKeyboardEvents(this))
{
    setupUi(this);
    gmMain->setObjectName(QStringLiteral("gmMain"));
    gmMain->SetSensitivity(80);
    // A long tap opens documents and descriptions as a double tap does.
    gmMain->Attach(Layout1,
                   TInteractiveGesture::Zoom | TInteractiveGesture::DoubleTap | TInteractiveGesture::LongTap,
                   [this](QObject* sender, const TGestureEventInfo& info, bool& handled) {
                       Layout1Gesture(sender, info, handled);
                   });
    // Icons come from the resource folder sorted by path, so the image indices used below (1, 2,
    // 3, 9, 14) are positions in that sorted list; adding or renaming a file shifts them.
    QStringList images;
    QDirIterator it(QStringLiteral(":/images"), {QStringLiteral("*.svg")});
    while (it.hasNext())
        images << it.next();
    images.sort();
    for (const QString& path : images)
        ImageList1->Add(path);
    for (TSpeedButton* b : {btnConfig, btnLogo, btnMap})
        b->SetImages(ImageList1);
    btnConfig->SetImageIndex(2);
    btnMap->SetImageIndex(3);
    // Stays disabled until FormShow has picked the sign-in or configuration frame.
    btnConfig->setEnabled(false);
    MultiView1->SetMasterButton(btnConfig);
    MultiView1->setVisible(false);
    TakePhotoFromCameraAction1 = new TTakePhotoFromCameraAction(this);
    TakePhotoFromCameraAction1->setObjectName(QStringLiteral("TakePhotoFromCameraAction1"));
    FObr1 = new TFObr(this);
    FObr1->setObjectName(QStringLiteral("FObr1"));
    connectActions();
    // Answers to dialogs of type mtLogOut that carry no answer of their own reach LogOutAnswered
    // through SetMsgResult.
    RegisterMsgHandler(mtLogOut, this, [this](int answer) { LogOutAnswered(answer); });
    // Settings are read only after every action and signal is connected.
    FormCreate(this);
}

TfrmBrindleClient::~TfrmBrindleClient()
{
    // The application object outlives the form, so the application-wide focus connection is
    // dropped explicitly.
    disconnect(FFocusWatch);
    if (frmBrindleClient == this) frmBrindleClient = nullptr;
}

void TfrmBrindleClient::connectActions()
{
    // Connects an action's triggered signal to a member handler and passes the action itself as
    // the sender argument.
    const auto on = [this](QAction* action, void (TfrmBrindleClient::*handler)(QObject*)) {
        connectGuarded(action, &QAction::triggered, this,
                       [this, action, handler] { (this->*handler)(action); });
    };
    on(ConfigAction, &TfrmBrindleClient::ConfigActionExecute);
    on(ConfigSaveAction, &TfrmBrindleClient::ConfigSaveActionExecute);
    on(ConfigCancelAction, &TfrmBrindleClient::ConfigCancelActionExecute);
    on(LoginAction, &TfrmBrindleClient::LoginActionExecute);
    on(LogoutAction, &TfrmBrindleClient::LogoutActionExecute);
    on(VersionAction, &TfrmBrindleClient::VersionActionExecute);
    on(BrindleAction, &TfrmBrindleClient::BrindleActionExecute);
    on(SavePhotosToGalleryAction, &TfrmBrindleClient::SavePhotosToGalleryActionExecute);
    on(ShowPictureAction, &TfrmBrindleClient::ShowPictureActionExecute);
    on(CloseImageZoomAction, &TfrmBrindleClient::CloseImageZoomActionExecute);
    connectGuarded(
        VirtualKeyboard, &TVirtualKeyboardEvents::OnVirtualKeyboardShown, this,
        [this](bool visible, const QRect& bounds) { FormVirtualKeyboardShown(this, visible, bounds); });
    connectGuarded(
        VirtualKeyboard, &TVirtualKeyboardEvents::OnVirtualKeyboardHidden, this,
        [this](bool visible, const QRect& bounds) { FormVirtualKeyboardHidden(this, visible, bounds); });
    // focusChanged fires for the whole application; only a change whose old or new widget lies
    // inside this form re-runs the keyboard adjustment.
    FFocusWatch = connectGuarded(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now))) FormFocusChanged(this);
    });
    connectGuarded(lbiSaveToPhone, &QPushButton::clicked, this,
                   [this] { SavePhotosToGalleryActionExecute(lbiSaveToPhone); });
    connectGuarded(MultiView1, &TMultiView::OnStartShowing, this,
                   [this] { MultiView1StartShowing(MultiView1); });
    connectGuarded(lbiConfiguration, &QPushButton::clicked, this,
                   [this] { lbiConfigurationClick(lbiConfiguration); });
    connectGuarded(lbiBrindle, &QPushButton::clicked, this, [this] { BrindleActionExecute(lbiBrindle); });
    on(ManualInputAction, &TfrmBrindleClient::ManualInputActionExecute);
    on(ManualInputTGCAction, &TfrmBrindleClient::ManualInputTGCActionExecute);
    on(LoadFromPhotosAction, &TfrmBrindleClient::LoadFromPhotosActionExecute);
    on(AndroidScanAction, &TfrmBrindleClient::AndroidScanActionExecute);
    connectGuarded(lbiManualInput, &QPushButton::clicked, this,
                   [this] { ManualInputActionExecute(lbiManualInput); });
    connectGuarded(lbiManualInputTGC, &QPushButton::clicked, this,
                   [this] { ManualInputTGCActionExecute(lbiManualInputTGC); });
    connectGuarded(lbiManualPO, &QPushButton::clicked, this, [this] { lbiManualPOClick(lbiManualPO); });
    connectGuarded(lbiLoadFromPhotos, &QPushButton::clicked, this,
                   [this] { LoadFromPhotosActionExecute(lbiLoadFromPhotos); });
    connectGuarded(TakePhotoFromCameraAction1, &TTakePhotoFromCameraAction::OnDidFinishTaking, this,
                   [this](const QImage& image) { TakePhotoFromCameraAction1DidFinishTaking(image); });
    on(GoogleMapsAction, &TfrmBrindleClient::GoogleMapsActionExecute);
    on(GoogleMapsPrevAction, &TfrmBrindleClient::GoogleMapsPrevActionExecute);
    on(btnTrafficAction, &TfrmBrindleClient::btnTrafficActionExecute);
    on(FAInspectionReportAction, &TfrmBrindleClient::FAInspectionReportActionExecute);
    connectGuarded(lbiFAInspection, &QPushButton::clicked, this,
                   [this] { FAInspectionReportActionExecute(lbiFAInspection); });
    connectGuarded(lbiDoorShop, &QPushButton::clicked, this, [this] { lbiDoorShopClick(lbiDoorShop); });
}

void TfrmBrindleClient::FormCreate(QObject*)
{
    // One ini object serves all of FormCreate and is released at its end.
    TIniFile ini(ConfigIniPath());
    GeoCode = new TGeocoding(this);
    GeoCode->setObjectName(QStringLiteral("GeoCode"));
    // The map frame is made hidden here so its keys and settings are in place before its first
    // display.
    if (!FGoogleMapsFrame) {
        FGoogleMapsFrame = FrameStand1->New<TGoogleMapsFrame>(this);
        FGoogleMapsFrame->Frame()->setVisible(false);
    }
    // The map service's key is a deployment setting, not part of any layout.
    const QString maps = QStringLiteral("Maps");
    TMapControl* map = FGoogleMapsFrame->Frame()->TMSFNCGoogleMaps1;
    // The geocoder and the directions service both take the map's key, so an empty or missing
    // ApiKey leaves all three without one.
    map->SetAPIKey(ini.ReadString(maps, QStringLiteral("ApiKey"), QString()));
    GeoCode->SetServiceURL(ini.ReadString(maps, QStringLiteral("ServiceURL"), GeoCode->ServiceURL()));
    GeoCode->SetAPIKey(map->APIKey());
    FGoogleMapsFrame->Frame()->LoadSettings(ini);
    FGoogleMapsFrame->Frame()->TMSFNCDirections1->SetAPIKey(map->APIKey());
    SetVKAutoShowMode(TVKAutoShowMode::Always);
    VertScrollBox2->OnCalcContentBounds = [this](QObject* sender, QRectF& bounds) {
        KeyboardContentBounds(sender, bounds);
    };
    SubscribeToOrientationChanged(this, [this](QObject* sender, const TOrientationChangedMessage& m) {
        DoOrientationChanged(sender, m);
    });
    OrientationSensor1->SetActive(true);

    const QString data = QStringLiteral("Data");
    const QString dbs = QStringLiteral("Databases");
    // Each read falls back to the global's current value, so a missing key keeps whatever Global
    // already held.
    Global::IPAddress = ini.ReadString(data, QStringLiteral("IPAddress"), Global::IPAddress);
    Global::PortNumber = ini.ReadInteger(data, QStringLiteral("PortNumber"), Global::PortNumber);
    Global::Database = ini.ReadString(data, QStringLiteral("Database"), Global::Database);
    // The database names fall back to fixed names when the Databases section lacks them.
    Global::CorrowDB = ini.ReadString(dbs, QStringLiteral("Corrow"), QStringLiteral("CR_CORROW"));
    Global::PalmoraDB = ini.ReadString(dbs, QStringLiteral("Palmora"), QStringLiteral("CR_PALMORA"));
    Global::CorrowTestDB =
        ini.ReadString(dbs, QStringLiteral("CorrowTest"), QStringLiteral("CORROW_RESTORE"));
    Global::PalmoraTestDB = ini.ReadString(dbs, QStringLiteral("PalmoTest"), QStringLiteral("PALMORA_TEST"));
    Global::Testing = ini.ReadBool(data, QStringLiteral("Testing"), false);
    SetFilterParam(ini.ReadInteger(data, QStringLiteral("FilterParam"), 0));
    SetSiteHazardInfo(ini.ReadBool(data, QStringLiteral("SiteHazardInfo"), false));
    SetUsername(ini.ReadString(data, QStringLiteral("Username"), Username()));
    SetPassword(ini.ReadString(data, QStringLiteral("Password"), Password()));
    if (!Password().isEmpty()) {
        // A password left in the file by an older version: used for this start, then moved to the
        // credential store and blanked in the file.
        FPasswordStoreFailed = !StoreSignInPassword(Username(), Password());
        ini.WriteString(data, QStringLiteral("Password"), QString());
    } else if (!Username().isEmpty()) {
        // The password comes from the credential store instead; FPasswordStoreFailed becomes true
        // only when the store is unavailable, and LoginActionExecute reads it.
        SetPassword(StoredSignInPassword(Username(), &FPasswordStoreFailed));
    }
    SetUserLoginID(ini.ReadInteger(data, QStringLiteral("UserLoginID"), UserLoginID()));
    Global::ResourceID = ini.ReadInteger(data, QStringLiteral("ResourceID"), 0);
    // The only place BaseURL is built: a host saved later reaches the backend but not this address.
    Global::BaseURL = QStringLiteral("http://") + Global::IPAddress + QLatin1Char(':') +
                      QString::number(Global::PortNumber);
    SetRefreshRate(0);
    // Writes only when an old password was moved out of the file.
    Guarded([&ini] { ini.Release(); });
}

void TfrmBrindleClient::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events (from the window system) are ignored, and FShown makes FormShow run
    // exactly once.
    if (FShown || event->spontaneous()) return;
    FShown = true;
    FormShow(this);
}

void TfrmBrindleClient::FormShow(QObject*)
{
    MultiView1->setVisible(false);
    // The probe blocks until it answers, so the choice below sees the result of this connection
    // test.
    GetConnection();
    if (HostConnected())
        LoginAction->trigger();
    else
        ConfigAction->trigger();
    SetLatLng();
    UpdateLogoImage();
    // Enabled here, after one of the two frames was triggered.
    btnConfig->setEnabled(true);
}

// The port is cut to its low 16 bits: a stored 70000 becomes 70000 & 0xFFFF = 4464.
bool TfrmBrindleClient::DetectInternet()
{
    // Runs on a worker while the main thread waits, so the settings cannot change meanwhile.
    return TcpConnectProbe(Global::IPAddress, quint16(quint32(Global::PortNumber) & 0xFFFF), 3000, 3000);
}

bool TfrmBrindleClient::DetectInternetAsync()
{
    // The probe runs on the thread pool; AwaitFuture gets a void view of the same future and
    // result() then reads the bool.
    Global::ConnectFuture = QtConcurrent::run([this] { return DetectInternet(); });
    AwaitFuture(QFuture<void>(Global::ConnectFuture));
    return Global::ConnectFuture.result();
}

void TfrmBrindleClient::GetConnection()
{
    SetHostConnected(DetectInternetAsync());
}

void TfrmBrindleClient::UpdateLogoImage()
{
    // Testing takes precedence over the company; the indices are positions in the sorted icon
    // list.
    if (Global::Testing)
        btnLogo->SetImageIndex(14);
    else if (Global::IsCompanyDatabase(Global::TCompany::Palmora))
        btnLogo->SetImageIndex(9);
    else
        btnLogo->SetImageIndex(1);
}

QString TfrmBrindleClient::AboutText() const
{
    // Lines are joined with carriage return and line feed.
    const QString br = QStringLiteral("\r\n");
    return QStringLiteral("Application: ") + QCoreApplication::applicationName() + br +
           QStringLiteral("Owner: Corrow & Palmora Building Supply") + br +
           QStringLiteral("Author: Brindle Field Systems") + br + br + QStringLiteral("Version: ") +
           GetAppVersion();
}

void TfrmBrindleClient::VersionActionExecute(QObject*)
{
    ShowMessage(AboutText());
}

// Before the first sign-in there is no capture frame: no pictures, no job, no asset.
int TfrmBrindleClient::capturePictureCount() const
{
    return FBrindleFrame ? FBrindleFrame->Frame()->lstHistory->count() : 0;
}

// The frame's own state: the label counts as shown while the frame itself is hidden (signed out).
bool TfrmBrindleClient::captureAddressVisible() const
{
    return FBrindleFrame && FBrindleFrame->Frame()->lbAddress->isVisibleTo(FBrindleFrame->Frame());
}

int TfrmBrindleClient::captureFAHdrID() const
{
    return FBrindleFrame ? FBrindleFrame->Frame()->FAHdrID() : 0;
}

TGoogleMapsFrame* TfrmBrindleClient::GoogleMapsFrame() const
{
    // Dereferences the frame holder without a check, so it needs FormCreate to have made the map
    // frame.
    return FGoogleMapsFrame->Frame();
}

void TfrmBrindleClient::ClearMarkers(int index)
{
    // The marker is hidden, not removed, so marker indices stay stable.
    GoogleMapsFrame()->TMSFNCGoogleMaps1->Marker(index).Visible = false;
}

bool TfrmBrindleClient::IsCurrentRoute(const TDirectionsRequest& request) const
{
    // A directions reply is current only when its id, origin and destination all equal the route
    // last asked for; a reply for an earlier route fails one of them.
    return request.ID == MapWorkID() && request.Origin == FOriginRec &&
           request.Destination == FDestinationRec;
}

void TfrmBrindleClient::GoogleMapsActionExecute(QObject*)
{
    if (!FGoogleMapsFrame) return;
    TGoogleMapsFrame* f = FGoogleMapsFrame->Frame();
    TMapControl* map = f->TMSFNCGoogleMaps1;
    // The destination marker is hidden and the origin rebuilt from the default position loaded at
    // sign-in.
    ClearMarkers(1);
    FOriginRec = TMapCoordinate();
    TMapMarker& base = map->Marker(0);
    // The base marker's icon follows the company database in use.
    base.IconURL = Global::IsCompanyDatabase(Global::TCompany::Palmora) ? f->SecondCompanyIconURL
                                                                        : f->FirstCompanyIconURL;
    base.Latitude = FDefLatitude;
    base.Longitude = FDefLongitude;
    FOriginRec.Latitude = FDefLatitude;
    FOriginRec.Longitude = FDefLongitude;
    // Navigation is offered only when a destination is set.
    f->btnNavigate->setVisible(FDestinationRec.IsSet());
    // A job without a site shows none: the marker would stand where the previous job's site was.
    if (Scanned() && FDestinationRec.IsSet()) map->Marker(1).Visible = true;
    FGoogleMapsFrame->Show();
    // Initialize runs only on the frame's first reveal, since FormCreate made it hidden.
    if (!f->isVisible()) {
        f->setVisible(true);
        map->Initialize();
    }
    // DisplayRoute returns at once unless both origin and destination are set.
    DisplayRoute();
}

void TfrmBrindleClient::GoogleMapsPrevActionExecute(QObject*)
{
    FGoogleMapsFrame->Hide(0);
}

void TfrmBrindleClient::btnTrafficActionExecute(QObject*)
{
    TGoogleMapsFrame* f = GoogleMapsFrame();
    // The button's Tag property is the toggle: 0 means traffic is off and the press turns it on, 1
    // the reverse.
    if (f->btnTraffic->property("Tag").toInt() != 0) {
        f->TMSFNCGoogleMaps1->SetShowTraffic(false);
        f->btnTraffic->setText(QStringLiteral("Show Traffic"));
        f->btnTraffic->setProperty("Tag", 0);
    } else {
        f->TMSFNCGoogleMaps1->SetShowTraffic(true);
        f->btnTraffic->setText(QStringLiteral("Clear Traffic"));
        f->btnTraffic->setProperty("Tag", 1);
    }
}

void TfrmBrindleClient::DisplayRoute()
{
    QString distanceText;
    // Without both places the line and the route keep what they show.
    if (!FOriginRec.IsSet() || !FDestinationRec.IsSet()) return;
    TGoogleMapsFrame* f = GoogleMapsFrame();
    // The route arrives later, through the frame's directions handler, which knows it by this id.
    f->TMSFNCDirections1->GetDirections(FOriginRec, FDestinationRec, {}, MapWorkID());
    // Filled by CalculateDistance; only the text is shown here.
    double distance = 0, duration = 0;
    CalculateDistance(distance, duration, distanceText, FOriginRec.Latitude, FOriginRec.Longitude,
                      FDestinationRec.Latitude, FDestinationRec.Longitude);
    f->lbDirections->setText(QStringLiteral("Distance: ") + distanceText);
    // Zooms to the coordinates of all markers.
    f->TMSFNCGoogleMaps1->ZoomToBounds(f->TMSFNCGoogleMaps1->MarkerCoordinates());
}

void TfrmBrindleClient::CalculateDistance(double& distance, double& duration, QString& distanceText,
                                          double originLatitude, double originLongitude,
                                          double destinationLatitude, double destinationLongitude)
{
    // Cleared first, so the text is either the reply's or the error message, never a previous
    // route's.
    distanceText.clear();
    try {
        // Synchronous, as the line is shown right after; TDistanceMatrix::DefaultTimeout bounds the wait.
        TDistanceMatrix query;
        query.ServiceURL = GoogleMapsFrame()->TMSFNCDirections1->ServiceURL();
        query.APIKey = GoogleMapsFrame()->TMSFNCGoogleMaps1->APIKey();
        const QByteArray reply = query.Get(TMapCoordinate{originLatitude, originLongitude},
                                           TMapCoordinate{destinationLatitude, destinationLongitude});
        // The reader returns the display text and fills distance and duration from the same reply.
        distanceText = ReadDistanceMatrixReply(reply, distance, duration);
    } catch (const Exception& e) {
        distanceText = QStringLiteral("Error Calculating Distance! - Error: ") + e.Message();
    }
}

void TfrmBrindleClient::FAInspectionReportActionExecute(QObject*)
{
    MultiView1->HideMaster();
    // Made once; the close handler is set again on each opening, replacing the previous one.
    if (!FInspectionFrame) FInspectionFrame = FrameStand1->New<TInspectionFrame>(this);
    FInspectionFrame->Frame()->SetOnClose([this] { FInspectionFrame->Hide(0); });
    FInspectionFrame->Show();
}

void TfrmBrindleClient::MultiView1StartShowing(QObject*)
{
    // Each time the menu opens, its items are shown or hidden from the current capture and sign-in
    // state.
    lbiSaveToPhone->setVisible(capturePictureCount() > 0);
    lbiLoadFromPhotos->setVisible(captureAddressVisible());
    lbiTimeClock->setVisible(AllowTimeClockAccess());
    lbiFAInspection->setVisible(captureFAHdrID() != 0);
    lbiBrindle->setVisible(TimeClock());
    lbiTimeClock->setVisible(false);
    // The door shop item needs the security module to exist and its backend to be signed in.
    lbiDoorShop->setVisible(dmSecurityClient && dmSecurityClient->BackendAuth->LoggedIn());
}

void TfrmBrindleClient::lbiConfigurationClick(QObject*)
{
    ConfigAction->trigger();
    MultiView1->HideMaster();
}

void TfrmBrindleClient::BrindleActionExecute(QObject*)
{
    MultiView1->HideMaster();
}

void TfrmBrindleClient::lbiDoorShopClick(QObject*)
{
    MultiView1->HideMaster();
    // The board's data module and frame are made on first use and kept.
    if (!dmDoorShopClient) dmDoorShopClient = new TdmDoorShopClient(QCoreApplication::instance());
    if (!FDoorShopFrame) {
        FDoorShopFrame = FrameStand1->New<TDoorShopFrame>(this);
        connectGuarded(FDoorShopFrame->Frame()->btnCloseDoorShop, &QToolButton::clicked, this,
                       [this] { FDoorShopFrame->Hide(); });
    }
    FDoorShopFrame->Show();
    // The data sets are opened on every display, not only on creation.
    FDoorShopFrame->Frame()->OpenDataSets();
}

void TfrmBrindleClient::SetLatLng()
{
    // Wakes the location service the way the device app did; no position is read.
    LocationSensor1->SetActive(true);
    LocationSensor1->SetActive(false);
}

void TfrmBrindleClient::ConfigActionExecute(QObject*)
{
    // The frame is reused but its fields are refilled from Global on every opening, so edits left
    // from a cancelled visit do not survive.
    if (!FConfigFrame) FConfigFrame = FrameStand1->New<TConfigFrame>(this);
    TConfigFrame* f = FConfigFrame->Frame();
    f->edIPAddress->setText(Global::IPAddress);
    // No port yet (a first start) shows as an empty edit, not as "0".
    f->edPortNumber->setText(Global::PortNumber != 0 ? QString::number(Global::PortNumber) : QString());
    f->SelectCompany(Global::IsCompanyDatabase(Global::TCompany::Corrow),
                     Global::IsCompanyDatabase(Global::TCompany::Palmora));
    f->chkTesting->setChecked(Global::Testing);
    f->btnLogOut->setVisible(LoggedIn());
    // Only 0 and 1 select a radio button; any other value leaves both as they were.
    if (FilterParam() == 0) f->rbCostCenter->setChecked(true);
    if (FilterParam() == 1) f->rbShift->setChecked(true);
    f->SetConfigurationBtns();
    {
        // The blocker keeps setting the value from firing the spin box's change signal.
        const QSignalBlocker quiet(f->spinRefreshRate);
        f->spinRefreshRate->setValue(RefreshRate());
    }
    FConfigFrame->Show();
}

void TfrmBrindleClient::ConfigSaveActionExecute(QObject*)
{
    // An unreachable host shows the notice and leaves the configuration frame open; otherwise the
    // logo is updated and sign-in follows.
    GetConnection();
    if (!HostConnected()) {
        ShowMessageDlg(QStringLiteral("** Cannot Connect To Host **"), dtInformation, mtNone);
        return;
    }
    UpdateLogoImage();
    FConfigFrame->Hide();
    LoginAction->trigger();
}

void TfrmBrindleClient::ConfigCancelActionExecute(QObject*)
{
    if (FConfigFrame) FConfigFrame->Hide();
}

void TfrmBrindleClient::LoginActionExecute(QObject*)
{
    // The frame is reused; its fields get the stored name and password each time.
    if (!FLoginFrame) FLoginFrame = FrameStand1->New<TLoginFrame>(this);
    TLoginFrame* f = FLoginFrame->Frame();
    f->edUsername->setText(FUserName);
    f->FormLayout->setVisible(true);
    f->edPassword->setText(FPassword);
    if (IsDarkMode()) TurnTextWhite({f->edUsername, f->edPassword}, {QPalette::Text});
    // The frame's click hides it and then applies the signed-in user.
    f->SetOnClick([this] { LoginFrameDone(); });
    FLoginFrame->Show();
    // The frame's own LoginAction fires right after it is shown.
    f->LoginAction->trigger();
    // Where a sign-in started, its end tells it instead.
    if (FPasswordStoreFailed && dmSecurityClient->BackendAuth->Tag() == 0) f->TellPasswordNotKept();
}

void TfrmBrindleClient::LoginFrameDone()
{
    // ApplySignedInUser runs as the hide callback, after the frame has gone.
    FLoginFrame->Hide(-1, [this] { ApplySignedInUser(); });
}

// Reads the current row of the security table; the two time clock fields count as true only when
// they hold exactly "T".
void TfrmBrindleClient::ApplySignedInUser()
{
    FLoggedIn = true;
    TFDMemTable* row = dmSecurityClient->FDMTSecurity;
    Global::EmsUserID = row->FieldByName(QStringLiteral("EMS_USER_ID")).AsString();
    FDepartmentID = row->FieldByName(QStringLiteral("DEPARTMENT_ID")).AsInteger();
    FUserLoginID = row->FieldByName(QStringLiteral("USER_LOGIN_ID")).AsInteger();
    dmSecurityClient->SetUsername(row->FieldByName(QStringLiteral("FULL_NAME")).AsString());
    FAllowTimeClockAccess =
        row->FieldByName(QStringLiteral("TimeClockAccess")).AsString() == QLatin1String("T");
    SetTimeClockAdmin(row->FieldByName(QStringLiteral("TimeClockAdmin")).AsString() == QLatin1String("T"));
    FDefLatitude = row->FieldByName(QStringLiteral("LATITUDE")).AsFloat();
    FDefLongitude = row->FieldByName(QStringLiteral("LONGITUDE")).AsFloat();
    Global::CompanyEMSID = row->FieldByName(QStringLiteral("CompanyEMSID")).AsString();
    Global::CompanyBaseURL = row->FieldByName(QStringLiteral("CompanyBaseURL")).AsString();
    PostLogin();
}

void TfrmBrindleClient::PostLogin()
{
    try {
        TFDMemTable* row = dmSecurityClient->FDMTSecurity;
        // Device details are written into the same row and posted, then sent to the PostLogin
        // resource for the current database; any exception ends in a dialog.
        row->Edit();
        row->FieldByName(QStringLiteral("AppVersion")).SetAsString(GetAppVersion());
        row->FieldByName(QStringLiteral("MobileDeviceType")).SetAsInteger(1);
        row->FieldByName(QStringLiteral("MobileDeviceName")).SetAsString(GetDeviceName());
        row->FieldByName(QStringLiteral("MobileDeviceID")).SetAsString(GetDeviceID());
        row->Post();
        dmSecurityClient->EMSFDClientSecurity->SetResource(QStringLiteral("Security/PostLogin?Database=") +
                                                           Global::Database);
        dmSecurityClient->EMSFDClientSecurity->ClearParameters();
        dmSecurityClient->EMSFDClientSecurity->PostUpdates();
    } catch (const Exception& e) {
        ShowMessageDlg(QStringLiteral("An Error Occured: ") + e.Message(), dtInformation, FMsgType);
    }
    // The capture frame opens whether or not the report went through.
    if (!FBrindleFrame) FBrindleFrame = FrameStand1->New<TBrindleFrame>(Layout1);
    TBrindleFrame* f = FBrindleFrame->Frame();
    // Each sign-in resets the capture frame: hazards unconfirmed, receiving tab hidden, pictures
    // tab current, address hidden.
    f->SetSiteHazardConfirmed(false);
    f->SetTabVisible(f->tabReceiving, false);
    f->tcBrindle->setCurrentWidget(f->tabPictures);
    f->bsSiteHazards->SetDataSet(dmCaptureClient->FDMTSiteHazards);
    f->lbAddress->setVisible(false);
    FBrindleFrame->Show();
}

void TfrmBrindleClient::LogoutActionExecute(QObject*)
{
    // The answer reaches LogOutAnswered through the handler registered for mtLogOut.
    ShowMessageDlg(QStringLiteral("Log Out of Application?"), dtConfirmation, mtLogOut);
}

void TfrmBrindleClient::LogOutAnswered(int MsgResult)
{
    // Any answer other than Yes keeps the user signed in.
    if (MsgResult != mrYes) return;
    const QString error = LogOut();
    // Shown with the sign-out still pending, so that its OK signs out no second time.
    if (!error.isEmpty())
        ShowMessageDlg(QStringLiteral("An Error Occurred Logging Out!\r\n") + error, dtInformation, FMsgType);
}

QString TfrmBrindleClient::LogOut()
{
    {
        // Scoped so the ini is written and released before the interface changes.
        TIniFile ini(ConfigIniPath());
        const QString data = QStringLiteral("Data");
        // Read before it is blanked, so the credential store entry of that user can be removed
        // too.
        const QString storedUser = ini.ReadString(data, QStringLiteral("Username"), QString());
        ini.WriteString(data, QStringLiteral("Username"), QString());
        ini.WriteString(data, QStringLiteral("Password"), QString());
        ini.WriteInteger(data, QStringLiteral("UserLoginID"), 0);
        if (TimeClock()) ini.WriteString(data, QStringLiteral("RefreshRate"), QString::number(RefreshRate()));
        ForgetSignInPassword(storedUser);
        // The name in memory may differ from the file's; both entries are removed, once when they
        // match.
        if (FUserName != storedUser) ForgetSignInPassword(FUserName);
        ini.Release();
    }
    if (FConfigFrame) FConfigFrame->Hide();
    FUserName.clear();
    FPassword.clear();
    // Tag is set back to 0, the value LoginActionExecute checks before telling the password was
    // not kept.
    dmSecurityClient->BackendAuth->SetTag(0);
    // The credentials are gone already and the session token with them: the device signs out even
    // when the server cannot be told, and the user learns that it was not.
    QString error;
    try {
        dmSecurityClient->BackendAuth->Logout();
    } catch (const Exception& e) {
        error =
            QStringLiteral("Signed Out On This Device Only - The Server Could Not Be Told: ") + e.Message();
    }
    // The frames hide and sign-in returns whether or not the server call failed; the caller shows
    // any error.
    if (FBrindleFrame) FBrindleFrame->Hide();
    if (FDoorShopFrame) FDoorShopFrame->Hide();
    LoginAction->trigger();
    return error;
}

void TfrmBrindleClient::ShowMessageDlg(const QString& sMessage, TDialogType DialogType, TMsgType ThisMsgType,
                                       TMsgHandler Answer)
{
    // The click first hides the frame; the answer is recorded only in the hide callback.
    const auto WaitFrameClick = [this, ThisMsgType, Answer] {
        FWaitFrame->Hide(0, [this, ThisMsgType, Answer] {
            // WaitFrameHidden: the type first, so the dispatcher sees the pair of the same dialog.
            FMsgType = ThisMsgType;
            FDlgAnswer = Answer;
            SetMsgResult(FWaitFrame->Frame()->ButtonPressed());
        });
    };
    // One wait frame serves every dialog: each call replaces its text, buttons, severity, title
    // and click handler.
    if (!FWaitFrame) FWaitFrame = FrameStand1->New<TWaitFrame>(this);
    TWaitFrame* f = FWaitFrame->Frame();
    // OK shows only for information, Yes and No only for confirmation; severity and working
    // notices show none of the three.
    f->btnOK->setVisible(DialogType == dtInformation);
    if (IsDarkMode())
        TurnTextWhite({f->MessageLabel, f->btnYes, f->btnNo, f->btnOK},
                      {QPalette::WindowText, QPalette::ButtonText});
    f->btnYes->setVisible(DialogType == dtConfirmation);
    f->btnNo->setVisible(DialogType == dtConfirmation);
    f->UpdateMessageText(sMessage, true);
    f->SetSeverity(DialogType == dtSeverity);
    switch (DialogType) {
    case dtInformation:
        f->lbDialogType->setText(QStringLiteral("Information"));
        break;
    case dtConfirmation:
        f->lbDialogType->setText(QStringLiteral("Confirmation"));
        break;
    case dtSeverity:
        f->lbDialogType->setText(QStringLiteral("Severity"));
        break;
    default:
        f->lbDialogType->setText(QStringLiteral("Working..."));
        break;
    }
    f->SetOnClick(WaitFrameClick);
    // A working notice comes up at once: a fade would repaint the whole window while the work waits.
    FWaitFrame->Show(DialogType != dtWorking);
}

void TfrmBrindleClient::SavePhotosToGalleryActionExecute(QObject*)
{
    // Returns silently when there is no photo library service or no capture frame.
    TPhotoLibrary* library = PhotoLibraryService();
    if (!library || !FBrindleFrame) return;
    TListView* photos = FBrindleFrame->Frame()->lstHistory;
    // Pictures are saved in list order; the first failure shows its message and returns, leaving
    // the menu open and the rest unsaved.
    for (int i = 0; i < photos->count(); ++i) {
        try {
            library->AddImageToSavedPhotosAlbum(photos->Item(i)->Bitmap());
        } catch (const Exception& e) {
            ShowMessageDlg(QStringLiteral("An Error Occured: ") + e.Message(), dtInformation, FMsgType);
            return;
        }
    }
    MultiView1->HideMaster();
    // Until OK is pressed FMsgType stays mtNone; the click then sets mtResetCapture, and the
    // answer goes to whatever is registered for it.
    FMsgType = mtNone;
    ShowMessageDlg(QString::number(photos->count()) +
                       QStringLiteral(" Pictures Have Been Saved to the Photo Library."),
                   dtInformation, mtResetCapture);
}

void TfrmBrindleClient::ShowPictureActionExecute(QObject*)
{
    // The zoom window is made once and reused, showing the captured image full screen.
    if (!PinchZoom) PinchZoom = new TPinchZoom(this);
    PinchZoom->Image1->SetBitmap(FCapturedImage);
    PinchZoom->FitPicture();
    PinchZoom->setWindowState(PinchZoom->windowState() | Qt::WindowFullScreen);
    PinchZoom->raise();
    PinchZoom->show();
    PinchZoom->activateWindow();
}

void TfrmBrindleClient::CloseImageZoomActionExecute(QObject*) {}

void TfrmBrindleClient::Layout1Gesture(QObject*, const TGestureEventInfo& EventInfo, bool&)
{
    // The phone's form filled the screen, so its client points were screen points as well; a desktop
    // window is not at the screen's origin, and the hit test takes screen points.
    const QPointF at = ClientToScreen(this, EventInfo.Location);
    switch (EventInfo.GestureID) {
    case igiZoom:
        // LastDistance carries the previous pinch distance from one zoom event to the next.
        PinchZoomStep(ObjectAtPoint(this, at), EventInfo, LastDistance);
        break;
    case igiDoubleTap:
    case igiLongTap: {
        QWidget* hit = ObjectAtPoint(this, at);
        TBrindleFrame* frame = FBrindleFrame ? FBrindleFrame->Frame() : nullptr;
        if (!hit || !frame) break;
        // The hit widget is told by its object name; any other widget is ignored.
        if (hit->objectName() == QLatin1String("dbgImage"))
            frame->dbgImageDblClick(frame->dbgImage);
        else if (hit->objectName() == QLatin1String("lstHistory"))
            frame->lstHistoryDblClick(frame->lstHistory);
        break;
    }
    default:
        break;
    }
}

void TfrmBrindleClient::FormVirtualKeyboardShown(QObject*, bool, const QRect& Bounds)
{
    // Corner by corner, as the rectangle came (not normalised).
    const QPointF topLeft = ScreenToClient(this, QPointF(Bounds.left(), Bounds.top()));
    const QPointF bottomRight =
        ScreenToClient(this, QPointF(Bounds.left() + Bounds.width(), Bounds.top() + Bounds.height()));
    // Kept in client coordinates for AdjustForKeyboard and KeyboardContentBounds.
    FKBBounds = QRectF(topLeft, bottomRight);
    AdjustForKeyboard();
}

void TfrmBrindleClient::FormVirtualKeyboardHidden(QObject*, bool, const QRect&)
{
    // A hidden keyboard clears the stored bounds and the offset before scrolling back to the top.
    FKBBounds = QRectF();
    FNeedOffset = false;
    ResetScrollPosition();
}

void TfrmBrindleClient::FormFocusChanged(QObject*)
{
    AdjustForKeyboard();
}

void TfrmBrindleClient::AdjustForKeyboard()
{
    // Reset on every call; set only when the focused control reaches below the keyboard's top.
    FNeedOffset = false;
    QWidget* focused = focusWidget();
    if (focused && focused->isVisible()) {
        const QPointF viewport = VertScrollBox2->ViewportPosition();
        // Where the control lies in the unscrolled content.
        const QRectF r =
            QRectF(QPointF(focused->mapTo(this, QPoint(0, 0))), QSizeF(focused->size())).translated(viewport);
        const QRectF& k = FKBBounds;
        // Ordinary rectangle intersection; an empty keyboard rectangle never overlaps.
        const bool overlaps =
            r.left() < k.right() && r.right() > k.left() && r.top() < k.bottom() && r.bottom() > k.top();
        if (overlaps && r.bottom() > k.top()) {
            // Example: control bottom 620, keyboard top 500, so the viewport moves to y 120 and
            // the control's bottom meets the keyboard's edge.
            FNeedOffset = true;
            // Horizontal alignment lets the content grow downward, and KeyboardContentBounds adds
            // the room while FNeedOffset holds.
            VertScrollBox2->SetContentAlign(TAlignLayout::Horizontal);
            VertScrollBox2->RealignContent();
            // Pending events run so the realignment takes effect before the viewport is moved.
            ProcessMessages();
            VertScrollBox2->SetViewportPosition(
                QPointF(VertScrollBox2->ViewportPosition().x(), r.bottom() - k.top()));
        }
    }
    // Without an overlap the view goes back to the top and the client alignment.
    if (!FNeedOffset) ResetScrollPosition();
}

void TfrmBrindleClient::ResetScrollPosition()
{
    // Only the vertical position resets; the horizontal one is kept.
    VertScrollBox2->SetViewportPosition(QPointF(VertScrollBox2->ViewportPosition().x(), 0));
    VertScrollBox2->SetContentAlign(TAlignLayout::Client);
    VertScrollBox2->RealignContent();
}

void TfrmBrindleClient::KeyboardContentBounds(QObject*, QRectF& ContentBounds)
{
    // Applies only while an offset is needed and the keyboard's top lies below the form's top
    // edge.
    if (!FNeedOffset || !(FKBBounds.top() > 0)) return;
    // Example: form height 800 and keyboard top 500 give 1100, so a content bottom of 900 grows to
    // 1100.
    const double room = 2.0 * double(height()) - double(float(FKBBounds.top()));
    ContentBounds.setBottom(float(qMax(double(float(ContentBounds.bottom())), room)));
}

void TfrmBrindleClient::DoOrientationChanged(QObject*, const TOrientationChangedMessage&)
{
    const TScreenService* screen = ScreenService();
    // Without a screen service the orientation counts as portrait.
    const TScreenOrientation o = screen ? screen->GetScreenOrientation() : TScreenOrientation::Portrait;
    // UIKit's portrait (1) in both cases: the allowed set alone turns the interface.
    if (o == TScreenOrientation::Portrait || o == TScreenOrientation::InvertedPortrait)
        ChangeiOSorientation(1, {TScreenOrientation::Portrait});
    else
        ChangeiOSorientation(1, {TScreenOrientation::Landscape, TScreenOrientation::InvertedLandscape});
    // SetOrientation is empty.
    SetOrientation();
}

void TfrmBrindleClient::ChangeiOSorientation(qint64 toOrientation,
                                             const TScreenOrientations& possibleOrientations)
{
    // Emptied first, so that the system asks afresh; the status bar and root view controller calls
    // of the phone have no desktop counterpart and are only recorded.
    SetAllowedOrientations({});
    // The requested orientation is passed on unchanged between the two calls.
    RequestInterfaceOrientation(toOrientation);
    SetAllowedOrientations(possibleOrientations);
}

void TfrmBrindleClient::SetOrientation() {}

namespace {
// The typed text without white space at either end; empty unless the prompt was closed with OK.
QString TypedValue(int AResult, const QStringList& AValues)
{
    // value(0) gives an empty string when the list is empty, so a missing field reads as nothing
    // typed.
    return AResult == mrOk ? AValues.value(0).trimmed() : QString();
}
} // namespace

void TfrmBrindleClient::ManualInputActionExecute(QObject*)
{
    MultiView1->HideMaster();
    // The prompt is asynchronous; the typed value is handled in OnInputQuery_Close.
    InputQuery(
        QStringLiteral("Enter Sales Order"), {QStringLiteral("Sales Order#:")}, {QString()},
        [this](int AResult, const QStringList& AValues) { OnInputQuery_Close(AResult, AValues); }, this);
}

void TfrmBrindleClient::ManualInputTGCActionExecute(QObject*)
{
    MultiView1->HideMaster();
    InputQuery(
        QStringLiteral("Enter TGC#"), {QStringLiteral("TGC#:")}, {QString()},
        [this](int AResult, const QStringList& AValues) { OnInputQueryTGC_Close(AResult, AValues); }, this);
}

void TfrmBrindleClient::lbiManualPOClick(QObject*)
{
    MultiView1->HideMaster();
    InputQuery(
        QStringLiteral("Enter PO#"), {QStringLiteral("PO#:")}, {QString()},
        [this](int AResult, const QStringList& AValues) { OnInputQueryPO_Close(AResult, AValues); }, this);
}

// Before the first sign-in there is no capture frame to take a reference: typed ones go nowhere.
void TfrmBrindleClient::OnInputQuery_Close(int AResult, const QStringList& AValues)
{
    const QString value = TypedValue(AResult, AValues);
    // The prefix marks a sales order for ParseBarCode; cancelled or blank input is ignored.
    if (!value.isEmpty() && FBrindleFrame) FBrindleFrame->Frame()->ParseBarCode(QStringLiteral("S-") + value);
}

void TfrmBrindleClient::OnInputQueryTGC_Close(int AResult, const QStringList& AValues)
{
    const QString value = TypedValue(AResult, AValues);
    // The TGC prefix has no dash, unlike the sales order and PO prefixes.
    if (!value.isEmpty() && FBrindleFrame) FBrindleFrame->Frame()->ParseBarCode(QStringLiteral("TG") + value);
}

void TfrmBrindleClient::OnInputQueryPO_Close(int AResult, const QStringList& AValues)
{
    const QString number = TypedValue(AResult, AValues);
    if (number.isEmpty() || !FBrindleFrame) return;
    try {
        // Any status other than 200 returns silently; Found hands on the looked-up id with a P-
        // prefix, NotFound shows a dialog, Invalid shows the server's error text.
        const TPOIDLookup lookup = LookUpPOID(Global::CompanyBaseURL, Global::CompanyEMSID, number);
        if (lookup.StatusCode != 200) return;
        switch (lookup.Reply.Result) {
        case TPOIDReply::Found:
            FBrindleFrame->Frame()->ParseBarCode(QStringLiteral("P-") + lookup.Reply.POID);
            break;
        case TPOIDReply::NotFound:
            ShowMessageDlg(QStringLiteral("** Invalid PO#: ") + number, dtInformation, mtNone);
            break;
        case TPOIDReply::Invalid:
            ShowMessage(lookup.Reply.Error);
            break;
        }
    } catch (const Exception& e) {
        // An exception from the look-up shows only its message.
        ShowMessage(e.Message());
    }
}

void TfrmBrindleClient::LoadFromPhotosActionExecute(QObject*)
{
    // The capture frame's library action loads the picture; the menu hides either way.
    if (FBrindleFrame) FBrindleFrame->Frame()->TakePhotoFromLibraryAction->trigger();
    MultiView1->HideMaster();
}

void TfrmBrindleClient::AndroidScanActionExecute(QObject*)
{
    // The result arrives in TakePhotoFromCameraAction1DidFinishTaking.
    TakePhotoFromCameraAction1->trigger();
}

void TfrmBrindleClient::TakePhotoFromCameraAction1DidFinishTaking(const QImage& Image)
{
    // Ignored once something is scanned or before the capture frame exists.
    if (Scanned() || !FBrindleFrame) return;
    FObr1->SetActive(true);
    FObr1->SetPicture(Image);
    // The scan runs to completion here, so BarcodeCount is final below.
    FObr1->Scan();
    if (FObr1->BarcodeCount() == 0) {
        ShowMessageDlg(QStringLiteral("No Barcode Detected"), dtInformation, mtNone);
        return;
    }
    // Taken first: a look-up waits on the server, and the reader must not change under the loop.
    QStringList codes;
    for (int i = 0; i < FObr1->BarcodeCount(); ++i)
        codes << FObr1->GetBarcode(i).Data;
    for (const QString& code : codes)
        FBrindleFrame->Frame()->ParseBarCode(code);
}

void TfrmBrindleClient::DoDidFinish(const QImage& Image)
{
    // Does nothing before the capture frame exists.
    if (FBrindleFrame) FBrindleFrame->Frame()->SetPreview(Image);
}

void TfrmBrindleClient::DoDidFinishLibrary(const QImage& Image)
{
    // The menu hides even when no frame took the image.
    if (FBrindleFrame) FBrindleFrame->Frame()->DoDidFinishLibrary(Image);
    MultiView1->HideMaster();
}

void TfrmBrindleClient::SpeedButton1Click(QObject*)
{
    const QString sms = QStringLiteral("SMS");
    TIniFile ini(ConfigIniPath());
    // Each setting comes from the SMS section, empty when missing.
    const auto setting = [&](const char* key) { return ini.ReadString(sms, QLatin1String(key), QString()); };
    const QString host = setting("Host");
    // A bare host name is reached over HTTPS; a host written with its scheme keeps it.
    const QString service = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    // Dashes are taken out of the sender's number: 555-0100 becomes 5550100.
    SendSMS(service + QStringLiteral("/2010-04-01/Accounts"), setting("AccountSid"), setting("AuthToken"),
            RemoveChar(setting("From"), QStringLiteral("-")), setting("To"),
            QStringLiteral("Hey How Are Ya!"));
}

// Wakes the location service and probes the host; only a reachable host gets the mtSendToServer
// confirmation.
void TfrmBrindleClient::DoAttachments()
{
    SetLatLng();
    GetConnection();
    if (HostConnected())
        ShowMessageDlg(QStringLiteral("Send Information To Server?"), dtConfirmation, mtSendToServer);
    else
        ShowMessageDlg(QStringLiteral("An Error Occurred Connecting To The Server?"), dtInformation, mtNone);
}

void TfrmBrindleClient::RegisterMsgHandler(TMsgType msgType, QObject* owner, TMsgHandler handler)
{
    // Handlers are kept per message type together with an owner object.
    FMsgHandlers.Register(msgType, owner, std::move(handler));
}

void TfrmBrindleClient::SetMsgResult(int Value)
{
    FMsgResult = Value;
    // The signal fires for every answer, before either handler runs.
    Q_EMIT MsgResultDispatched(FMsgType, FMsgResult);
    // A dialog without an answer of its own and of a type nobody registered (a plain message, the door
    // shop's start, end and shipping-tag questions) only records the answer.
    const TMsgHandler own = std::exchange(FDlgAnswer, {});
    if (own)
        own(FMsgResult);
    else
        FMsgHandlers.Dispatch(FMsgType, FMsgResult);
}

bool StoreSignInPassword(const QString& userName, const QString& password)
{
    // An empty user name stores nothing and reports success, so no notice follows.
    if (userName.isEmpty()) return true;
    return CredentialStore().WritePassword(userName, password) == TCredentialStore::Status::Ok;
}

QString StoredSignInPassword(const QString& userName, bool* storeFailed)
{
    QString password;
    // An empty name counts as not found without touching the store; storeFailed is true only for
    // an unavailable store, and any status but Ok returns an empty password.
    const TCredentialStore::Status status = userName.isEmpty()
                                                ? TCredentialStore::Status::NotFound
                                                : CredentialStore().ReadPassword(userName, password);
    if (storeFailed) *storeFailed = status == TCredentialStore::Status::Unavailable;
    return status == TCredentialStore::Status::Ok ? password : QString();
}

void ForgetSignInPassword(const QString& userName)
{
    // Nothing is deleted for an empty user name.
    if (!userName.isEmpty()) CredentialStore().DeletePassword(userName);
}
