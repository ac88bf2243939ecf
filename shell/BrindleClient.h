#pragma once
#include "ui_BrindleClient.h"

#include "MessageTypes.h"
#include "device/ScreenOrientation.h"
#include "device/Sensors.h"
#include "ui/FrameStand.h"
#include "ui/Gestures.h"
#include "ui/ImageList.h"
#include "ui/MapControl.h"

#include <QRectF>
#include <QWidget>

class TWaitFrame;
class TConfigFrame;
class TLoginFrame;
class TProgressFrame;

class TBrindleFrame;
class TDoorShopFrame;
class TGoogleMapsFrame;
class TInspectionFrame;
class TGeocoding;
class TVirtualKeyboardEvents;
class TFObr;
class TTakePhotoFromCameraAction;
struct TDirectionsRequest;

// The single window: tool bar, drawer, actions, frame host and the state the frames share.
class TfrmBrindleClient : public QWidget, public Ui::TfrmBrindleClient
{
    Q_OBJECT
public:
    explicit TfrmBrindleClient(QWidget* parent = nullptr);
    ~TfrmBrindleClient() override;

    // Components that the layout file does not hold.
    TFrameStand* FrameStand1;
    TImageList* ImageList1;
    TOrientationSensor* OrientationSensor1;
    TLocationSensor* LocationSensor1;
    TGeocoding* GeoCode = nullptr;
    TGestureManager* gmMain;
    TVirtualKeyboardEvents* VirtualKeyboard;
    TTakePhotoFromCameraAction* TakePhotoFromCameraAction1;
    TFObr* FObr1;

    // Start-up
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);

    // Reachability
    bool DetectInternet();
    bool DetectInternetAsync();
    void GetConnection();

    // Tool bar and drawer
    void UpdateLogoImage();
    QString AboutText() const;
    void VersionActionExecute(QObject* Sender);
    void MultiView1StartShowing(QObject* Sender);
    void lbiConfigurationClick(QObject* Sender);
    void BrindleActionExecute(QObject* Sender);
    void lbiDoorShopClick(QObject* Sender);
    void SetLatLng();

    // Screens that other frames ask for through the actions.
    void ConfigActionExecute(QObject* Sender);
    void ConfigSaveActionExecute(QObject* Sender);
    void ConfigCancelActionExecute(QObject* Sender);
    void LoginActionExecute(QObject* Sender);
    void LoginFrameDone();
    void ApplySignedInUser();
    void PostLogin();
    void LogoutActionExecute(QObject* Sender);
    void LogOutAnswered(int MsgResult);
    // Signs out on the device in any case; the text says what went wrong, empty when nothing did.
    QString LogOut();
    void DoAttachments();
    void SavePhotosToGalleryActionExecute(QObject* Sender);
    void ShowPictureActionExecute(QObject* Sender);
    void CloseImageZoomActionExecute(QObject* Sender);
    void Layout1Gesture(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);

    // Typed references, photos from the library and barcodes from still photos.
    void ManualInputActionExecute(QObject* Sender);
    void ManualInputTGCActionExecute(QObject* Sender);
    void lbiManualPOClick(QObject* Sender);
    void OnInputQuery_Close(int AResult, const QStringList& AValues);
    void OnInputQueryTGC_Close(int AResult, const QStringList& AValues);
    void OnInputQueryPO_Close(int AResult, const QStringList& AValues);
    void LoadFromPhotosActionExecute(QObject* Sender);
    void AndroidScanActionExecute(QObject* Sender);
    void TakePhotoFromCameraAction1DidFinishTaking(const QImage& Image);
    void DoDidFinish(const QImage& Image);
    void DoDidFinishLibrary(const QImage& Image);
    // Sends a fixed text message with the [SMS] settings of Config.ini; no control runs it.
    void SpeedButton1Click(QObject* Sender);
    QImage CapturedImage() const { return FCapturedImage; }
    void SetCapturedImage(const QImage& v) { FCapturedImage = v; }

    // Keyboard avoidance: the content scrolls up while the focused control would be under the keyboard.
    void FormVirtualKeyboardShown(QObject* Sender, bool KeyboardVisible, const QRect& Bounds);
    void FormVirtualKeyboardHidden(QObject* Sender, bool KeyboardVisible, const QRect& Bounds);
    void FormFocusChanged(QObject* Sender);
    void AdjustForKeyboard();
    void ResetScrollPosition();
    void KeyboardContentBounds(QObject* Sender, QRectF& ContentBounds);
    QRectF KBBounds() const { return FKBBounds; }
    bool NeedOffset() const { return FNeedOffset; }

    // Orientation
    void DoOrientationChanged(QObject* Sender, const TOrientationChangedMessage& M);
    void ChangeiOSorientation(qint64 toOrientation, const TScreenOrientations& possibleOrientations);
    void SetOrientation();

    // Message dialog. The answer goes to the handler registered for ThisMsgType, or to Answer where a
    // question brings its own: where questions that share a type need different answers.
    void ShowMessageDlg(const QString& sMessage, TDialogType DialogType, TMsgType ThisMsgType,
                        TMsgHandler Answer = {});
    // The answer to the dialogs of msgType, for as long as owner lives; a unit registers the types of
    // its questions when it is created. Throws Exception when msgType is taken.
    void RegisterMsgHandler(TMsgType msgType, QObject* owner, TMsgHandler handler);
    TFrameInfo<TWaitFrame>* WaitFrame() const { return FWaitFrame; }
    TFrameInfo<TConfigFrame>* ConfigFrame() const { return FConfigFrame; }
    TFrameInfo<TLoginFrame>* LoginFrame() const { return FLoginFrame; }
    TFrameInfo<TBrindleFrame>* BrindleFrame() const { return FBrindleFrame; }
    TFrameInfo<TDoorShopFrame>* DoorShopFrame() const { return FDoorShopFrame; }
    TGoogleMapsFrame* GoogleMapsFrame() const;

    // Route records shared with the maps frame.
    TMapCoordinate OriginRec() const { return FOriginRec; }
    TMapCoordinate DestinationRec() const { return FDestinationRec; }
    void SetDestinationRec(const TMapCoordinate& value) { FDestinationRec = value; }
    double DefLatitude() const { return FDefLatitude; }
    double DefLongitude() const { return FDefLongitude; }
    void ClearMarkers(int index);
    // Routes and geocoding are asked for on behalf of one job and answered late. Whatever is pending
    // when the job changes or the capture frame goes idle is dropped on arrival: its id no longer
    // matches.
    void DropPendingMapWork() { ++FMapWork; }
    QString MapWorkID() const { return QString::number(FMapWork); }
    // A route for the current job, between the current origin and destination.
    bool IsCurrentRoute(const TDirectionsRequest& request) const;

    // Map, route, traffic and distance; inspection reports.
    void GoogleMapsActionExecute(QObject* Sender);
    void GoogleMapsPrevActionExecute(QObject* Sender);
    void btnTrafficActionExecute(QObject* Sender);
    void DisplayRoute();
    void CalculateDistance(double& distance, double& duration, QString& distanceText, double originLatitude,
                           double originLongitude, double destinationLatitude, double destinationLongitude);
    void FAInspectionReportActionExecute(QObject* Sender);
    TFrameInfo<TGoogleMapsFrame>* GoogleMapsFrameInfo() const { return FGoogleMapsFrame; }
    TFrameInfo<TInspectionFrame>* InspectionFrame() const { return FInspectionFrame; }

    // Properties
    QString Username() const { return FUserName; }
    void SetUsername(const QString& v) { FUserName = v; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v) { FPassword = v; }
    bool HostConnected() const { return FHostConnected; }
    void SetHostConnected(bool v) { FHostConnected = v; }
    bool Scanned() const { return FScanned; }
    void SetScanned(bool v) { FScanned = v; }
    bool AllowTimeClockAccess() const { return FAllowTimeClockAccess; }
    void SetAllowTimeClockAccess(bool v) { FAllowTimeClockAccess = v; }
    bool TimeClockAdmin() const { return FTimeClockAdmin; }
    void SetTimeClockAdmin(bool v) { FTimeClockAdmin = v; }
    int MsgResult() const { return FMsgResult; }
    void SetMsgResult(int Value);
    TMsgType MsgType() const { return FMsgType; }
    void SetMsgType(TMsgType v) { FMsgType = v; }
    int DepartmentID() const { return FDepartmentID; }
    void SetDepartmentID(int v) { FDepartmentID = v; }
    int UserLoginID() const { return FUserLoginID; }
    void SetUserLoginID(int v) { FUserLoginID = v; }
    int RefreshRate() const { return FRefreshRate; }
    void SetRefreshRate(int v) { FRefreshRate = v; }
    bool LoggedIn() const { return FLoggedIn; }
    void SetLoggedIn(bool v) { FLoggedIn = v; }
    int FilterParam() const { return FFilterParam; }
    void SetFilterParam(int v) { FFilterParam = v; }
    bool TimeClockGrid() const { return FTimeClockGrid; }
    bool TimeClock() const { return FTimeClock; }
    bool SiteHazardInfo() const { return FSiteHazardInfo; }
    void SetSiteHazardInfo(bool v) { FSiteHazardInfo = v; }
    bool RejectConfirmation() const { return FRejectConfirmation; }
    bool CommentChange() const { return FCommentChange; }
    void SetCommentChange(bool v) { FCommentChange = v; }

Q_SIGNALS:
    // Raised by SetMsgResult with the pair it dispatches on; lets observers follow the answers.
    void MsgResultDispatched(TMsgType msgType, int msgResult);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void connectActions();
    // The capture frame's state read by the drawer; neutral until the frame exists.
    int capturePictureCount() const;
    bool captureAddressVisible() const;
    int captureFAHdrID() const;

    // Dropped first thing in the destructor: the window's closing moves the focus while only its
    // QWidget part is left.
    QMetaObject::Connection FFocusWatch;
    TFrameInfo<TLoginFrame>* FLoginFrame = nullptr;
    TFrameInfo<TConfigFrame>* FConfigFrame = nullptr;
    QString FUserName;
    QString FPassword;
    int FFilterParam = 0;
    int FRefreshRate = 0;
    int FUserLoginID = 0;
    int FDepartmentID = 0;
    TMsgType FMsgType = mtNone;
    int FMsgResult = 0;
    TMsgHandlers FMsgHandlers;
    // The answered dialog's own answer, from its closing until SetMsgResult takes it.
    TMsgHandler FDlgAnswer;
    bool FSiteHazardInfo = false;
    bool FTimeClock = false;
    bool FLoggedIn = false;
    bool FHostConnected = false;
    bool FAllowTimeClockAccess = false;
    bool FTimeClockAdmin = false;
    bool FRejectConfirmation = false;
    QRectF FKBBounds;
    bool FNeedOffset = false;
    TFrameInfo<TBrindleFrame>* FBrindleFrame = nullptr;
    TFrameInfo<TGoogleMapsFrame>* FGoogleMapsFrame = nullptr;
    TFrameInfo<TInspectionFrame>* FInspectionFrame = nullptr;
    TMapCoordinate FOriginRec;
    TMapCoordinate FDestinationRec;
    quint64 FMapWork = 0;
    TFrameInfo<TWaitFrame>* FWaitFrame = nullptr;
    TFrameInfo<TProgressFrame>* FProgressFrame = nullptr;
    double FDefLatitude = 0;
    double FDefLongitude = 0;
    QImage FCapturedImage;
    bool FCommentChange = false;
    TFrameInfo<TDoorShopFrame>* FDoorShopFrame = nullptr;
    bool FScanned = false;
    bool FTimeClockGrid = false;
    bool FShown = false;
    bool FPasswordStoreFailed = false; // the credential store failed at start-up
};

extern TfrmBrindleClient* frmBrindleClient;

// The sign-in password lives in the system's credential store, keyed by the user name; where no
// store can be reached nothing is kept and the user types the password at the next start.
// False when the store could not keep it.
bool StoreSignInPassword(const QString& userName, const QString& password);
// Empty when there is none; storeFailed, where given, says whether the store could not be read.
QString StoredSignInPassword(const QString& userName, bool* storeFailed = nullptr);
void ForgetSignInPassword(const QString& userName);
