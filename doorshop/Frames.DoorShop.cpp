#include "Frames.DoorShop.h"

#include "Application.h"
#include "BrindleClient.h"
#include "DoorShopClientdm.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "Threading.h"
#include "data/IniFiles.h"
#include "ui/Bindings.h"
#include "ui/DBGrid.h"
#include "ui/LayoutGrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QHideEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTabBar>
#include <functional>

namespace {

const QColor Yellow = QColor::fromRgba(0xFFFFFF00);
const QColor Pink = QColor::fromRgba(0xFFFFC0CB);
const QColor Orange = QColor::fromRgba(0xFFFFA500);
const QColor LightSkyBlue = QColor::fromRgba(0xFF87CEFA);
const QColor Lime = QColor::fromRgba(0xFF00FF00);
const QColor Purple = QColor::fromRgba(0xFF800080);
const QColor Navy = QColor::fromRgba(0xFF000080);
const QColor White = QColor::fromRgba(0xFFFFFFFF);
const QColor Black = QColor::fromRgba(0xFF000000);
const QColor Green = QColor::fromRgba(0xFF008000);
const QColor Red = QColor::fromRgba(0xFFFF0000);
const QColor NoColour = QColor::fromRgba(0x00000000);

// The door height the shop makes by default; any other height is marked.
const QString StandardHeight = QStringLiteral("6' 8\"");

QString N(const char* s)
{
    return QString::fromLatin1(s);
}

// The colour of a door quantity column: left and right hand, double door, slab.
QColor quantityColour(const QString& field)
{
    if (field == QLatin1String("LHQty")) return Yellow;
    if (field == QLatin1String("RHQty")) return Pink;
    if (field == QLatin1String("DDQty")) return Orange;
    if (field == QLatin1String("SlabQty")) return LightSkyBlue;
    return NoColour;
}

// The colour a door line marks one of its fields with, from the line's values (value(name)); the
// lines grid and the record view mark alike.
QColor lineFieldColour(const QString& field, const std::function<QVariant(const char*)>& value)
{
    if (const QColor colour = quantityColour(field); colour != NoColour)
        return VarToIntDef0(value(field.toLatin1().constData())) >= 1 ? colour : NoColour;
    if (field == QLatin1String("Jamb"))
        return !FDValue::ToText(value("Jamb")).isEmpty() && !FDValue::ToBoolean(value("DEFAULT_JAMB"))
                   ? Lime
                   : NoColour;
    // The FB/RC/MC item and the drilling go with a double door.
    if (field == QLatin1String("FBRCMC") || field == QLatin1String("Drilling"))
        return VarToIntDef0(value("DDQty")) >= 1 ? Orange : NoColour;
    return NoColour;
}

// The widest text a date format gives in the font, over every month and weekday name.
QString widestDateText(const QFontMetrics& metrics, const QLocale& locale, const QString& format)
{
    QString widest;
    int widestWidth = -1;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            const QString text = locale.toString(QDate(2028, month, day), format);
            const int width = metrics.horizontalAdvance(text);
            if (width > widestWidth) {
                widest = text;
                widestWidth = width;
            }
        }
    }
    return widest;
}

const QString LoadingText = QStringLiteral("Loading Door Shop - Please Wait...");

// The working notice of a load, with its bar moved on as each step is done.
class TLoadNotice
{
public:
    static constexpr int Steps = 4; // the last is the board itself

    // Nothing is painted here: every step waits for the server or a worker with the event loop
    // running, which paints the notice as it is.
    TLoadNotice()
    {
        frmBrindleClient->ShowMessageDlg(LoadingText, dtWorking, mtNone);
        FWait = frmBrindleClient->WaitFrame()->Frame();
        FWait->ProgressBar1->setMaximum(Steps);
        FWait->ProgressBar1->setValue(0);
        FWait->ProgressBar1->setVisible(true);
    }
    ~TLoadNotice() { FWait->ProgressBar1->setVisible(false); }

    void Step()
    {
        // The bar would paint itself at once, and the board under it too, instead of with the rest.
        QProgressBar* bar = FWait->ProgressBar1;
        bar->setUpdatesEnabled(false);
        bar->setValue(bar->value() + 1);
        bar->setUpdatesEnabled(true);
    }
    // The load is over and nothing else took the dialog's place: the notice goes.
    void Close()
    {
        FWait->ProgressBar1->setVisible(false);
        if (FWait->MessageText() == LoadingText) frmBrindleClient->WaitFrame()->Hide(0);
    }

private:
    TWaitFrame* FWait = nullptr;
};

} // namespace

TDoorShopFrame::TDoorShopFrame(QWidget* parent)
    : QFrame(parent), bsDoorShop(new TBindSourceDB(this)), bsConfigurator(new TBindSourceDB(this)),
      bsResources(new TBindSourceDB(this)), bsAdditional(new TBindSourceDB(this))
{
    setupUi(this);
    tcDoorShop->tabBar()->hide();
    tcDoorShop->setCurrentWidget(tabOrders);

    bsDoorShop->setObjectName(QStringLiteral("bsDoorShop"));
    bsConfigurator->setObjectName(QStringLiteral("bsConfigurator"));
    bsResources->setObjectName(QStringLiteral("bsResources"));
    bsAdditional->setObjectName(QStringLiteral("bsAdditional"));
    bsDoorShop->SetDataSet(dmDoorShopClient->FDMTDoorShop);
    bsConfigurator->SetDataSet(dmDoorShopClient->FDMTConfigurator);
    bsResources->SetDataSet(dmDoorShopClient->FDMTResources);
    bsAdditional->SetDataSet(dmDoorShopClient->FDMTAdditional);

    const auto action = [this](const char* name, const char* caption) {
        auto* a = new QAction(N(caption), this);
        a->setObjectName(N(name));
        return a;
    };
    btnRefreshAction = action("btnRefreshAction", "Refresh");
    btnDateFilterAction = action("btnDateFilterAction", "All Active");
    btnStartAction = action("btnStartAction", "Action1");
    btnIndicatorAction = action("btnIndicatorAction", ">");
    btnShippingTagsAction = action("btnShippingTagsAction", "Action1");
    btnRefresh->setDefaultAction(btnRefreshAction);
    btnDateFilter->setDefaultAction(btnDateFilterAction);
    // These two keep their own look: two caption lines, and an arrow.
    connect(btnShippingTags, &QToolButton::clicked, btnShippingTagsAction, &QAction::trigger);
    connect(SpeedButton1, &QToolButton::clicked, btnStartAction, &QAction::trigger);
    connectGuarded(btnRefreshAction, &QAction::triggered, this,
                   [this] { btnRefreshActionExecute(btnRefreshAction); });
    connectGuarded(btnDateFilterAction, &QAction::triggered, this,
                   [this] { btnDateFilterActionExecute(btnDateFilterAction); });
    connectGuarded(btnStartAction, &QAction::triggered, this,
                   [this] { btnStartActionExecute(btnStartAction); });
    connectGuarded(btnIndicatorAction, &QAction::triggered, this,
                   [this] { btnIndicatorActionExecute(btnIndicatorAction); });
    connectGuarded(btnShippingTagsAction, &QAction::triggered, this,
                   [this] { btnShippingTagsActionExecute(btnShippingTagsAction); });
    btnDateFilter->setProperty("Tag", 0);

    // The column controls of the orders grid; never shown themselves.
    btnStartEnd = new QPushButton(N("Start"), dbgDoorShopOrders);
    btnStartEnd->setObjectName(QStringLiteral("btnStartEnd"));
    // In device pixels like the grid's text: at 18 points the caption runs into the row's circle.
    QFont big = btnStartEnd->font();
    big.setPixelSize(18);
    btnStartEnd->setFont(big);
    btnStartEnd->hide();
    btnIndicator = new QPushButton(N(">"), dbgDoorShopOrders);
    btnIndicator->setObjectName(QStringLiteral("btnIndicator"));
    btnIndicator->hide();
    connectGuarded(btnStartEnd, &QPushButton::clicked, this, [this] { btnStartEndClick(btnStartEnd); });
    connect(btnIndicator, &QPushButton::clicked, btnIndicatorAction, &QAction::trigger);

    setupGrids();
    setupBindings();
    fitToFonts();

    connectGuarded(deScheduleDate, &QDateEdit::dateChanged, this,
                   [this] { deScheduleDateChange(deScheduleDate); });
    connectGuarded(cbResources, qOverload<int>(&QComboBox::activated), this,
                   [this] { cbResourcesClosePopup(cbResources); });
    connectGuarded(logOrders, &TLayoutGrid::OnExit, this, [this] { logOrdersExit(logOrders); });
}

void TDoorShopFrame::setupGrids()
{
    TDBGrid* orders = dbgDoorShopOrders;
    orders->SetDataSource(bsDoorShop);
    orders->SetDataFontSize(18);
    // The layout's sizes are device pixels; so is its font size, or the dates outgrow their columns.
    QFont data = orders->font();
    data.setPixelSize(18);
    orders->setFont(data);
    orders->verticalHeader()->setDefaultSectionSize(50);
    orders->AddColumn(N("btnStart"), N("Start"), QString(), 110, true)->SetControl(btnStartEnd);
    orders->AddColumn(N("dbgDoorShopOrdersSUBJECT"), N("SUBJECT"), N("Customer"), 400, true);
    orders->AddColumn(N("dbgDoorShopOrdersSCHEDULE_DATE"), N("SCHEDULE_DATE"), N("Scheduled"), 110, true)
        ->SetDateFormat(N("MM/dd/yyyy"));
    orders->AddColumn(N("dbgDoorShopOrdersSalesPerson"), N("SalesPerson"), N("SalesPerson"), 170, true);
    orders->AddColumn(N("dbgDoorShopOrdersPONO"), N("PONO"), N("PONO"), 170, true);
    orders->AddColumn(N("dbgDoorShopOrdersNUMBER_OF_DOORS"), N("NUMBER_OF_DOORS"), N("Doors"), 40, true);
    orders->AddColumn(N("dbgDoorShopOrdersEXP_SHIP_DATE"), N("EXP_SHIP_DATE"), N("Ship Date"), 110, true)
        ->SetDateFormat(N("MM/dd/yyyy"));
    orders->AddColumn(N("dbgDoorShopOrdersUnbound"), N("Indicator"), QString(), 25, true)
        ->SetControl(btnIndicator);
    orders->OnCustomDrawCell = [this](TwwCustomDrawCellArgs& a) {
        dbgDoorShopOrdersCustomDrawCell(dbgDoorShopOrders, a);
    };
    orders->OnCustomAfterDrawCell = [this](TwwCustomDrawCellArgs& a) {
        dbgDoorShopOrdersCustomAfterDrawCell(dbgDoorShopOrders, a);
    };
    // The design's 110 was made for another platform's font; a date is shown whole.
    for (int i = 0; i < orders->ColumnCount(); ++i) {
        TDBGridColumn* column = orders->Columns(i);
        if (column->DateFormat().isEmpty()) continue;
        const QString widest =
            widestDateText(QFontMetrics(orders->font()), QLocale::c(), column->DateFormat());
        column->SetWidth(qMax(column->Width(), orders->CellWidth(widest)));
    }
    // Every column shows without scrolling sideways: the last one holds the way into an order.
    int columnsWidth = 0;
    for (int i = 0; i < orders->ColumnCount(); ++i)
        columnsWidth += orders->Columns(i)->Width();
    if (!orders->verticalHeader()->isHidden()) columnsWidth += orders->verticalHeader()->sizeHint().width();
    orders->setMinimumWidth(columnsWidth + 2 * orders->frameWidth() +
                            orders->verticalScrollBar()->sizeHint().width());

    TDBGrid* lines = wwDataGrid1;
    lines->OnCustomDrawCell = [this](TwwCustomDrawCellArgs& a) {
        dbgConfiguratorCustomDrawCell(wwDataGrid1, a);
    };
    lines->SetDataSource(bsConfigurator);
    lines->verticalHeader()->setDefaultSectionSize(25);
    lines->setWordWrap(true);
    lines->setAlternatingRowColors(true);
    struct Col
    {
        const char* title;
        const char* field;
        int width;
        bool check;
    };
    const Col columns[] = {{"Height", "Height", 50, false},      {"Size", "Size", 50, false},
                           {"LHQty", "LHQty", 45, false},        {"RHQty", "RHQty", 45, false},
                           {"DDQty", "DDQty", 45, false},        {"SlabQty", "SlabQty", 50, false},
                           {"Jamb", "Jamb", 181, false},         {"DoorStop", "DoorStop", 80, false},
                           {"Hinges", "Hinges", 80, false},      {"Finish", "Finish", 100, false},
                           {"F/D", "FRENCH_DOOR", 26, true},     {"FB/RC/MC", "FBRCMC", 80, false},
                           {"Qty", "FB_RC_QUANTITY", 30, false}, {"Drilling", "Drilling", 100, false},
                           {"Doors", "NoOfDoors", 40, false}};
    for (const Col& c : columns)
        lines->AddColumn(N("wwDataGrid1") + N(c.field), N(c.field), N(c.title), c.width, true, c.check);

    TDBGrid* additional = dgAdditional;
    additional->SetDataSource(bsAdditional);
    additional->AddColumn(N("dgAdditionalHdrComment"), N("HdrComment"), N("Product"), 500, true);
    additional->AddColumn(N("dgAdditionalLHQty"), N("LHQty"), N("Quantity"), 85, true);
    additional->AddColumn(N("dgAdditionalDetailComment"), N("DetailComment"), N("Comment"), 500, true);
    additional->AddColumn(N("dgAdditionalNoOfDoors"), N("NoOfDoors"), N("Doors"), 50, true);
    // The lines are yellow, not the grid: its empty part keeps the grid's own colour.
    additional->OnCustomDrawCell = [](TwwCustomDrawCellArgs& a) {
        if (a.CellType == TwwCellType::Data) a.Color = Yellow;
    };

    // The panel's edit boxes are transparent: the panel's own colour shows through them.
    for (QLineEdit* edit : logOrdersPanel->findChildren<QLineEdit*>()) {
        QPalette clear = edit->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(clear);
    }
    // A comment starts at the memo's first line, so its label goes there too rather than in the
    // middle of the row; a painted panel draws both from the top of their boxes.
    lbComment->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbComment->setContentsMargins(0, Memo2->frameWidth() + qRound(Memo2->document()->documentMargin()), 0, 0);
    logOrders->SetPanel(logOrdersPanel);
    logOrders->SetPanelHeight(113);
    fitLinesGridToPanel();
    const std::pair<QLineEdit*, QLabel*> boxes[] = {
        {edHeight, rectLegendHeight}, {edSize, rectLegendSize},
        {edLH, rectLegendLH},         {edRH, rectLegendRH},
        {edDD, rectLegendDD},         {edSlab, rectLegendSlab},
        {edBF, rectLegendBF},         {edJamb, rectLegendJamb},
        {edStop, rectLegendStop},     {edHinges, rectLegendHinges},
        {edFinish, rectLegendFinish}, {edFBRCMC, rectLegendRCFBMC},
        {edFBRCMCQty, rectLegendQty}, {edDrilling, rectLegendDrilling},
        {edDrs, rectLegendDrs}};
    for (const auto& [box, legend] : boxes)
        FLineBoxes.push_back({box, QString(), legend, box->minimumWidth(), legend->minimumWidth()});
    logOrders->SetDataSource(bsConfigurator);
    logOrders->OnCustomDrawControl = [this](TLayoutGridDrawControlArgs& a) {
        wwLayoutGrid1CustomDrawControl(logOrders, a);
    };
}

// The date editor's design width (130) was made for another platform's font and its short dates; in
// ours the editor grows until every date of its format shows whole.
void TDoorShopFrame::fitToFonts()
{
    QDateEdit* editor = deScheduleDate;
    editor->ensurePolished();
    const QFontMetrics metrics(editor->font());
    const QString format = editor->displayFormat();
    const auto textWidth = [&](const QDateTime& at) {
        return metrics.horizontalAdvance(editor->locale().toString(at, format));
    };
    // The editor's own size hint measures the texts of its earliest and latest dates only.
    const int measured = qMax(textWidth(editor->minimumDateTime()), textWidth(editor->maximumDateTime()));
    const int widest = metrics.horizontalAdvance(widestDateText(metrics, editor->locale(), format));
    editor->setFixedWidth(qMax(130, editor->sizeHint().width() + qMax(0, widest - measured)));
}

void TDoorShopFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The board was laid out for a tablet: squeezed below its minimum its panels overlap.
    if (!event->spontaneous()) FWindowFit.Widen(this);
}

void TDoorShopFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (!event->spontaneous()) FWindowFit.Restore();
}

void TDoorShopFrame::setupBindings()
{
    LinkFillControlToField1 = new TLinkFillControlToField(bsResources, N("RESOURCE_ID"), cbResources,
                                                          N("RESOURCE_ID"), N("DESCRIPTION"), true, this);
    LinkFillControlToField1->setObjectName(N("LinkFillControlToField1"));
    LinkFillControlToField1->OnFillingListItem = [this](QStandardItem* item) {
        LinkFillControlToField1FillingListItem(LinkFillControlToField1, item);
    };
    LinkPropertyToFieldTag =
        new TLinkPropertyToField(bsResources, N("RESOURCE_ID"), cbResources, N("Tag"), this);
    LinkPropertyToFieldTag->setObjectName(N("LinkPropertyToFieldTag"));
    LinkControlToField2 = new TLinkControlToField(bsDoorShop, N("COMMENT"), memOrdersFooter, false, this);
    LinkControlToField2->setObjectName(N("LinkControlToField2"));

    struct LineLink
    {
        const char* name;
        const char* field;
        QWidget* control;
    };
    const LineLink links[] = {{"LinkControlToField3", "Height", edHeight},
                              {"LinkControlToField20", "Size", edSize},
                              {"LinkControlToField13", "LHQty", edLH},
                              {"LinkControlToField9", "RHQty", edRH},
                              {"LinkControlToField5", "DDQty", edDD},
                              {"LinkControlToField7", "SlabQty", edSlab},
                              {"LinkControlToField6", "BFQty", edBF},
                              {"LinkControlToField4", "Jamb", edJamb},
                              {"LinkControlToField19", "DoorStop", edStop},
                              {"LinkControlToField18", "Hinges", edHinges},
                              {"LinkControlToField17", "Finish", edFinish},
                              {"LinkControlToField11", "FBRCMC", edFBRCMC},
                              {"LinkControlToField16", "FB_RC_QUANTITY", edFBRCMCQty},
                              {"LinkControlToField10", "Drilling", edDrilling},
                              {"LinkControlToField14", "NoOfDoors", edDrs},
                              {"LinkControlToField8", "Specifications", edClass},
                              {"LinkControlToField15", "DetailComment", Memo2},
                              {"LinkControlToField1", "HdrComment", Memo1}};
    for (const LineLink& l : links) {
        auto* link = new TLinkControlToField(bsConfigurator, N(l.field), l.control, false, this);
        link->setObjectName(N(l.name));
        if (l.control != Memo1) logOrders->AddControlField(l.control, N(l.field));
        for (TLineBox& box : FLineBoxes)
            if (box.Box == l.control) box.Field = N(l.field);
    }
    LinkPropertyToFieldText4 =
        new TLinkPropertyToField(bsConfigurator, N("NoOfDoors"), lbNoofDoors, N("Text"), this);
    LinkPropertyToFieldText4->setObjectName(N("LinkPropertyToFieldText4"));
    LinkPropertyToFieldText4->OnAssigningValue = [this](QVariant& value, bool& handled) {
        LinkPropertyToFieldText4AssigningValue(LinkPropertyToFieldText4, value, handled);
    };
    LinkPropertyToFieldText4->Refresh();
    LinkPropertyToFieldTag2 =
        new TLinkPropertyToField(bsConfigurator, N("SO_ID"), btnStartEnd, N("Tag"), this);
    LinkPropertyToFieldTag2->setObjectName(N("LinkPropertyToFieldTag2"));
}

// ---------------------------------------------------------------------------------------------
// Loading and filters

void TDoorShopFrame::OpenDataSets()
{
    TdmDoorShopClient* dm = dmDoorShopClient;
    TLoadNotice notice;
    bool failed = false;
    try {
        // The form's user name is the stored one, which signing in leaves as it was: the session
        // knows who is signed in.
        const QString signedIn = dmSecurityClient->BackendAuth->LoggedInUserName();
        lbUsername->setText(QStringLiteral("Username: ") +
                            (signedIn.isEmpty() ? frmBrindleClient->Username() : signedIn));
        frmBrindleClient->GetConnection();
        const QPair<QString, QString> database{N("Database"), Global::Database};
        GetInto(dm->FDMTStatuses, dm->FDTAStatuses, N("qryStatuses"), dm->EMSFDClientStatuses,
                N("DoorShop/GetStatuses"), {database});
        GetInto(dm->FDMTResources, dm->FDTAResources, N("qryResources"), dm->EMSFDClientResources,
                N("DoorShop/GetResources"), {database});
        notice.Step();
        if (Global::ResourceID != 0) bsResources->DataSet()->Locate(N("RESOURCE_ID"), Global::ResourceID);
        // The orders and their lines are shown together: both replies are in hand before either
        // replaces what the board shows, so a week that does not load (a reply over the size limit)
        // leaves the board as it was.
        PrepareGet(dm->FDTADoorShop, N("qryDoorShop"), dm->EMSFDClientDoorShop, N("DoorShop/GetDoorShop"),
                   {database, {N("ResourceID"), QString::number(Global::ResourceID)}});
        const QByteArray orders = dm->EMSFDClientDoorShop->FetchData();
        notice.Step();
        PrepareGet(dm->FDTAConfigurator, N("qryConfigurator"), dm->EMSFDClientConfigurator,
                   N("DoorShop/GetConfigurator"), {database});
        // The additional lines are the other part of the same query's answer: one reply, the same rows.
        PrepareGet(dm->FDTAAdditional, N("qryConfigurator"), dm->EMSFDClientAdditional,
                   N("DoorShop/GetConfigurator"), {database});
        const QByteArray lines = dm->EMSFDClientConfigurator->FetchData();
        notice.Step();
        // Reading a reply fills no table: the two are read side by side, away from this thread, which
        // keeps painting meanwhile; then both go into the tables.
        std::shared_ptr<TFDDocumentRead> ordersRead, linesRead;
        RunAside({[&] { ordersRead = dm->FDSADoorShop->ReadDocument(orders); },
                  [&] {
                      linesRead = dm->FDSAConfigurator->ReadDocument(lines);
                      linesRead->AlsoFill(dm->FDMTAdditional, dm->FDMTConfigurator);
                  }});
        TFDSchemaAdapter::InstallDocument(*ordersRead);
        TFDSchemaAdapter::InstallDocument(*linesRead);
        dm->ReapplySavedComments();
        if (auto* items = qobject_cast<QStandardItemModel*>(cbResources->model())) {
            int widest = 0;
            for (int i = 0; i < items->rowCount(); ++i) {
                QStandardItem* item = items->item(i);
                const QFontMetrics metrics(item->font());
                item->setSizeHint(QSize(metrics.horizontalAdvance(item->text()) + 24, 36));
                widest = qMax(widest, item->sizeHint().width());
            }
            // The items' large font would not fit a drop-down only as wide as the list.
            QAbstractItemView* dropDown = cbResources->view();
            const int scrollBar = items->rowCount() > cbResources->maxVisibleItems()
                                      ? dropDown->verticalScrollBar()->sizeHint().width()
                                      : 0;
            dropDown->setMinimumWidth(widest + 2 * dropDown->frameWidth() + scrollBar);
        }
    } catch (const std::exception& e) {
        failed = true;
        const auto* ours = dynamic_cast<const Exception*>(&e);
        const QString message = ours ? ours->Message() : QString::fromUtf8(e.what());
        Synchronize([&] {
            frmBrindleClient->ShowMessageDlg(QStringLiteral("An Error Occured: ") + message, dtInformation,
                                             mtNone);
        });
    }
    SetFilter();
    if (!failed) notice.Close();
}

int TDoorShopFrame::dateFilterState() const
{
    return btnDateFilter->property("Tag").toInt();
}

void TDoorShopFrame::SetFilter()
{
    TFDMemTable* orders = dmDoorShopClient->FDMTDoorShop;
    if (dateFilterState() != 0)
        orders->SetFilter(QString());
    else
        orders->SetFilter(QStringLiteral("SCHEDULE_DATE = '") +
                          QLocale().toString(deScheduleDate->date(), QLocale::ShortFormat) +
                          QLatin1Char('\''));
}

void TDoorShopFrame::btnRefreshActionExecute(QObject*)
{
    OpenDataSets();
}

void TDoorShopFrame::btnDateFilterActionExecute(QObject*)
{
    if (dateFilterState() != 0) {
        btnDateFilter->setProperty("Tag", 0);
        btnDateFilterAction->setText(QStringLiteral("All Active"));
    } else {
        btnDateFilter->setProperty("Tag", 1);
        btnDateFilterAction->setText(QStringLiteral("Today"));
    }
    SetFilter();
    // Before the first load there is no schedule to move in.
    TFDMemTable* orders = dmDoorShopClient->FDMTDoorShop;
    if (orders->Active()) orders->First();
}

void TDoorShopFrame::deScheduleDateChange(QObject*)
{
    SetFilter();
    btnRefreshAction->trigger();
}

void TDoorShopFrame::cbResourcesClosePopup(QObject*)
{
    const int chosen = cbResources->property("Tag").toInt();
    if (chosen == 0 || chosen == Global::ResourceID) return;
    TIniFile ini(ConfigIniPath());
    ini.WriteInteger(QStringLiteral("Data"), QStringLiteral("ResourceID"), chosen);
    Global::ResourceID = chosen;
    btnRefreshAction->trigger();
    ini.Release();
}

void TDoorShopFrame::LinkFillControlToField1FillingListItem(QObject*, QStandardItem* AListItem)
{
    QFont font = AListItem->font();
    font.setPointSize(24);
    AListItem->setFont(font);
}

// ---------------------------------------------------------------------------------------------
// Record view, operations, comments and shipping tags

void TDoorShopFrame::btnIndicatorActionExecute(QObject*)
{
    lbConfiguratorSONo->setText(QStringLiteral("Order#: ") +
                                bsDoorShop->DataSet()->FieldByName(QStringLiteral("SUBJECT")).AsString());
    SetTransition(false);
}

void TDoorShopFrame::slideTo(QWidget* page, bool reverse)
{
    tcDoorShop->setCurrentWidget(page);
    auto* slide = new QPropertyAnimation(page, "pos", page);
    const int width = page->width();
    slide->setStartValue(QPoint(reverse ? -width : width, page->y()));
    slide->setEndValue(QPoint(0, page->y()));
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TDoorShopFrame::fitLinesGridToPanel()
{
    // The panels are as wide as the grid's viewport: room for the whole line beside a scroll bar.
    logOrders->setMinimumWidth(logOrdersPanel->minimumSizeHint().width() + 2 * logOrders->frameWidth() +
                               logOrders->verticalScrollBar()->sizeHint().width());
}

// The design's box widths were made for another platform's font: a box grows until each of the
// order's lines shows its text whole, and its legend grows with it so that the columns stay in line.
void TDoorShopFrame::fitLineBoxes()
{
    TFDMemTable* lines = dmDoorShopClient->FDMTConfigurator;
    for (const TLineBox& line : FLineBoxes) {
        int width = line.BoxWidth;
        const TField* field = lines->Active() ? lines->FindField(line.Field) : nullptr;
        if (field) {
            const QFontMetrics metrics(line.Box->font());
            // A painted panel draws 3 pixels in from either side; a live edit a little more.
            for (int row = 0; row < lines->RecordCount(); ++row)
                width = qMax(
                    width,
                    metrics.horizontalAdvance(FDValue::ToText(lines->ViewValue(row, field->Index()))) + 8);
        }
        line.Box->setFixedWidth(width);
        line.Legend->setFixedWidth(line.LegendWidth + width - line.BoxWidth);
    }
    fitLinesGridToPanel();
}

void TDoorShopFrame::SetTransition(bool Reverse)
{
    if (!Reverse) {
        fitLineBoxes();
        TFDMemTable* additional = dmDoorShopClient->FDMTAdditional;
        dgAdditional->setVisible(additional->Active() && additional->RecordCount() >= 1);
        slideTo(tabRecordView, false);
        cbResources->setEnabled(false);
        // Leaving the board from here would pass by the comments question.
        btnCloseDoorShop->setEnabled(false);
    } else {
        slideTo(tabOrders, true);
        cbResources->setEnabled(true);
        btnCloseDoorShop->setEnabled(true);
    }
}

void TDoorShopFrame::btnStartActionExecute(QObject*)
{
    if (frmBrindleClient->CommentChange()) {
        // The start and end questions share the message type and lead nowhere: this one brings its
        // own answer.
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Save Changes to Comments?"), dtConfirmation,
                                         mtDoorShopConfirm,
                                         [board = QPointer<TDoorShopFrame>(this)](int answer) {
                                             if (board) board->SaveCommentsAnswered(answer);
                                         });
        return;
    }
    SetTransition(true);
}

void TDoorShopFrame::SaveCommentsAnswered(int MsgResult)
{
    TFDMemTable* lines = dmDoorShopClient->FDMTConfigurator;
    if (lines->Active()) {
        if (MsgResult == mrYes) {
            if (lines->State() == dsEdit || lines->State() == dsInsert) lines->Post();
            dmDoorShopClient->SaveComments();
        } else {
            lines->Cancel();
            // Only this order's lines: edits kept for other orders stay kept.
            for (int row = 1; row <= lines->RecordCount(); ++row) {
                lines->SetRecNo(row);
                if (lines->UpdateStatus() != usUnmodified) lines->RevertRecord();
            }
            // Back as last saved, not as first loaded.
            dmDoorShopClient->ReapplySavedComments();
            if (!lines->IsEmpty()) lines->First();
        }
    }
    frmBrindleClient->SetCommentChange(false);
    SetTransition(true);
}

void TDoorShopFrame::btnStartEndClick(QObject*)
{
    TFDMemTable* orders = bsDoorShop->DataSet();
    if (orders->Active() && !orders->IsEmpty() &&
        orders->FieldByName(QStringLiteral("SO_ID")).AsInteger() != 0) {
        // The tag holds the order's SO_ID through its first door line. An order without door lines
        // leaves it at 0, and an order scheduled on several rows would find its first row: in both
        // cases the row that was tapped is the one asked about.
        const int tag = btnStartEnd->property("Tag").toInt();
        if (tag != 0 && tag != orders->FieldByName(QStringLiteral("SO_ID")).AsInteger())
            orders->Locate(QStringLiteral("SO_ID"), tag);
        const QString text = orders->FieldByName(QStringLiteral("InProgress")).AsInteger() >= 1
                                 ? QStringLiteral("Please Confirm End of Operation.")
                                 : QStringLiteral("Please Confirm Start of Operation.");
        frmBrindleClient->ShowMessageDlg(text, dtConfirmation, mtDoorShopConfirm);
    }
    FOperationRejected = false;
}

void TDoorShopFrame::btnShippingTagsActionExecute(QObject*)
{
    try {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("Print Shipping Tags?"), dtConfirmation,
                                         mtPrintShippingTags);
    } catch (const Exception& e) {
        frmBrindleClient->ShowMessageDlg(e.Message(), dtInformation, mtShippingTagsError);
    }
}

void TDoorShopFrame::logOrdersExit(QObject*)
{
    TFDMemTable* lines = dmDoorShopClient->FDMTConfigurator;
    if (!lines->Active()) return;
    const TDataSetState state = lines->State();
    if (state == dsEdit || state == dsInsert || state == dsSetKey) lines->Post();
}

// ---------------------------------------------------------------------------------------------
// Drawing rules

void TDoorShopFrame::dbgDoorShopOrdersCustomDrawCell(QObject*, TwwCustomDrawCellArgs& Args)
{
    if (Args.CellType != TwwCellType::Data) return;
    const int soId = VarToIntDef0(Args.FieldValue(N("SO_ID")));
    if (Args.FieldName == QLatin1String("Indicator")) {
        if (soId == 0) {
            Args.DefaultDrawing = false;
            Args.Color = NoColour;
        }
    } else if (Args.FieldName == QLatin1String("Start")) {
        const int inProgress = VarToIntDef0(Args.FieldValue(N("InProgress")));
        if (soId != 0) {
            Args.DefaultDrawing = true;
            Args.Color = inProgress == 0 ? Green : Red;
        } else {
            Args.DefaultDrawing = false;
            Args.Color = NoColour;
        }
        // One caption for the whole column, set before each of its cells is drawn.
        if (!FOperationRejected)
            btnStartEnd->setText(inProgress >= 1 ? QStringLiteral("   End") : QStringLiteral("   Start"));
    } else if (FDValue::ToText(Args.FieldValue(N("STATUS"))) == QLatin1String("W")) {
        Args.Color = Yellow;
    }
}

void TDoorShopFrame::dbgDoorShopOrdersCustomAfterDrawCell(QObject*, TwwCustomDrawCellArgs& Args)
{
    if (Args.CellType != TwwCellType::Data || Args.FieldName != QLatin1String("Start")) return;
    if (VarToIntDef0(Args.FieldValue(N("SO_ID"))) == 0 || !Args.Canvas) return;
    const double h = Args.Rect.height() / 2.0;
    const QRectF square(Args.Rect.left() + h / 2, Args.Rect.top() + h / 2, h, h);
    Args.Canvas->save();
    Args.Canvas->setRenderHint(QPainter::Antialiasing);
    Args.Canvas->setPen(Qt::NoPen);
    Args.Canvas->setBrush(QBrush(VarToIntDef0(Args.FieldValue(N("InProgress"))) != 0 ? Red : Green));
    Args.Canvas->drawEllipse(square);
    Args.Canvas->restore();
}

void TDoorShopFrame::dbgConfiguratorCustomDrawCell(QObject*, TwwCustomDrawCellArgs& Args)
{
    const QString& f = Args.FieldName;
    if (Args.CellType == TwwCellType::Title) {
        if (const QColor colour = quantityColour(f); colour != NoColour) Args.Color = colour;
        return;
    }
    if (Args.CellType != TwwCellType::Data) return;
    const QColor colour = lineFieldColour(f, [&Args, &f](const char* name) {
        return f == QLatin1String(name) ? Args.CellValue : Args.FieldValue(N(name));
    });
    if (colour != NoColour) Args.Color = colour;
}

void TDoorShopFrame::wwLayoutGrid1CustomDrawControl(QObject*, TLayoutGridDrawControlArgs& Args)
{
    const QWidget* c = Args.Control;
    const auto atLeastOne = [&Args](const char* field) {
        return VarToIntDef0(Args.FieldValue(N(field))) >= 1;
    };
    if (c == edHeight) {
        if (FDValue::ToText(Args.FieldValue(N("Height"))) != StandardHeight) {
            Args.Background = Navy;
            Args.FontColor = White;
        } else {
            Args.FontColor = Black;
        }
    } else if (const char* field = c == edLH         ? "LHQty"
                                   : c == edRH       ? "RHQty"
                                   : c == edDD       ? "DDQty"
                                   : c == edSlab     ? "SlabQty"
                                   : c == edJamb     ? "Jamb"
                                   : c == edFBRCMC   ? "FBRCMC"
                                   : c == edDrilling ? "Drilling"
                                                     : nullptr) {
        const QColor colour = lineFieldColour(QLatin1String(field),
                                              [&Args](const char* name) { return Args.FieldValue(N(name)); });
        if (colour != NoColour) Args.Background = colour;
    } else if (c == edBF) {
        if (atLeastOne("BFQty")) Args.Background = Purple;
    }
}

void TDoorShopFrame::LinkPropertyToFieldText4AssigningValue(QObject*, QVariant& Value, bool&)
{
    if (Value.typeId() != QMetaType::QString || Value.toString().isEmpty()) return;
    const QVariant total =
        dmDoorShopClient->FDMTConfigurator->AggregateByName(QStringLiteral("TotalDoors")).Value();
    Value = QStringLiteral("Doors:") + QString::number(VarToIntDef0(total));
}
