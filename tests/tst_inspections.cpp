// The inspection reports of a loaded asset: the drawer item, the list, the current row's id, the
// report address the print button opens, and the back button in both states.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Inspections.h"
#include "Frames.WebBrowser.h"
#include "Global.h"
#include "WebEngineUnderSanitizers.h"
#include "device/BarcodeReader.h"
#include "ui/DBGrid.h"
#include "ui/MultiView.h"

#include <QUrlQuery>

// One form is booted for the whole case and shared by every test. init() therefore has to undo
// whatever the previous test left behind: a shown report, an open frame or a loaded asset.
class TestInspections : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // frame() and inspections() dereference without checks; inspections() is usable only after the
    // inspection frame exists, which is why init() tests InspectionFrame() first.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    TInspectionFrame* inspections() const { return form->InspectionFrame()->Frame(); }
    // Empty until a web browser frame exists, that is, before the first print.
    QString reportUrl() const
    {
        auto* web = inspections()->WebBrowserFrame();
        return web ? web->Frame()->URL() : QString();
    }

    // While idle, the click starts a scan; the scanner popup then delivers the reference as if it
    // had been read.
    void scan(const QString& reference)
    {
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
    }
    // A non-zero Tag means a job is loaded, so one click returns to idle. At Tag 0 a click would
    // start a scan instead, so none is made.
    void reset()
    {
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
    }
    // Through the drawer, as a person opens it.
    void openFromDrawer()
    {
        // The drawer item shows only once an asset is loaded, so callers scan first; the drawer
        // must close once the item is chosen.
        form->MultiView1->ShowMaster();
        QVERIFY(form->lbiFAInspection->isVisible());
        QTest::mouseClick(form->lbiFAInspection, Qt::LeftButton);
        QVERIFY(form->InspectionFrame());
        QVERIFY(inspections()->isVisible());
        QVERIFY(!form->MultiView1->IsShowed());
    }
    void print() { QTest::mouseClick(inspections()->btnPrint, Qt::LeftButton); }
    void back() { QTest::mouseClick(inspections()->btnTabConfigurationPrev, Qt::LeftButton); }
    // 1 while a report is shown, 0 on the list, as the tests below check.
    int tag() const { return inspections()->ToolBar2->property("Tag").toInt(); }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    // From a shown report two backs are needed: the first returns to the list, the second closes
    // the frame. Database is reset because theAliasIsOneValueWhateverItHolds changes it.
    void init()
    {
        if (form->InspectionFrame()) {
            if (tag() != 0) back();
            if (inspections()->isVisible()) back();
        }
        reset();
        Global::Database = QStringLiteral("CR_CORROW");
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // Depends on running first: slots run in declaration order, and every later test loads an
    // asset.
    void printWithoutARowGivesZero()
    {
        // First, before any asset was loaded: the drawer does not offer the item, the action still
        // opens the frame, and no row has ever been current.
        form->MultiView1->ShowMaster();
        QVERIFY(!form->lbiFAInspection->isVisible());
        form->MultiView1->HideMaster();
        form->FAInspectionReportAction->trigger();
        QVERIFY(inspections()->isVisible());
        QCOMPARE(inspections()->dbgInspections->model()->rowCount(), 0);
        QCOMPARE(inspections()->SoSiteHazardHdrID(), 0);
        print();
        // With no current row the id is 0, and it is still put into the address.
        QVERIFY(reportUrl().endsWith(QStringLiteral("&SO_SITE_HAZARD_HDR_ID=0")));
    }

    void theListShowsTheAssetsInspections()
    {
        scan(QStringLiteral("F-501"));
        openFromDrawer();
        TDBGrid* grid = inspections()->dbgInspections;
        QCOMPARE(grid->model()->rowCount(), dmCaptureClient->FDMTInspections->RecordCount());
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->Columns(0)->Title(), QStringLiteral("Description"));
        QCOMPARE(grid->model()->index(0, 0).data().toString(),
                 dmCaptureClient->FDMTInspections->FieldByName(QStringLiteral("Description")).AsString());
        QCOMPARE(inspections()->lbMessageConfig->text(), QStringLiteral("Inspection Reports"));
        QCOMPARE(tag(), 0);
        QVERIFY(!inspections()->WebBrowserFrame() || !inspections()->WebBrowserFrame()->IsVisible());
    }

    void theCurrentRowPicksTheReport()
    {
        scan(QStringLiteral("F-501"));
        openFromDrawer();
        TDBGrid* grid = inspections()->dbgInspections;
        TFDMemTable* rows = dmCaptureClient->FDMTInspections;
        QList<int> ids;
        for (rows->First(); !rows->Eof(); rows->Next())
            ids << rows->FieldByName(QStringLiteral("SO_SITE_HAZARD_HDR_ID")).AsInteger();
        QCOMPARE(ids.size(), 2);

        // Choosing a row must update both SoSiteHazardHdrID and the grid's TagString, which the
        // print uses.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QCOMPARE(inspections()->SoSiteHazardHdrID(), ids[0]);
        print();
        const QString first = reportUrl();
        QCOMPARE(first, Global::BaseURL + QStringLiteral("/reporting/GetInspectionReport?Database=CR_CORROW"
                                                         "&SO_SITE_HAZARD_HDR_ID=%1")
                                              .arg(ids[0]));
        // The address starts with Global::BaseURL, which points at the fixture server's local
        // port.
        QVERIFY(
            first.startsWith(QStringLiteral("http://127.0.0.1:%1/reporting/").arg(Fixture::Server().port())));
        QCOMPARE(tag(), 1);
        auto* web = inspections()->WebBrowserFrame();
        QVERIFY(web->IsVisible());
        QCOMPARE(web->Frame()->parentWidget(), inspections()->Layout1);
        QCOMPARE(web->Frame()->wbReports->URL(), first);

        // Another row while the report is shown: the next print replaces it in the same web view.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(inspections()->SoSiteHazardHdrID(), ids[1]);
        QCOMPARE(grid->property("TagString").toString(), QString::number(ids[1]));
        print();
        // The same web frame is reused rather than a second one added to Layout1, as the child
        // count confirms.
        QCOMPARE(inspections()->WebBrowserFrame(), web);
        QVERIFY(reportUrl().endsWith(QStringLiteral("&SO_SITE_HAZARD_HDR_ID=%1").arg(ids[1])));
        QCOMPARE(web->Frame()->wbReports->URL(), reportUrl());
        QCOMPARE(inspections()->Layout1->findChildren<TWebBrowserFrame*>().size(), 1);
    }

    void aFrameMadeOverLoadedRowsTakesTheCurrentOne()
    {
        // The drawer's frame exists already; a first opening after a look-up makes one like this.
        scan(QStringLiteral("F-501"));
        const int current =
            dmCaptureClient->FDMTInspections->FieldByName(QStringLiteral("SO_SITE_HAZARD_HDR_ID"))
                .AsInteger();
        QVERIFY(current != 0);
        // Built directly rather than through the drawer, so it shows that the constructor itself
        // reads the current row of FDMTInspections.
        TInspectionFrame fresh(form);
        QCOMPARE(fresh.SoSiteHazardHdrID(), current);
    }

    void backReturnsToTheListThenCloses()
    {
        scan(QStringLiteral("F-501"));
        openFromDrawer();
        print();
        auto* web = inspections()->WebBrowserFrame();
        QVERIFY(web->IsVisible());
        back();
        QCOMPARE(tag(), 0);
        QVERIFY(!web->IsVisible());
        QVERIFY(!web->Frame()->wbReports->isVisibleTo(web->Frame()));
        QVERIFY(inspections()->isVisible());
        QVERIFY(inspections()->dbgInspections->isVisible());
        back();
        QVERIFY(!inspections()->isVisible());
        // The next opening shows the list.
        openFromDrawer();
        QCOMPARE(tag(), 0);
        QVERIFY(!web->IsVisible());
    }

    void theAliasIsOneValueWhateverItHolds()
    {
        // The alias comes from a file a user can edit.
        Global::Database = QStringLiteral("CR_CORROW&SO_SITE_HAZARD_HDR_ID=88017 #x");
        // Database goes in as one query value: its & and # must be encoded, so the URL keeps
        // exactly two items and no fragment.
        form->FAInspectionReportAction->trigger();
        print();
        const QUrl url(reportUrl());
        QCOMPARE(url.path(), QStringLiteral("/reporting/GetInspectionReport"));
        QVERIFY(url.fragment().isEmpty());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("Database"), QUrl::FullyDecoded), Global::Database);
        // Compared without full decoding, since a number needs none.
        QCOMPARE(query.queryItemValue(QStringLiteral("SO_SITE_HAZARD_HDR_ID")),
                 QString::number(inspections()->SoSiteHazardHdrID()));
    }
};

BRINDLE_TEST_MAIN(TestInspections)
#include "tst_inspections.moc"
