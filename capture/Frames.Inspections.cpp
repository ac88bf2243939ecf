/*
 * Shows the loaded asset's inspections in a grid bound to the inspections memory table, and opens
 * the server-rendered report of the current row in a web frame over the grid. A data-change
 * handler keeps FSoSiteHazardHdrID in step with the current row, and ReportURL builds the address
 * from it. The print button, the tap handler and the action itself all end in
 * WebBrowserActionExecute. ToolBar2's Tag records whether the report is open, so the back button
 * closes the report first and only on a later press runs OnClose.
 */
#include "Frames.Inspections.h"

#include "Application.h"
#include "CaptureClientdm.h"
#include "Frames.WebBrowser.h"
#include "Global.h"
#include "ui/DBGrid.h"
#include "ui/ImageList.h"

#include <QMenu>
#include <QUrl>

TInspectionFrame::TInspectionFrame(QWidget* parent)
    : QFrame(parent), bsFAInspections(new TBindSourceDB(this)), FrameStand1(new TFrameStand(this)),
      ImageList1(new TImageList(this))
{
    setupUi(this);
    bsFAInspections->setObjectName(QStringLiteral("bsFAInspections"));
    FrameStand1->setObjectName(QStringLiteral("FrameStand1"));
    ImageList1->Add(QIcon(QStringLiteral(":/images/inspections/printer.svg")));
    WebBrowserAction->setIcon(ImageList1->Icon(0));
    btnPrint->setDefaultAction(WebBrowserAction);
    // The menu's one item has no handler of its own.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(Print);
    dbgInspections->addAction(Print);

    // Bound first: the row current when the frame opens is the one a print shows.
    connectGuarded(bsFAInspections, &TBindSourceDB::OnDataChange, this, [this](TField* field) {
        // Runs on each change of the current row, so the id follows the selection and is 0 when no
        // row is shown.
        bsFAInspectionsSubDataSourceDataChange(bsFAInspections, field);
        // The id also rides on the grid, as the layout's binding puts it there.
        dbgInspections->setProperty("TagString", QString::number(FSoSiteHazardHdrID));
    });
    bsFAInspections->SetDataSet(dmCaptureClient->FDMTInspections);
    dbgInspections->SetDataSource(bsFAInspections);
    dbgInspections->AddColumn(QStringLiteral("dbgInspectionsDescription"), QStringLiteral("Description"),
                              QStringLiteral("Description"), 395, true);
    dbgInspections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connectGuarded(WebBrowserAction, &QAction::triggered, this,
                   [this] { WebBrowserActionExecute(WebBrowserAction); });
    connectGuarded(btnTabConfigurationPrev, &QToolButton::clicked, this,
                   [this] { btnTabConfigurationPrevClick(btnTabConfigurationPrev); });
}

// With Database "a b&c" and id 12 the query reads "Database=a%20b%26c&SO_SITE_HAZARD_HDR_ID=12";
// with no current row the id is 0.
QString TInspectionFrame::ReportURL() const
{
    // The alias comes from a file a user can edit: encoded, it can only ever be the one value.
    return Global::BaseURL + QStringLiteral("/reporting/GetInspectionReport?Database=") +
           QString::fromLatin1(QUrl::toPercentEncoding(Global::Database)) +
           QStringLiteral("&SO_SITE_HAZARD_HDR_ID=") + QString::number(FSoSiteHazardHdrID);
}

void TInspectionFrame::btnTabConfigurationPrevClick(QObject*)
{
    if (ToolBar2->property("Tag").toInt() != 0) {
        // With the report open, back runs the web frame's OnClose and stays on this screen.
        if (FWebBrowserFrame && FWebBrowserFrame->Frame()->OnClose()) FWebBrowserFrame->Frame()->OnClose()();
        ToolBar2->setProperty("Tag", 0);
        return;
    }
    if (FOnClose) FOnClose();
}

void TInspectionFrame::WebBrowserActionExecute(QObject*)
{
    // Made once inside Layout1 and reused; the close handler is set again on each open.
    if (!FWebBrowserFrame) FWebBrowserFrame = FrameStand1->New<TWebBrowserFrame>(Layout1);
    TWebBrowserFrame* web = FWebBrowserFrame->Frame();
    web->SetOnClose([this] {
        ToolBar2->setProperty("Tag", 0);
        FWebBrowserFrame->Frame()->wbReports->setVisible(false);
        FWebBrowserFrame->Hide(0);
    });
    web->wbReports->setVisible(false);
    web->SetURL(ReportURL());
    web->wbReportsClick(web->wbReports);
    FWebBrowserFrame->Show();
    // Set last, after the page is shown; both the close handler and the back button reset it to 0.
    ToolBar2->setProperty("Tag", 1);
}

void TInspectionFrame::bsFAInspectionsSubDataSourceDataChange(QObject*, TField*)
{
    TFDMemTable* rows = bsFAInspections->DataSet();
    // No data set, an inactive one, or a table without the column gives id 0.
    TField* id = rows && rows->Active() ? rows->FindField(QStringLiteral("SO_SITE_HAZARD_HDR_ID")) : nullptr;
    SetSoSiteHazardHdrID(id ? id->AsInteger() : 0);
}

void TInspectionFrame::SpeedButton1Tap(QObject*, const QPointF&)
{
    WebBrowserAction->trigger();
}
