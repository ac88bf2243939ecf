#pragma once
#include "ui_Frames.Brindle.h"

#include "device/ImageCodec.h"

#include <QFrame>
#include <QImage>
#include <QPointer>

class TBindSourceDB;
class TTakePhotoFromCameraAction;
class TTakePhotoFromLibraryAction;
class QListWidgetItem;
class TField;
class TTMSFMXNativeBarCodeScannerPopup;
struct TBarcodeCode;
struct TGeocodingRequest;

// The screen a signed-in user works on: message bar, address, pictures, checklist, attachments,
// and the Send, camera and Scan/Reset buttons.
class TBrindleFrame : public QFrame, public Ui::TBrindleFrame
{
    Q_OBJECT
public:
    explicit TBrindleFrame(QWidget* parent = nullptr);
    ~TBrindleFrame() override;

    TTMSFMXNativeBarCodeScannerPopup* TMSFMXNativeBarCodeScannerPopup1 = nullptr;
    int CurrentMileage = 0;
    int PreviousMileage = 0;
    bool SendingAttachments = false;
    int PictureNumber = 0;
    QString Prefix;
    QString Suffix;
    double FLatitude = 0;
    double FLongitude = 0;

    TTakePhotoFromCameraAction* TakePhotoFromCameraAction1;
    TTakePhotoFromLibraryAction* TakePhotoFromLibraryAction;
    TBindSourceDB* bsSiteHazards;
    TBindSourceDB* bsFAHdr;
    TBindSourceDB* bsFAAttach;
    TBindSourceDB* bsTGCAttach;

    // Properties
    int FAHdrID() const { return FFAHdrID; }
    void SetFAHdrID(int v) { FFAHdrID = v; }
    int SoNo() const { return FSoNo; }
    void SetSoNo(int v) { FSoNo = v; }
    QString Destination() const { return FDestination; }
    void SetDestination(const QString& v) { FDestination = v; }
    QString Origin() const { return FOrigin; }
    QString ScanData() const { return FScanData; }
    void SetScanData(const QString& v) { FScanData = v; }
    int WoNo() const { return FWoNo; }
    bool SiteHazardConfirmed() const { return FSiteHazardConfirmed; }
    void SetSiteHazardConfirmed(bool Value);
    bool InspectionStatus() const { return FInspectionStatus; }
    void SetInspectionStatus(bool v) { FInspectionStatus = v; }
    int InspectionSeverity() const { return FInspectionSeverity; }

    // Scanning and layout
    void btnScanResetClick(QObject* Sender);
    void SetTabControls();
    void SetMessageText();
    void ProcessBarcode();
    void SetMobileLabels(bool Value);

    // Job look-up
    void ParseBarCode(const QString& Code);
    bool VerifiedData();

    // Photos
    void TakePhotoFromCameraAction1DidFinishTaking(const QImage& Image);
    void TakePhotoFromLibraryActionDidFinishTaking(const QImage& Image);
    void DoDidFinishLibrary(const QImage& Image);
    void DoIt();
    void lstHistoryItemClick(QObject* Sender, QListWidgetItem* AItem);
    void lstHistoryDeleteItem(QObject* Sender, int AIndex);
    void lstHistoryDblClick(QObject* Sender);
    void OnInputQueryImageDesc_Close(int AResult, const QStringList& AValues);
    void imgCameraViewClick(QObject* Sender);
    void ToolBar3Click(QObject*) {}
    // The picture the preview shows (null when cleared).
    const QImage& PreviewBitmap() const { return FPreview; }
    void SetPreview(const QImage& image);
    // The JPEG files of the listed photos, made on the workers as the photos enter the list.
    const TJpegCache& PhotoJpegs() const { return FPhotoJpegs; }

    // Checklist
    void rgSiteHazardLumberChange(QObject* Sender);
    void btnSiteHazardConfirmedClick(QObject* Sender);
    bool InspectionFailed();
    void bsSiteHazardsSubDataSourceDataChange(QObject* Sender, TField* Field);
    void bsSiteHazardsSubDataSourceStateChange(QObject* Sender);
    void edOdometerReadingChangeTracking(QObject* Sender);
    void dbgSiteHazardsEditingDone(QObject* Sender);
    // Puts the checklist into edit state unless it is editing already (an empty view appends).
    void EditChecklist();
    // Writes the failure severity (0 for none) into the current checklist row and posts it.
    void WriteSeverity(int Severity);

    // Sending
    // The JPEG quality (0-100) photos are sent at.
    static constexpr int PhotoJpegQuality = 50;
    void ActivateSendButton();
    void btnSendClick(QObject* Sender);
    QString SendAttachments();

    // Attached documents
    void dbgImageDblClick(QObject* Sender);
    void dbgImageTap(QObject* Sender, const QPointF& Point);

    // The answers to this frame's questions (and to the main form's send question), by message type.
    void ResetCaptureAnswered(int MsgResult);
    void SameMileageAnswered(int MsgResult);
    void FailureSeverityAnswered(int MsgResult);
    void TrussInspectionAnswered(int MsgResult);
    void SendToServerAnswered(int MsgResult);

    // Orientation: the checklist page's portrait and landscape layouts.
    bool PortraitOrientation() const { return FPortraitOrientation; }
    void SetPortraitOrientation(bool Value);
    void SetOrientation();

    // Tab visibility of the tab control, by page.
    bool IsTabVisible(QWidget* page) const;
    void SetTabVisible(QWidget* page, bool visible);
    // The idle-layout message; the design text differs by its three dots.
    static QString IdleMessage() { return QStringLiteral("Press 'Scan' To Scan Barcode."); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TLoadedJob;
    void BarCodeScanned(QObject* Sender, const TBarcodeCode& ACode);
    void GeocodingResult(const TGeocodingRequest& ARequest);
    void AddPhoto(const QImage& image, bool fromCamera);
    void ShowCapturedImage(const QImage& bitmap);
    void encodeListedPhotos();
    void placeJobSite();
    // The map as it is without a job: no destination, no job marker, route or distance line.
    void clearJobSite();
    void dropOtherJobHeaders();
    // The two phases of a send, each giving its error text (empty on success).
    QString sendPhotos();
    QString sendChecklist();
    // Marker 1 of the map and the route destination at the job site.
    void markJobSite();

    int FFAHdrID = 0;
    int FSoNo = 0;
    int FWoNo = 0;
    int FInspectionSeverity = 0;
    QString FDestination;
    QString FOrigin;
    QString FScanData;
    bool FInspectionStatus = false;
    bool FPortraitOrientation = true;
    bool FSiteHazardConfirmed = false;
    QImage FPreview;
    TJpegCache FPhotoJpegs{PhotoJpegQuality};
    TTakePhotoFromLibraryAction* FPicker = nullptr;
};
