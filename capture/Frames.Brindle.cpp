#include "Frames.Brindle.h"

#include "Application.h"
#include "BrindleClient.h"
#include "CaptureClientdm.h"
#include "Frames.GoogleMaps.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SysUtils.h"
#include "Threading.h"
#include "data/PdfDocuments.h"
#include "device/BarcodeReader.h"
#include "device/ImageCodec.h"
#include "device/PhotoActions.h"
#include "device/ScreenOrientation.h"
#include "net/Geocoding.h"
#include "ui/DBGrid.h"
#include "ui/DialogService.h"
#include "ui/ListView.h"
#include "ui/MapControl.h"
#include "xPlat.OpenPDF.h"

#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>
#include <QStyle>

#include <memory>
#include <optional>

namespace {
const QColor Green(0x00, 0x80, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

// The old run-time's Trim: blanks and control characters off both ends.
QString trimControl(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// Path join: B when A is empty or B is absolute, A when B is empty, one "/" between them.
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.startsWith(QLatin1Char('/'))) return b;
    if (b.isEmpty()) return a;
    return a.endsWith(QLatin1Char('/')) ? a + b : a + QLatin1Char('/') + b;
}

// The key before the first "-"; without one the key is empty (and fails as a number).
QString beforeDash(const QString& s)
{
    const int dash = s.indexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : s.left(dash);
}

// The checklist's kinds, by the filters that show them; the blank at the end is the system's own.
const QString LumberFilter = QStringLiteral("REC_TYPE = 'L' ");
const QString FinishingFilter = QStringLiteral("REC_TYPE = 'F' ");
const QString InspectionFilter = QStringLiteral("REC_TYPE = 'I' ");
const QString AssetFilter = QStringLiteral("REC_TYPE = 'A' ");

const QString SalesOrderLabel = QStringLiteral("Sales Order: ");

using TDm = TdmCaptureClient;

// One get of a look-up: the table it fills through its adapter, the dataset name of the server's
// reply, and the client with its resource.
struct TLookUpGet
{
    TFDMemTable* TDm::*Table = nullptr;
    TFDTableAdapter* TDm::*Adapter = nullptr;
    QString DataSet;
    TEMSFireDACClient* TDm::*Client = nullptr;
    QString Resource;
};

// What a reference's key is: sent as read, or as a whole number that may also be the job's sales
// order or asset.
enum class TKeyIs { Text, Number, SalesOrder, Asset };

// What a field of the row found tells of the job.
enum class TRowField {
    SalesOrder, // when not 0, the job is one of that sales order and shown as it
    Asset,      // the asset's header id
    Mileage,    // the asset's last odometer reading
    AssetClass  // picks the asset's inspection checklist
};

// A prefix a reference may start with, and all that the frame does differently for the job it names:
// its look-up, the message bar's job line, the job site, and how its checklist, photos and tabs go.
struct TJobKind
{
    QString Prefix; // compared exactly

    // The look-up.
    TLookUpGet LookUp;
    QString Key; // the request's key parameter
    TKeyIs KeyIs = TKeyIs::Number;
    bool KeyBeforeDash = false; // the key ends at its first "-"
    QString Label;              // the job line: the label, then these fields joined by " - "
    QStringList LabelFields;
    QList<QPair<TRowField, QString>> RowFields; // which field of the row tells what
    QList<TLookUpGet> FollowUps;                // with the same key, once the job is found
    QStringList Site;                           // street, city and state; none: the job has no site
    bool EmptiesAddress = false;                // the job has no address at all

    // The checklist.
    bool ChecklistWithoutSalesOrder = false; // loaded even when the job has no sales order
    // An inspection ("REC_TYPE = 'A' ") with the odometer, whose tab shows whatever the site-hazard
    // option and comes to the front.
    bool Asset = false;
    bool ChecklistUnconfirmed = false;    // loaded, but neither shown nor waited for before sending
    bool NoSalesOrderOnChecklist = false; // its rows never take the sales-order header's SO_ID

    // Photos, sending and tabs.
    bool DescribedPhotos = false; // a double click on a photo asks for its description
    bool TrussInspection = false; // Send asks whether the truss passed; the photos carry the answer
    bool AttachmentsTab = false;  // the job's documents are offered

    bool Known() const { return LookUp.Table != nullptr; }
    QString FieldOf(TRowField what) const
    {
        for (const auto& [field, name] : RowFields)
            if (field == what) return name;
        return QString();
    }
};

// A row of the table: a kind of job under one of its prefixes, with the rules that hold for it.
TJobKind jobKind(const char* prefix, TJobKind kind, std::initializer_list<bool TJobKind::*> rules = {})
{
    kind.Prefix = QLatin1String(prefix);
    for (bool TJobKind::*rule : rules)
        kind.*rule = true;
    return kind;
}

// Every prefix there is. A new kind of job is its look-up and its prefixes' rows here.
QList<TJobKind> makeJobKinds()
{
    const QStringList shipTo{QStringLiteral("SHIP_TO_ADD_1"), QStringLiteral("SHIP_TO_CITY"),
                             QStringLiteral("SHIP_TO_STATE")};

    TJobKind salesOrder;
    salesOrder.LookUp = {&TDm::FDMTSoHdr, &TDm::FDTASOHdr, "qrySOInfo", &TDm::EMSFDClientCapture,
                         "Capture/SO"};
    salesOrder.Key = QStringLiteral("SO_NO");
    salesOrder.KeyIs = TKeyIs::SalesOrder;
    salesOrder.Label = SalesOrderLabel;
    salesOrder.LabelFields = {QStringLiteral("SO_NO")};
    salesOrder.Site = shipTo;

    // A work order carries its own address and coordinates; the sales-order table may hold another job.
    TJobKind workOrder;
    workOrder.LookUp = {&TDm::FDMTWOHdr, &TDm::FDTAWOHdr, "qryWOInfo", &TDm::EMSFDClientCapture,
                        "Capture/WO"};
    workOrder.Key = QStringLiteral("WO_NO");
    workOrder.Label = QStringLiteral("Work Order: ");
    workOrder.LabelFields = {QStringLiteral("WO_NO")};
    workOrder.RowFields = {{TRowField::SalesOrder, QStringLiteral("SO_NO")}};
    workOrder.Site = shipTo;

    TJobKind fixedAsset;
    fixedAsset.LookUp = {&TDm::FDMTFAHdr, &TDm::FDTAFAHdr, "qryFAInfo", &TDm::EMSFDClientCapture,
                         "Capture/FA"};
    fixedAsset.Key = QStringLiteral("FA_HDR_ID");
    fixedAsset.KeyIs = TKeyIs::Asset;
    fixedAsset.Label = QStringLiteral("Fixed Asset: ");
    fixedAsset.LabelFields = {QStringLiteral("DESCRIPTION")};
    fixedAsset.RowFields = {{TRowField::Mileage, QStringLiteral("CURRENT_MILEAGE")},
                            {TRowField::AssetClass, QStringLiteral("FA_CLASS_ID")}};
    fixedAsset.FollowUps = {{&TDm::FDMTFAAttach, &TDm::FDTAFAAttach, "qryGetFAAttach",
                             &TDm::EMSFDClientFAAttach, "Capture/FAAttachments"},
                            {&TDm::FDMTInspections, &TDm::FDTAInspections, "qryGetFAInspections",
                             &TDm::EMSFDClientInspections, "Capture/FAInspections"}};
    fixedAsset.EmptiesAddress = true;

    TJobKind serializedAsset;
    serializedAsset.LookUp = {&TDm::FDMTFASerialized, &TDm::FDTAFASerInfo, "qryFASerInfo",
                              &TDm::EMSFDClientCapture, "Capture/FASerialized"};
    serializedAsset.Key = QStringLiteral("FA_SERIALIZED_ID");
    serializedAsset.Label = QStringLiteral("Fixed Asset: ");
    serializedAsset.LabelFields = {QStringLiteral("DESCRIPTION")};
    serializedAsset.RowFields = {{TRowField::Asset, QStringLiteral("FA_HDR_ID")},
                                 {TRowField::AssetClass, QStringLiteral("FA_CLASS_ID")}};
    serializedAsset.EmptiesAddress = true;

    TJobKind employee;
    employee.LookUp = {&TDm::FDMTEmployee, &TDm::FDTAEmployee, "qryEmpInfo", &TDm::EMSFDClientCapture,
                       "Capture/Employee"};
    employee.Key = QStringLiteral("EMP_ID");
    employee.Label = QStringLiteral("Employee: ");
    employee.LabelFields = {QStringLiteral("EmpName")};
    employee.EmptiesAddress = true;

    TJobKind purchaseOrder;
    purchaseOrder.LookUp = {&TDm::FDMTPOHdr, &TDm::FDTAPOHdr, "qryPOInfo", &TDm::EMSFDClientCapture,
                            "Capture/PO"};
    purchaseOrder.Key = QStringLiteral("PO_ID");
    purchaseOrder.Label = QStringLiteral("Purchase Order: ");
    purchaseOrder.LabelFields = {QStringLiteral("PODesc")};

    TJobKind trussJob;
    trussJob.LookUp = {&TDm::FDMTTGCNo, &TDm::FDTATGCNo, "qryTGCInfo", &TDm::EMSFDClientTGCNo, "Capture/TGC"};
    trussJob.Key = QStringLiteral("TGC_NO");
    trussJob.KeyIs = TKeyIs::Text;
    trussJob.Label = QStringLiteral("TGC#: ");
    trussJob.LabelFields = {QStringLiteral("TGC_NO"), QStringLiteral("ADDRESS_1")};
    trussJob.FollowUps = {{&TDm::FDMTTGCAttachments, &TDm::FDTATGCAttachments, "qryTGCAttach",
                           &TDm::EMSFDClientTGCAttachments, "Capture/TGCAttach"}};
    trussJob.Site = {QStringLiteral("ADDRESS_1"), QStringLiteral("CITY"), QStringLiteral("PROVINCE")};

    using K = TJobKind;
    const auto assetRules = {&K::Asset, &K::ChecklistWithoutSalesOrder, &K::DescribedPhotos,
                             &K::AttachmentsTab};
    return {
        jobKind("S-", salesOrder),
        jobKind("DS", salesOrder, {&K::ChecklistUnconfirmed}),
        jobKind("ST", salesOrder, {&K::ChecklistUnconfirmed}),
        jobKind("CL", salesOrder, {&K::ChecklistUnconfirmed, &K::KeyBeforeDash}),
        jobKind("CW", workOrder, {&K::KeyBeforeDash}),
        jobKind("W-", workOrder, {&K::ChecklistWithoutSalesOrder}),
        jobKind("WO", workOrder),
        jobKind("F-", fixedAsset, assetRules),
        jobKind("FS", serializedAsset, assetRules),
        jobKind("E-", employee),
        jobKind("P-", purchaseOrder, {&K::ChecklistWithoutSalesOrder}),
        jobKind("TG", trussJob,
                {&K::ChecklistWithoutSalesOrder, &K::NoSalesOrderOnChecklist, &K::TrussInspection,
                 &K::AttachmentsTab}),
    };
}

const QList<TJobKind>& jobKinds()
{
    static const QList<TJobKind> kinds = makeJobKinds();
    return kinds;
}

// The kind a prefix names (compared exactly). An unknown prefix names none: not Known(), every rule off.
const TJobKind& jobKindOf(const QString& prefix)
{
    for (const TJobKind& kind : jobKinds())
        if (kind.Prefix == prefix) return kind;
    static const TJobKind none;
    return none;
}

const TLookUpGet ChecklistGet{&TDm::FDMTSiteHazards, &TDm::FDTASiteHazards, "qrySiteHazards",
                              &TDm::EMSFDClientSiteHazards, "Capture/SOHazards"};

// One get of a look-up: "Database" and the request's own key, nothing else.
void getInto(const TLookUpGet& get, const QString& key, const QString& value)
{
    TdmCaptureClient* dm = dmCaptureClient;
    GetInto(dm->*get.Table, dm->*get.Adapter, get.DataSet, dm->*get.Client, get.Resource,
            {{QStringLiteral("Database"), Global::Database}, {key, value}});
}

QString fieldText(TFDMemTable* table, const QString& field)
{
    return table->FieldByName(field).AsString();
}

// The working notice of a send phase, with its progress bar from 0 to maximum, repainted at a
// steady pace while the phase runs.
class TSendProgress
{
public:
    TSendProgress(const QString& notice, bool paintNow, int maximum)
        : FWait(showNotice(notice)), FPacer(FWait->Panel1), FBar(FWait->ProgressBar1)
    {
        FBar->setVisible(true);
        FBar->setMaximum(maximum);
        FBar->setValue(0);
        // The notice is laid out and marked for painting in full now, while the window still has to
        // paint the question's hiding: left to the event loop, the deferred updates of its showing
        // would paint the whole window beneath the translucent overlay a second time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        if (paintNow) ProcessMessages();
    }
    void Step(const QString& text, int value, bool last)
    {
        FWait->UpdateMessageText(text, true);
        FBar->setValue(value);
        FPacer.Repaint(last);
    }
    void HideBar() { FBar->setVisible(false); }

private:
    static TWaitFrame* showNotice(const QString& notice)
    {
        frmBrindleClient->ShowMessageDlg(notice, dtWorking, mtNone);
        return frmBrindleClient->WaitFrame()->Frame();
    }

    TWaitFrame* FWait;
    TRepaintPacer FPacer;
    QProgressBar* FBar;
};
} // namespace

TBrindleFrame::TBrindleFrame(QWidget* parent)
    : QFrame(parent), bsSiteHazards(new TBindSourceDB(this)), bsFAHdr(new TBindSourceDB(this)),
      bsFAAttach(new TBindSourceDB(this)), bsTGCAttach(new TBindSourceDB(this))
{
    setupUi(this);
    bsSiteHazards->setObjectName(QStringLiteral("bsSiteHazards"));
    bsFAHdr->setObjectName(QStringLiteral("bsFAHdr"));
    bsFAAttach->setObjectName(QStringLiteral("bsFAAttach"));
    bsTGCAttach->setObjectName(QStringLiteral("bsTGCAttach"));
    bsSiteHazards->SetDataSet(dmCaptureClient->FDMTSiteHazards);
    bsFAHdr->SetDataSet(dmCaptureClient->FDMTFAHdr);
    bsFAAttach->SetDataSet(dmCaptureClient->FDMTFAAttach);
    bsTGCAttach->SetDataSet(dmCaptureClient->FDMTTGCAttachments);

    dbgSiteHazards->SetDataSource(bsSiteHazards);
    dbgSiteHazards->SetDataFontSize(20);
    dbgSiteHazards->AddColumn(QStringLiteral("dbgSiteHazardsDEFAULT_STATUS"),
                              QStringLiteral("DEFAULT_STATUS"), QStringLiteral("Status"), 60, false, true);
    dbgSiteHazards->AddColumn(QStringLiteral("dbgSiteHazardsSHORT_DESCRIPTION"),
                              QStringLiteral("SHORT_DESCRIPTION"), QStringLiteral("Description"), 325, true,
                              false);
    dbgSiteHazards->AddColumn(QStringLiteral("dbgSiteHazardsDESCRIPTION"), QStringLiteral("DESCRIPTION"),
                              QStringLiteral("Description"), 800, true, false);
    dbgImage->SetDataSource(bsTGCAttach);
    dbgImage->AddColumn(QStringLiteral("dbgImageDESCRIPTION"), QStringLiteral("DESCRIPTION"),
                        QStringLiteral("DESCRIPTION"), 782, true, false);

    connectGuarded(dbgImage, &TDBGrid::OnDblClick, this, [this] { dbgImageDblClick(dbgImage); });
    connectGuarded(dbgImage, &TDBGrid::OnTap, this, [this] { dbgImageTap(dbgImage, QPointF()); });

    btnCamera->setIcon(QIcon(QStringLiteral(":/images/capture/camera.svg")));
    btnScanReset->setProperty("Tag", 0);
    SetTabVisible(tabSiteHazards, false);

    connectGuarded(btnScanReset, &QToolButton::clicked, this, [this] { btnScanResetClick(btnScanReset); });
    TakePhotoFromCameraAction1 = new TTakePhotoFromCameraAction(this);
    TakePhotoFromCameraAction1->setObjectName(QStringLiteral("TakePhotoFromCameraAction1"));
    TakePhotoFromLibraryAction = new TTakePhotoFromLibraryAction(this);
    TakePhotoFromLibraryAction->setObjectName(QStringLiteral("TakePhotoFromLibraryAction"));
    connectGuarded(TakePhotoFromCameraAction1, &TTakePhotoFromCameraAction::OnDidFinishTaking, this,
                   [this](const QImage& image) { TakePhotoFromCameraAction1DidFinishTaking(image); });
    connectGuarded(TakePhotoFromLibraryAction, &TTakePhotoFromLibraryAction::OnDidFinishTaking, this,
                   [this](const QImage& image) { TakePhotoFromLibraryActionDidFinishTaking(image); });
    connect(btnCamera, &QToolButton::clicked, TakePhotoFromCameraAction1, &QAction::trigger);
    connectGuarded(lstHistory, &TListView::OnItemClick, this,
                   [this](QListWidgetItem* item) { lstHistoryItemClick(lstHistory, item); });
    connectGuarded(lstHistory, &TListView::OnDeleteItem, this,
                   [this](int index) { lstHistoryDeleteItem(lstHistory, index); });
    connectGuarded(lstHistory, &TListView::OnDblClick, this, [this] { lstHistoryDblClick(lstHistory); });
    // Users take seconds between a photo and Send, so each photo is encoded as it enters the list and
    // a send mostly finds its files made. Following the list's model catches every way a photo comes,
    // changes or goes.
    QAbstractItemModel* photos = lstHistory->model();
    connectGuarded(photos, &QAbstractItemModel::rowsInserted, this, [this] { encodeListedPhotos(); });
    connectGuarded(photos, &QAbstractItemModel::rowsRemoved, this, [this] { encodeListedPhotos(); });
    connectGuarded(photos, &QAbstractItemModel::modelReset, this, [this] { encodeListedPhotos(); });
    connectGuarded(photos, &QAbstractItemModel::dataChanged, this,
                   [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                       if (roles.isEmpty() || roles.contains(TListViewItem::BitmapRole)) encodeListedPhotos();
                   });
    imgCameraView->installEventFilter(this);
    connectGuarded(btnSend, &QToolButton::clicked, this, [this] { btnSendClick(btnSend); });
    connectGuarded(btnSiteHazardConfirmed, &QToolButton::clicked, this,
                   [this] { btnSiteHazardConfirmedClick(btnSiteHazardConfirmed); });
    rectSiteHazardButton->installEventFilter(this);
    rectComment->installEventFilter(this);
    connectGuarded(edOdometerReading, &QLineEdit::textChanged, this,
                   [this] { edOdometerReadingChangeTracking(edOdometerReading); });
    connectGuarded(bsSiteHazards, &TBindSourceDB::OnDataChange, this,
                   [this](TField* field) { bsSiteHazardsSubDataSourceDataChange(bsSiteHazards, field); });
    for (QRadioButton* rb : {rgSiteHazardLumber, rgSiteHazardFinishing, rgSiteHazardInspection})
        connectGuarded(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
            if (on) rgSiteHazardLumberChange(rb);
        });
    // The answers to this frame's questions.
    const auto answers = [this](TMsgType msgType, void (TBrindleFrame::*handler)(int)) {
        frmBrindleClient->RegisterMsgHandler(msgType, this,
                                             [this, handler](int answer) { (this->*handler)(answer); });
    };
    answers(mtSendToServer, &TBrindleFrame::SendToServerAnswered);
    answers(mtResetCapture, &TBrindleFrame::ResetCaptureAnswered);
    answers(mtSameMileage, &TBrindleFrame::SameMileageAnswered);
    answers(mtTrussInspection, &TBrindleFrame::TrussInspectionAnswered);
    answers(mtFailureSeverity, &TBrindleFrame::FailureSeverityAnswered);
}

bool TBrindleFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The confirm bar answers a tap anywhere on it, not only on its button.
    if ((watched == rectSiteHazardButton || watched == rectComment) &&
        event->type() == QEvent::MouseButtonRelease) {
        btnSiteHazardConfirmedClick(watched);
        return true;
    }
    if (watched == imgCameraView && event->type() == QEvent::MouseButtonRelease) {
        imgCameraViewClick(imgCameraView);
        return true;
    }
    if (watched == imgCameraView && event->type() == QEvent::Resize) SetPreview(FPreview);
    return QFrame::eventFilter(watched, event);
}

bool TBrindleFrame::IsTabVisible(QWidget* page) const
{
    const int i = tcBrindle->indexOf(page);
    return i >= 0 && tcBrindle->isTabVisible(i);
}

void TBrindleFrame::SetTabVisible(QWidget* page, bool visible)
{
    const int i = tcBrindle->indexOf(page);
    if (i >= 0) tcBrindle->setTabVisible(i, visible);
}

void TBrindleFrame::btnScanResetClick(QObject*)
{
    frmBrindleClient->SetLatLng();
    if (btnScanReset->property("Tag").toInt() != 0) {
        if (PictureNumber >= 1 && lstHistory->count() > 0)
            frmBrindleClient->ShowMessageDlg(QStringLiteral("All Pictures Will Be Discarded - Continue?"),
                                             dtConfirmation, mtResetCapture);
        else
            SetMobileLabels(false);
        return;
    }
    if (!TMSFMXNativeBarCodeScannerPopup1) {
        TMSFMXNativeBarCodeScannerPopup1 = new TTMSFMXNativeBarCodeScannerPopup(this);
        TMSFMXNativeBarCodeScannerPopup1->setObjectName(QStringLiteral("TMSFMXNativeBarCodeScannerPopup1"));
        connectGuarded(
            TMSFMXNativeBarCodeScannerPopup1, &TTMSFMXNativeBarCodeScannerPopup::OnCaptureCode, this,
            [this](const TBarcodeCode& code) { BarCodeScanned(TMSFMXNativeBarCodeScannerPopup1, code); });
    }
    frmBrindleClient->GetConnection();
    SetTabControls();
    if (frmBrindleClient->HostConnected()) ProcessBarcode();
}

// OK on a notice after sending or saving resets the frame, which asks first when pictures are left;
// Yes there drops them.
void TBrindleFrame::ResetCaptureAnswered(int MsgResult)
{
    if (MsgResult == mrOk) btnScanResetClick(btnScanReset);
    if (MsgResult == mrYes) SetMobileLabels(false);
}

void TBrindleFrame::SetTabControls()
{
    if (frmBrindleClient->HostConnected())
        SetMessageText();
    else
        frmBrindleClient->ConfigAction->trigger();
}

void TBrindleFrame::SetMessageText()
{
    lbMessage->setText(FSoNo != 0 ? QStringLiteral("Sales Order: ") + QString::number(FSoNo) : IdleMessage());
}

void TBrindleFrame::ProcessBarcode()
{
    TMSFMXNativeBarCodeScannerPopup1->Show(false);
}

void TBrindleFrame::BarCodeScanned(QObject*, const TBarcodeCode& ACode)
{
    ParseBarCode(ACode.Code);
}

void TBrindleFrame::SetMobileLabels(bool Value)
{
    btnLoad->setVisible(false);
    btnCamera->setVisible(true);
    btnCamera->setEnabled(Value);
    dbgSiteHazards->findChild<TDBGridColumn*>(QStringLiteral("dbgSiteHazardsDESCRIPTION"))->SetVisible(false);
    // Sees the camera button's new state but the list, the job and the confirmation as they were.
    ActivateSendButton();
    frmBrindleClient->SetScanned(Value);
    TFDMemTable* hazards = dmCaptureClient->FDMTSiteHazards;
    if (Value) {
        const TJobKind& kind = jobKindOf(Prefix);
        if (!kind.Asset) {
            rectMileage->setVisible(false);
            rectRecType->setVisible(true);
            hazards->SetFilter(LumberFilter);
            rgSiteHazardLumber->setChecked(true);
            tcBrindle->setTabText(tcBrindle->indexOf(tabSiteHazards), QStringLiteral("Site Hazards"));
            SetTabVisible(tabAttachments, kind.AttachmentsTab);
        } else {
            rectMileage->setVisible(true);
            rectRecType->setVisible(false);
            SetTabVisible(tabAttachments, kind.AttachmentsTab);
            hazards->SetFilter(AssetFilter);
            rgSiteHazardLumberChange(rgSiteHazardLumber);
            tcBrindle->setTabText(tcBrindle->indexOf(tabSiteHazards), QStringLiteral("Inspection"));
        }
        btnScanReset->setText(QStringLiteral("Reset"));
        btnScanReset->setProperty("Tag", 1);
        return;
    }
    tcBrindle->setCurrentWidget(tabPictures);
    frmBrindleClient->ClearMarkers(1);
    lbMessage->setText(IdleMessage());
    btnScanReset->setText(QStringLiteral("Scan"));
    btnScanReset->setProperty("Tag", 0);
    PictureNumber = 0;
    lstHistory->clear();
    FSoNo = 0;
    FFAHdrID = 0;
    CurrentMileage = 0;
    FDestination.clear();
    memComment->clear();
    lbAddress->setVisible(false);
    lbAddress->setText(FDestination);
    edOdometerReading->clear();
    SetPreview(QImage());
    SetSiteHazardConfirmed(false);
    rgSiteHazardLumber->setChecked(true);
    hazards->SetFilter(LumberFilter);
    SetTabVisible(tabSiteHazards, false);
    SetTabVisible(tabAttachments, false);
    clearJobSite();
}

void TBrindleFrame::clearJobSite()
{
    frmBrindleClient->DropPendingMapWork();
    frmBrindleClient->SetDestinationRec(TMapCoordinate());
    TGoogleMapsFrame* maps = frmBrindleClient->GoogleMapsFrame();
    maps->lbDirections->clear();
    TMapControl* map = maps->TMSFNCGoogleMaps1;
    map->ClearPolylines();
    map->ZoomToBounds(map->MarkerCoordinates());
    map->Marker(1).Visible = false;
}

// The job on the frame as a look-up starts, put back when the look-up finds nothing or fails.
class TBrindleFrame::TLoadedJob
{
public:
    TLoadedJob(TBrindleFrame& frame, const TJobKind& next)
        : FFrame(frame), FScanData(frame.FScanData), FPrefix(frame.Prefix), FSuffix(frame.Suffix),
          FSoNo(frame.FSoNo), FFAHdrID(frame.FFAHdrID), FPreviousMileage(frame.PreviousMileage),
          FMessage(frame.lbMessage->text()), FAddress(frame.lbAddress->text()),
          FChecklistFilter(dmCaptureClient->FDMTSiteHazards->Filter())
    {
        // The tables the look-up fills before it knows whether the job exists. The checklist's own
        // get comes last, and a get that fails changes nothing.
        if (!next.Known()) return;
        for (const TLookUpGet& get : QList<TLookUpGet>{next.LookUp} + next.FollowUps) {
            TFDMemTable* table = dmCaptureClient->*get.Table;
            std::unique_ptr<TFDMemTable> rows;
            if (table->Active()) {
                rows = std::make_unique<TFDMemTable>();
                rows->AssignData(*table);
            }
            FTables.emplace_back(table, std::move(rows));
        }
    }

    // byError: the look-up ended in an error, which tells the user instead of the message bar.
    void Restore(bool byError)
    {
        FFrame.FScanData = FScanData;
        FFrame.Prefix = FPrefix;
        FFrame.Suffix = FSuffix;
        FFrame.FSoNo = FSoNo;
        FFrame.FFAHdrID = FFAHdrID;
        FFrame.PreviousMileage = FPreviousMileage;
        for (const auto& [table, rows] : FTables) {
            if (rows)
                table->AssignData(*rows);
            else if (table->Active())
                table->EmptyDataSet();
        }
        dmCaptureClient->FDMTSiteHazards->SetFilter(FChecklistFilter);
        FFrame.lbAddress->setText(FAddress);
        if (byError) FFrame.lbMessage->setText(FMessage);
    }

private:
    TBrindleFrame& FFrame;
    QString FScanData, FPrefix, FSuffix;
    int FSoNo, FFAHdrID, FPreviousMileage;
    QString FMessage, FAddress, FChecklistFilter;
    std::vector<std::pair<TFDMemTable*, std::unique_ptr<TFDMemTable>>> FTables;
};

void TBrindleFrame::ParseBarCode(const QString& Code)
{
    // Photos and checklist are sent under the frame's reference and keys: while a job is loaded, a
    // reference that finds no job (or whose look-up fails) must not take them over.
    std::optional<TLoadedJob> loaded;
    if (btnScanReset->property("Tag").toInt() != 0) loaded.emplace(*this, jobKindOf(Code.left(2)));
    FScanData = Code;
    Prefix = Code.left(2);
    Suffix = Code.mid(2);
    bool found = false;
    try {
        found = !Suffix.isEmpty() && VerifiedData();
    } catch (...) {
        if (loaded) loaded->Restore(true);
        throw;
    }
    if (!found) {
        if (loaded) loaded->Restore(false);
        return;
    }
    // The previous job's address, site, route and distance are wrong for this one, whether it has a
    // site or not; placeJobSite shows this job's. A job without a site sends 0, which means none.
    FDestination.clear();
    FLatitude = 0;
    FLongitude = 0;
    lbAddress->setVisible(false);
    lbAddress->setText(FDestination);
    clearJobSite();
    placeJobSite();
    SetMobileLabels(true);
}

void TBrindleFrame::placeJobSite()
{
    const TJobKind& kind = jobKindOf(Prefix);
    if (kind.Site.isEmpty()) return;
    // A sales order's or a work order's site is known only with its sales order.
    const bool ofSalesOrder =
        kind.KeyIs == TKeyIs::SalesOrder || !kind.FieldOf(TRowField::SalesOrder).isEmpty();
    if (ofSalesOrder && FSoNo == 0) return;
    TFDMemTable* source = dmCaptureClient->*kind.LookUp.Table;
    FDestination = JoinAddress(fieldText(source, kind.Site[0]), fieldText(source, kind.Site[1]),
                               fieldText(source, kind.Site[2]));
    FLatitude = source->FieldByName(QStringLiteral("LATITUDE")).AsFloat();
    FLongitude = source->FieldByName(QStringLiteral("LONGITUDE")).AsFloat();
    lbAddress->setVisible(true);
    lbAddress->setText(FDestination);
    if (TMapCoordinate{FLatitude, FLongitude}.IsSet())
        markJobSite();
    else
        frmBrindleClient->GeoCode->GetGeocoding(
            FDestination, [this](const TGeocodingRequest& request) { GeocodingResult(request); },
            frmBrindleClient->MapWorkID(), QString(), 0);
}

void TBrindleFrame::markJobSite()
{
    TMapControl* map = frmBrindleClient->GoogleMapsFrame()->TMSFNCGoogleMaps1;
    TMapMarker& marker = map->Marker(1);
    marker.Latitude = FLatitude;
    marker.Longitude = FLongitude;
    marker.Title = FDestination;
    marker.Visible = true;
    frmBrindleClient->SetDestinationRec(TMapCoordinate{FLatitude, FLongitude});
}

void TBrindleFrame::GeocodingResult(const TGeocodingRequest& ARequest)
{
    // Asked for a job that is no longer loaded.
    if (ARequest.ID != frmBrindleClient->MapWorkID()) return;
    if (ARequest.Items.isEmpty()) return;
    FLatitude = ARequest.Items.first().Coordinate.Latitude;
    FLongitude = ARequest.Items.first().Coordinate.Longitude;
    markJobSite();
}

bool TBrindleFrame::VerifiedData()
{
    bool Result = false;
    FSoNo = 0;
    FFAHdrID = 0;
    PreviousMileage = 0;
    // A look-up that fails, by its answer or by an error, leaves no asset behind: the drawer offers an
    // asset's inspection reports by its id.
    struct AssetGuard
    {
        int& id;
        bool keep = false;
        ~AssetGuard()
        {
            if (!keep) id = 0;
        }
    } assetGuard{FFAHdrID};
    TdmCaptureClient* dm = dmCaptureClient;

    const TJobKind& kind = jobKindOf(Prefix);
    if (kind.Known()) {
        if (kind.KeyBeforeDash) Suffix = beforeDash(Suffix);
        QString key = Suffix;
        if (kind.KeyIs != TKeyIs::Text) {
            const int number = StrToInt(Suffix);
            if (kind.KeyIs == TKeyIs::SalesOrder) FSoNo = number;
            if (kind.KeyIs == TKeyIs::Asset) FFAHdrID = number;
            key = QString::number(number);
        }
        getInto(kind.LookUp, kind.Key, key);
        TFDMemTable* row = dm->*kind.LookUp.Table;
        if (!row->Eof()) {
            QStringList shown;
            for (const QString& field : kind.LabelFields)
                shown << fieldText(row, field);
            QString line = kind.Label + shown.join(QStringLiteral(" - "));
            const QString salesOrder = kind.FieldOf(TRowField::SalesOrder);
            if (!salesOrder.isEmpty()) {
                const int soNo = row->FieldByName(salesOrder).AsInteger();
                if (soNo != 0) {
                    line = SalesOrderLabel + fieldText(row, salesOrder);
                    FSoNo = soNo;
                }
            }
            lbMessage->setText(line);
            if (kind.EmptiesAddress) lbAddress->setText(QString());
            const QString asset = kind.FieldOf(TRowField::Asset);
            if (!asset.isEmpty()) FFAHdrID = row->FieldByName(asset).AsInteger();
            const QString mileage = kind.FieldOf(TRowField::Mileage);
            if (!mileage.isEmpty()) PreviousMileage = row->FieldByName(mileage).AsInteger();
            for (const TLookUpGet& followUp : kind.FollowUps)
                getInto(followUp, kind.Key, key);
            Result = true;
        }
    }

    if (Result && (FSoNo != 0 || kind.ChecklistWithoutSalesOrder)) {
        TFDMemTable* hazards = dm->FDMTSiteHazards;
        hazards->SetFilter(kind.Asset ? AssetFilter : LumberFilter);
        const QString assetClass = kind.FieldOf(TRowField::AssetClass);
        const QString faClass =
            assetClass.isEmpty() ? QStringLiteral("0") : fieldText(dm->*kind.LookUp.Table, assetClass);
        getInto(ChecklistGet, QStringLiteral("FA_CLASS_ID"), faClass);
        // The confirmation was given to the checklist just replaced, not to this job's.
        SetSiteHazardConfirmed(false);
        if (hazards->RecordCount() == 0) lbMessage->setText(QStringLiteral("Site Hazard Info Not Setup!"));
        frmBrindleClient->SetLatLng();
        const bool show = (frmBrindleClient->SiteHazardInfo() || kind.Asset) && !kind.ChecklistUnconfirmed;
        SetTabVisible(tabSiteHazards, show);
        if (show && kind.Asset) tcBrindle->setCurrentWidget(tabSiteHazards);
    }
    // Only once every get went through: a failed one leaves the loaded job's headers in place.
    if (Result) dropOtherJobHeaders();
    if (!Result) {
        lbMessage->setText(QStringLiteral("** Invalid Data: ") + FScanData);
        FSoNo = 0;
    }
    assetGuard.keep = Result;
    return Result;
}

void TBrindleFrame::dropOtherJobHeaders()
{
    // Sending copies keys from every header table that holds a row; a table left over from an earlier
    // job of another kind would stamp that job's keys on this job's checklist. An asset's documents and
    // history, and a truss job's documents, belong to their job alone.
    TdmCaptureClient* dm = dmCaptureClient;
    const TJobKind& job = jobKindOf(Prefix);
    QSet<TFDMemTable*> emptied;
    for (const TJobKind& kind : jobKinds()) {
        // The prefixes of one kind share its tables.
        if (kind.LookUp.Table == job.LookUp.Table) continue;
        for (const TLookUpGet& get : QList<TLookUpGet>{kind.LookUp} + kind.FollowUps) {
            TFDMemTable* table = dm->*get.Table;
            if (table->Active() && !emptied.contains(table)) table->EmptyDataSet();
            emptied.insert(table);
        }
    }
}

void TBrindleFrame::SetSiteHazardConfirmed(bool Value)
{
    FSiteHazardConfirmed = Value;
    const QColor colour = Value ? Green : Red;
    // The layout's style sheet picks the green or red fill by this property.
    rectSiteHazardButton->setProperty("Confirmed", Value);
    rectSiteHazardButton->style()->unpolish(rectSiteHazardButton);
    rectSiteHazardButton->style()->polish(rectSiteHazardButton);
    tcBrindle->tabBar()->setTabTextColor(tcBrindle->indexOf(tabSiteHazards), colour);
    btnSiteHazardConfirmed->setText(Value ? QStringLiteral("Confirmed") : QStringLiteral("Confirm"));
    ActivateSendButton();
}

void TBrindleFrame::rgSiteHazardLumberChange(QObject*)
{
    QString filter;
    if (jobKindOf(Prefix).Asset)
        filter = AssetFilter;
    else if (rgSiteHazardLumber->isChecked())
        filter = LumberFilter;
    else if (rgSiteHazardFinishing->isChecked())
        filter = FinishingFilter;
    else
        filter = InspectionFilter;
    dmCaptureClient->FDMTSiteHazards->SetFilter(filter);
}

TBrindleFrame::~TBrindleFrame()
{
    // The list outlives this part of the frame and empties its model as it goes.
    lstHistory->model()->disconnect(this);
}

void TBrindleFrame::encodeListedPhotos()
{
    QList<QImage> listed;
    listed.reserve(lstHistory->count());
    for (int i = 0; i < lstHistory->count(); ++i)
        if (const TListViewItem* item = lstHistory->Item(i)) listed << item->Bitmap();
    FPhotoJpegs.Retain(listed);
    for (const QImage& photo : std::as_const(listed))
        FPhotoJpegs.Start(photo);
}

void TBrindleFrame::SetPreview(const QImage& image)
{
    FPreview = image;
    if (image.isNull()) {
        imgCameraView->clear();
        return;
    }
    imgCameraView->setPixmap(
        QPixmap::fromImage(image.scaled(imgCameraView->size() * imgCameraView->devicePixelRatioF(),
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TBrindleFrame::AddPhoto(const QImage& image, bool fromCamera)
{
    SetPreview(image);
    ++PictureNumber;
    lstHistory->BeginUpdate();
    TListViewItem* item = lstHistory->AddItem();
    item->SetText(FScanData);
    item->SetDetail(Suffix + QStringLiteral("-IMG") + QString::number(PictureNumber));
    item->SetBitmap(fromCamera ? image : FPreview);
    lstHistory->EndUpdate();
    lstHistory->SetSelected(item);
    ActivateSendButton();
}

void TBrindleFrame::TakePhotoFromCameraAction1DidFinishTaking(const QImage& Image)
{
    AddPhoto(Image, true);
}

void TBrindleFrame::TakePhotoFromLibraryActionDidFinishTaking(const QImage& Image)
{
    AddPhoto(Image, false);
}

void TBrindleFrame::DoDidFinishLibrary(const QImage& Image)
{
    AddPhoto(Image, false);
}

void TBrindleFrame::DoIt()
{
    if (!FPicker) {
        FPicker = new TTakePhotoFromLibraryAction(this);
        FPicker->SetMaxWidth(640);
        FPicker->SetMaxHeight(640);
        connectGuarded(FPicker, &TTakePhotoFromLibraryAction::OnDidFinishTaking, this,
                       [this](const QImage& image) { DoDidFinishLibrary(image); });
    }
    FPicker->trigger();
}

void TBrindleFrame::lstHistoryItemClick(QObject*, QListWidgetItem* AItem)
{
    if (TListViewItem* item = TListViewItem::From(AItem)) SetPreview(item->Bitmap());
}

void TBrindleFrame::lstHistoryDeleteItem(QObject*, int AIndex)
{
    // After the first photo goes there is none before it: the new first one shows instead.
    if (lstHistory->count() > 0)
        SetPreview(lstHistory->Item(qMax(0, AIndex - 1))->Bitmap());
    else
        SetPreview(QImage());
    ActivateSendButton();
}

void TBrindleFrame::imgCameraViewClick(QObject*)
{
    if (lstHistory->count() > 0) ShowCapturedImage(FPreview);
}

void TBrindleFrame::ShowCapturedImage(const QImage& bitmap)
{
    frmBrindleClient->SetCapturedImage(bitmap);
    frmBrindleClient->ShowPictureAction->trigger();
}

void TBrindleFrame::lstHistoryDblClick(QObject*)
{
    if (!jobKindOf(Prefix).DescribedPhotos) return;
    TListViewItem* item = lstHistory->Selected();
    if (!item) return;
    QDialog* prompt = InputQuery(
        QStringLiteral("Enter Description"), {QStringLiteral("Description:")}, {item->Detail()},
        [this](int result, const QStringList& values) { OnInputQueryImageDesc_Close(result, values); });
    // The attachment's description column holds 100 characters; a longer text would be cut on sending.
    if (auto* edit = prompt ? prompt->findChild<QLineEdit*>() : nullptr) edit->setMaxLength(100);
}

void TBrindleFrame::OnInputQueryImageDesc_Close(int AResult, const QStringList& AValues)
{
    const QString description = AValues.isEmpty() ? QString() : trimControl(AValues.first());
    if (AResult != 1 || description.isEmpty()) return;
    TFDMemTable* asset = dmCaptureClient->FDMTFAHdr;
    const auto headerText = [asset](const char* field) {
        return asset->Active() && asset->FindField(QString::fromLatin1(field))
                   ? trimControl(asset->FieldByName(QString::fromLatin1(field)).AsString())
                   : QString();
    };
    // Only for the duplicate check: the file the description would name among the asset's documents.
    const QString candidate =
        joinPath(headerText("ATTACHMENT_PATH"),
                 joinPath(headerText("DESCRIPTION"), description + QStringLiteral(".bmp")));
    TFDMemTable* files = dmCaptureClient->FDMTFAAttach;
    if (files->Active()) {
        const int command = files->FieldByName(QStringLiteral("COMMAND")).Index();
        for (int row = 0; row < files->RecordCount(); ++row)
            if (files->ViewValue(row, command).toString().compare(candidate, Qt::CaseInsensitive) == 0) {
                frmBrindleClient->ShowMessageDlg(QStringLiteral("Filename Already Exists - Retry!"),
                                                 dtInformation, mtNone);
                return;
            }
    }
    TListViewItem* item = lstHistory->Selected();
    if (!item) {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("No Picture Is Selected - Retry!"), dtInformation,
                                         mtNone);
        return;
    }
    item->SetDetail(description);
    item->SetTag(1);
}

void TBrindleFrame::EditChecklist()
{
    TFDMemTable* hazards = dmCaptureClient->FDMTSiteHazards;
    const TDataSetState state = hazards->State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey) hazards->Edit();
}

void TBrindleFrame::btnSiteHazardConfirmedClick(QObject*)
{
    TFDMemTable* hazards = dmCaptureClient->FDMTSiteHazards;
    if (FFAHdrID != 0) {
        const QString text = edOdometerReading->text();
        if (text.isEmpty()) {
            frmBrindleClient->ShowMessageDlg(QStringLiteral("Current Mileage is Required."), dtInformation,
                                             mtNone);
            return;
        }
        CurrentMileage = StrToInt(text);
        if (CurrentMileage < PreviousMileage) {
            frmBrindleClient->ShowMessageDlg(
                QStringLiteral("Entered Mileage of %1 Must Be >= Previous Mileage of %2")
                    .arg(CurrentMileage)
                    .arg(PreviousMileage),
                dtInformation, mtNone);
            edOdometerReading->setFocus();
            return;
        }
        if (CurrentMileage == PreviousMileage) {
            if (hazards->State() == dsEdit) hazards->Post();
            frmBrindleClient->ShowMessageDlg(
                QStringLiteral(
                    "Entered Mileage of %1 is the Same as the Previous Mileage Entered - Continue?")
                    .arg(CurrentMileage),
                dtConfirmation, mtSameMileage);
            return;
        }
        SetSiteHazardConfirmed(true);
        if (InspectionFailed()) {
            if (hazards->State() == dsEdit) hazards->Post();
            frmBrindleClient->ShowMessageDlg(QStringLiteral("Please Enter Severity of Inspection Failure"),
                                             dtSeverity, mtFailureSeverity);
        } else {
            EditChecklist();
            hazards->FieldByName(QStringLiteral("CURRENT_MILEAGE")).SetAsInteger(CurrentMileage);
            hazards->Post();
        }
        return;
    }
    if (hazards->State() == dsEdit) hazards->Post();
    SetSiteHazardConfirmed(true);
    tcBrindle->setCurrentWidget(tabPictures);
}

void TBrindleFrame::SameMileageAnswered(int MsgResult)
{
    SetSiteHazardConfirmed(MsgResult == mrYes);
    if (MsgResult != mrYes) return;
    if (InspectionFailed())
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Please Enter Severity of Inspection Failure"),
                                         dtSeverity, mtFailureSeverity);
    else
        WriteSeverity(0);
}

void TBrindleFrame::FailureSeverityAnswered(int MsgResult)
{
    WriteSeverity(MsgResult);
}

// As the checklist's own answers: into the current row, posted at once.
void TBrindleFrame::WriteSeverity(int Severity)
{
    EditChecklist();
    bsSiteHazards->DataSet()->FieldByName(QStringLiteral("SEVERITY")).SetAsInteger(Severity);
    dmCaptureClient->FDMTSiteHazards->Post();
}

bool TBrindleFrame::InspectionFailed()
{
    TFDMemTable* hazards = dmCaptureClient->FDMTSiteHazards;
    try {
        // The cursor stays on the first failed item: the severity goes to that row.
        for (hazards->First(); !hazards->Eof(); hazards->Next())
            if (!hazards->FieldByName(QStringLiteral("DEFAULT_STATUS")).AsBoolean()) return true;
        hazards->Last();
        return false;
    } catch (const Exception&) {
        return true;
    }
}

void TBrindleFrame::bsSiteHazardsSubDataSourceDataChange(QObject*, TField* Field)
{
    if (Field && Field->FieldName() == QLatin1String("DEFAULT_STATUS")) SetSiteHazardConfirmed(false);
}

void TBrindleFrame::bsSiteHazardsSubDataSourceStateChange(QObject*)
{
    if (dmCaptureClient->FDMTSiteHazards->State() == dsEdit && !SendingAttachments)
        SetSiteHazardConfirmed(false);
}

void TBrindleFrame::edOdometerReadingChangeTracking(QObject*)
{
    SetSiteHazardConfirmed(false);
}

void TBrindleFrame::dbgSiteHazardsEditingDone(QObject*)
{
    dmCaptureClient->FDMTSiteHazards->Post();
    SetSiteHazardConfirmed(false);
}

void TBrindleFrame::btnSendClick(QObject*)
{
    if (jobKindOf(Prefix).TrussInspection) {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Did The Truss Pass Inspection"), dtConfirmation,
                                         mtTrussInspection);
        return;
    }
    frmBrindleClient->DoAttachments();
}

void TBrindleFrame::TrussInspectionAnswered(int MsgResult)
{
    if (MsgResult == mrCancel) return;
    SetInspectionStatus(MsgResult == mrYes);
    frmBrindleClient->DoAttachments();
}

// The answer to the main form's "Send Information To Server?".
void TBrindleFrame::SendToServerAnswered(int MsgResult)
{
    if (MsgResult != mrYes) return;
    frmBrindleClient->SetMsgType(mtNone);
    const QString error = SendAttachments();
    if (!error.isEmpty()) {
        frmBrindleClient->ShowMessageDlg(error, dtInformation, frmBrindleClient->MsgType());
    } else {
        frmBrindleClient->SetMsgType(mtNone);
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Pictures were Sent Successfully!"), dtInformation,
                                         mtResetCapture);
    }
}

QString TBrindleFrame::SendAttachments()
{
    if (lstHistory->count() > 0) {
        const QString error = sendPhotos();
        if (!error.isEmpty()) return error;
    }
    return IsTabVisible(tabSiteHazards) ? sendChecklist() : QString();
}

QString TBrindleFrame::sendPhotos()
{
    QString Result;
    TdmCaptureClient* dm = dmCaptureClient;
    const int count = lstHistory->count();
    // Files made ahead are taken as they are; any photo without one is encoded on the workers now.
    QList<QImage> pictures;
    pictures.reserve(count);
    for (int i = 0; i < count; ++i)
        pictures.append(lstHistory->Item(i)->Bitmap());
    TJpegBatch jpegs(pictures, PhotoJpegQuality, &FPhotoJpegs);
    pictures.clear();
    // With every file made ahead the rows take no time, and the notice paints while the post is
    // under way instead of before it; otherwise it shows while the rest is encoded.
    TSendProgress progress(QStringLiteral("Sending Pictures - Please Wait..."), !jpegs.Ready(), count);
    TFDMemTable* rows = dm->FDMTAttachments;
    const bool trussInspection = jobKindOf(Prefix).TrussInspection;
    rows->Close();
    rows->Open();
    bool built = true;
    for (int i = 1; i <= count && built; ++i) {
        progress.Step(QStringLiteral("Processing Image: %1 of %2").arg(i).arg(count), i, i == count);
        try {
            const TListViewItem* photo = lstHistory->Item(i - 1);
            rows->Append();
            rows->FieldByName(QStringLiteral("REC_TYPE")).SetAsString(Prefix);
            rows->FieldByName(QStringLiteral("DOCUMENT_ID")).SetAsInteger(StrToInt(Suffix));
            rows->FieldByName(QStringLiteral("LATITUDE")).SetAsFloat(FLatitude);
            rows->FieldByName(QStringLiteral("LONGITUDE")).SetAsFloat(FLongitude);
            rows->FieldByName(QStringLiteral("USER_LOGIN_ID")).SetAsInteger(frmBrindleClient->UserLoginID());
            rows->FieldByName(QStringLiteral("Modified")).SetAsBoolean(photo->Tag() == 1);
            rows->FieldByName(QStringLiteral("DESCRIPTION")).SetAsString(photo->Detail());
            rows->FieldByName(QStringLiteral("BITMAP")).SetAsBytes(jpegs.Take(i - 1));
            if (trussInspection)
                rows->FieldByName(QStringLiteral("TRUSS_INSPECTION_STATUS")).SetAsBoolean(FInspectionStatus);
            rows->Post();
        } catch (const Exception& e) {
            if (rows->State() != dsBrowse && rows->Active()) rows->Cancel();
            Result = QStringLiteral("** An Error Occurred Sending Pictures! - ") + e.Message();
            built = false;
        }
    }
    if (built) {
        try {
            dm->EMSFDClientAttachments->SetResource(QStringLiteral("Capture/PostAttachments?Database=") +
                                                    Global::Database);
            dm->EMSFDClientAttachments->ClearParameters();
            dm->EMSFDClientAttachments->PostUpdates();
        } catch (const Exception& e) {
            Result = e.Message();
        }
    }
    progress.HideBar();
    rows->Close();
    frmBrindleClient->WaitFrame()->Hide(0);
    return Result;
}

QString TBrindleFrame::sendChecklist()
{
    QString Result;
    TdmCaptureClient* dm = dmCaptureClient;
    SendingAttachments = true;
    TFDMemTable* hazards = dm->FDMTSiteHazards;
    TSendProgress progress(QStringLiteral("Sending Hazard Information - Please Wait..."), true,
                           hazards->RecordCount());
    const QString label =
        FFAHdrID != 0 ? QStringLiteral("Processing Inspection: ") : QStringLiteral("Processing Hazard: ");
    const auto holdsRow = [](TFDMemTable* t) { return t->Active() && !t->Eof(); };
    const bool takesSoId = !jobKindOf(Prefix).NoSalesOrderOnChecklist;
    try {
        hazards->First();
        while (!hazards->Eof()) {
            const int position = hazards->RecNo();
            const int rowCount = hazards->RecordCount();
            progress.Step(label + QString::number(position) + QStringLiteral(" of ") +
                              QString::number(rowCount),
                          position, position == rowCount);
            hazards->Edit();
            const auto set = [hazards](const char* field, const QVariant& value) {
                hazards->FieldByName(QString::fromLatin1(field)).SetValue(value);
            };
            if (takesSoId && holdsRow(dm->FDMTSoHdr))
                set("SO_ID", dm->FDMTSoHdr->FieldByName(QStringLiteral("SO_ID")).Value());
            if (FFAHdrID != 0) {
                set("FA_HDR_ID", FFAHdrID);
                set("CURRENT_MILEAGE", CurrentMileage);
            }
            if (holdsRow(dm->FDMTPOHdr))
                set("PO_ID", dm->FDMTPOHdr->FieldByName(QStringLiteral("PO_ID")).Value());
            if (holdsRow(dm->FDMTTGCNo))
                set("ENG_JOBS_HDR_ID", dm->FDMTTGCNo->FieldByName(QStringLiteral("ENG_JOBS_HDR_ID")).Value());
            if (holdsRow(dm->FDMTWOHdr))
                set("WO_HDR_ID", dm->FDMTWOHdr->FieldByName(QStringLiteral("WO_HDR_ID")).Value());
            set("USER_LOGIN_ID", frmBrindleClient->UserLoginID());
            set("ProcessRec", true);
            if (!memComment->toPlainText().isEmpty()) set("COMMENT", memComment->toPlainText());
            hazards->Post();
            hazards->Next();
        }
        dm->EMSFDClientSiteHazards->SetResource(QStringLiteral("Capture/PostHazards?Database=") +
                                                Global::Database);
        dm->EMSFDClientSiteHazards->ClearParameters();
        dm->EMSFDClientSiteHazards->PostUpdates();
    } catch (const Exception& e) {
        if (hazards->State() == dsEdit) hazards->Cancel();
        Result = e.Message();
    }
    hazards->First();
    progress.HideBar();
    SendingAttachments = false;
    return Result;
}

void TBrindleFrame::ActivateSendButton()
{
    const bool jobLoaded = btnCamera->isEnabled() || btnLoad->isEnabled();
    const bool somethingToSend = lstHistory->count() > 0 || FFAHdrID != 0;
    const bool confirmed =
        FSiteHazardConfirmed || !frmBrindleClient->SiteHazardInfo() || jobKindOf(Prefix).ChecklistUnconfirmed;
    btnSend->setEnabled(jobLoaded && somethingToSend && confirmed);
    tcBrindle->tabBar()->setTabTextColor(tcBrindle->indexOf(tabPictures),
                                         lstHistory->count() > 0 ? Green : Red);
}

// The selected document, fetched by its server-side name and shown from the cache folder. The
// file's name comes from the description, made safe, so that server text never picks a folder;
// old documents leave the cache as new ones come.
void TBrindleFrame::dbgImageDblClick(QObject*)
{
    TFDMemTable* documents = dmCaptureClient->FDMTTGCAttachments;
    if (!documents->Active() || documents->RecordCount() == 0) return;
    const QString description = documents->FieldByName(QStringLiteral("DESCRIPTION")).AsString();
    TBackendEndpoint* report = dmCaptureClient->BackendEndpointGetReport;
    report->AddParameter(QStringLiteral("FileName"),
                         documents->FieldByName(QStringLiteral("COMMAND")).AsString());
    report->Execute();
    // Decoding and writing a document of hundreds of megabytes take seconds: they run aside, in the
    // same order, while this thread's event loop runs as it did for the request. The viewer opens here.
    QByteArray reply = report->TakeResponseBytes();
    QString error, stored;
    RunAside({[&] {
        QByteArray pdf;
        if (DecodePdfReply(std::move(reply), pdf, error)) stored = StorePdfInCache(description, pdf);
    }});
    if (!error.isEmpty()) throw Exception(error);
    TOpenPDF::Open(stored);
}

void TBrindleFrame::dbgImageTap(QObject*, const QPointF&) {}

void TBrindleFrame::SetOrientation()
{
    const TScreenService* screen = ScreenService();
    const TScreenOrientation o = screen ? screen->GetScreenOrientation() : TScreenOrientation::Portrait;
    SetPortraitOrientation(o == TScreenOrientation::Portrait || o == TScreenOrientation::InvertedPortrait);
}

void TBrindleFrame::SetPortraitOrientation(bool Value)
{
    FPortraitOrientation = Value;
    if (tcBrindle->currentWidget() != tabSiteHazards) {
        frmBrindleClient->TopToolBar->setVisible(true);
        frmBrindleClient->Layout8->setVisible(true);
        Rectangle1->setVisible(true);
        ToolBar3->setVisible(Value);
        return;
    }
    const auto column = [this](const char* name) {
        return dbgSiteHazards->findChild<TDBGridColumn*>(QLatin1String(name));
    };
    column("dbgSiteHazardsSHORT_DESCRIPTION")->SetVisible(Value);
    column("dbgSiteHazardsDESCRIPTION")->SetVisible(!Value);
    if (Value)
        column("dbgSiteHazardsSHORT_DESCRIPTION")->SetWidth(325);
    else
        column("dbgSiteHazardsDESCRIPTION")->SetWidth(800);
    frmBrindleClient->TopToolBar->setVisible(Value);
    frmBrindleClient->Layout8->setVisible(Value);
    Rectangle1->setVisible(Value);
    lbAddress->setVisible(Value && btnScanReset->text() != QLatin1String("Scan"));
    GroupBox1->setVisible(Value);
    ToolBar3->setVisible(Value);
}
