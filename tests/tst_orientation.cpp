// Screen orientation: the allowed set follows the family of the reported orientation, and the
// capture frame's portrait and landscape layouts on each page.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "Frames.Brindle.h"
#include "device/BarcodeReader.h"
#include "device/ScreenOrientation.h"
#include "ui/DBGrid.h"

#include <QMap>

// Registers the orientation set with Qt's meta-type system, which the QTest data columns and
// QFETCH of TScreenOrientations need.
Q_DECLARE_METATYPE(TScreenOrientations)

namespace {
// A screen service that reports the one orientation given at construction. It is installed through
// SetScreenService, so code that reads the screen sees exactly the row's orientation.
class FixedScreen : public TScreenService
{
public:
    explicit FixedScreen(TScreenOrientation o) : FOrientation(o) {}
    TScreenOrientation GetScreenOrientation() const override { return FOrientation; }

private:
    TScreenOrientation FOrientation;
};

using O = TScreenOrientation;
} // namespace

class TestOrientation : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Valid only once initTestCase has set form. Every test reaches the capture frame through
    // this.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    TDBGridColumn* column(const char* name) const
    {
        // Finds a column of the site hazards grid by its object name.
        return frame()->dbgSiteHazards->findChild<TDBGridColumn*>(QLatin1String(name));
    }
    void reset()
    {
        // Clicks the button only when its Tag is non-zero, so the state one layouts row leaves is
        // cleared before the next row starts.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Chosen before booting, so the sign-in the fixture performs stores its credentials in
        // memory.
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        // Everything later dereferences the frame, so a missing or hidden frame stops the suite
        // here.
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    // Puts the platform's own screen service back after each row. A FixedScreen, or the absence of
    // any service, then never carries into the next row or test.
    void cleanup() { UsePlatformScreenService(); }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // The message reaches the form, which allows the family the screen is in; the phone's
    // interface-orientation call is recorded, always with UIKit's portrait.
    void families_data()
    {
        QTest::addColumn<bool>("service");
        // Held as a plain int in the data table and cast back with O(orientation) when the service
        // is built.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<TScreenOrientations>("allowed");
        const TScreenOrientations portrait{O::Portrait};
        const TScreenOrientations landscape{O::Landscape, O::InvertedLandscape};
        QTest::newRow("portrait") << true << int(O::Portrait) << portrait;
        QTest::newRow("upside down") << true << int(O::InvertedPortrait) << portrait;
        QTest::newRow("landscape") << true << int(O::Landscape) << landscape;
        QTest::newRow("inverted landscape") << true << int(O::InvertedLandscape) << landscape;
        // With no service installed, the row's Landscape is never read and the form falls back to
        // portrait alone.
        QTest::newRow("no screen service") << false << int(O::Landscape) << portrait;
    }
    void families()
    {
        QFETCH(bool, service);
        QFETCH(int, orientation);
        QFETCH(TScreenOrientations, allowed);
        SetScreenService(service ? std::make_unique<FixedScreen>(O(orientation)) : nullptr);
        // Starts from the other family, so the comparison passes only if the message rewrote the
        // set. A row expecting {Portrait} starts at {Landscape}; every other row starts at
        // {Portrait}.
        SetAllowedOrientations(allowed == TScreenOrientations{O::Portrait}
                                   ? TScreenOrientations{O::Landscape}
                                   : TScreenOrientations{O::Portrait});
        // Counted before the message, so the check below requires exactly one new request per
        // message.
        const int before = InterfaceOrientationRequests();
        SendOrientationChangedMessage();
        QCOMPARE(AllowedOrientations(), allowed);
        QCOMPARE(InterfaceOrientationRequests(), before + 1);
        QCOMPARE(LastInterfaceOrientationRequest(), qint64(1));
    }

    void layouts_data()
    {
        QTest::addColumn<bool>("checklist");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<QStringList>("shown");  // made visible
        QTest::addColumn<QStringList>("hidden"); // made hidden
        // The bars show in both picture layouts. ToolBar3 is the one picture-tab control that
        // follows the orientation, and it is hidden in landscape.
        const QStringList bars{"TopToolBar", "Layout8", "Rectangle1"};
        const QStringList checklistParts{"TopToolBar", "Layout8", "Rectangle1", "GroupBox1", "ToolBar3"};
        QTest::newRow("pictures, landscape") << false << true << false << bars << QStringList{"ToolBar3"};
        QTest::newRow("pictures, portrait")
            << false << true << true << (bars + QStringList{"ToolBar3"}) << QStringList{};
        // In landscape the checklist hides all of its parts, lbAddress included; in portrait it
        // shows them all.
        QTest::newRow("checklist, landscape")
            << true << true << false << QStringList{} << (checklistParts + QStringList{"lbAddress"});
        QTest::newRow("checklist, portrait")
            << true << true << true << (checklistParts + QStringList{"lbAddress"}) << QStringList{};
        // Before a scan, lbAddress stays hidden even in portrait, while the other checklist parts
        // still show.
        QTest::newRow("checklist, portrait, before a scan")
            << true << false << true << checklistParts << QStringList{"lbAddress"};
    }
    void layouts()
    {
        QFETCH(bool, checklist);
        QFETCH(bool, scanned);
        QFETCH(bool, portrait);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        reset();
        if (scanned) {
            // The click starts a scan and the popup's captured text ends it. The button then
            // reading Reset confirms that the scan took.
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
            frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("S-10452"));
            QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        }
        // The hazards tab is made visible first so that it can be selected as the current page.
        frame()->SetTabVisible(frame()->tabSiteHazards, true);
        frame()->tcBrindle->setCurrentWidget(checklist ? frame()->tabSiteHazards : frame()->tabPictures);
        // The tool bars are the main form's, the rest the frame's (other frames have a Rectangle1 too).
        const auto find = [this](const QString& name) {
            const bool onForm = name == QLatin1String("TopToolBar") || name == QLatin1String("Layout8");
            return onForm ? form->findChild<QWidget*>(name) : frame()->findChild<QWidget*>(name);
        };
        // Each watched control starts the other way round, so the call must set it.
        for (const QString& name : shown)
            find(name)->setVisible(false);
        for (const QString& name : hidden)
            find(name)->setVisible(true);
        // Both widths start at 10. The checklist rows then prove the call set 325 or 800, and the
        // picture rows prove the grid was left alone.
        column("dbgSiteHazardsSHORT_DESCRIPTION")->SetWidth(10);
        column("dbgSiteHazardsDESCRIPTION")->SetWidth(10);

        frame()->SetPortraitOrientation(portrait);
        QCOMPARE(frame()->PortraitOrientation(), portrait);
        for (const QString& name : shown)
            QVERIFY2(!find(name)->isHidden(), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(find(name)->isHidden(), qPrintable(name));
        if (checklist) {
            QCOMPARE(column("dbgSiteHazardsSHORT_DESCRIPTION")->Visible(), portrait);
            QCOMPARE(column("dbgSiteHazardsDESCRIPTION")->Visible(), !portrait);
            // Portrait shows only the short description, at width 325; landscape shows only the
            // full description, at 800.
            QCOMPARE(
                column(portrait ? "dbgSiteHazardsSHORT_DESCRIPTION" : "dbgSiteHazardsDESCRIPTION")->Width(),
                portrait ? 325 : 800);
        } else {
            QCOMPARE(column("dbgSiteHazardsSHORT_DESCRIPTION")->Width(), 10);
        }
        // Returns to the pictures page in portrait, so the next row and the next test start from
        // the same layout.
        frame()->tcBrindle->setCurrentWidget(frame()->tabPictures);
        frame()->SetPortraitOrientation(true);
    }

    // The frame's own switch reads the screen: landscape only when the service says so.
    void frameFollowsTheScreen_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("portrait");
        // Inverted landscape still counts as landscape and upside down counts as portrait. With no
        // service, the frame keeps portrait whatever the row's orientation.
        QTest::newRow("landscape") << true << int(O::InvertedLandscape) << false;
        QTest::newRow("upside down") << true << int(O::InvertedPortrait) << true;
        QTest::newRow("no screen service") << false << int(O::Landscape) << true;
    }
    void frameFollowsTheScreen()
    {
        QFETCH(bool, service);
        QFETCH(int, orientation);
        QFETCH(bool, portrait);
        SetScreenService(service ? std::make_unique<FixedScreen>(O(orientation)) : nullptr);
        // Takes no argument: it reads the installed screen service and applies the matching
        // layout.
        frame()->SetOrientation();
        QCOMPARE(frame()->PortraitOrientation(), portrait);
        // ToolBar3 follows the result, just as it does on the pictures page.
        QCOMPARE(frame()->ToolBar3->isHidden(), !portrait);
        // Restores portrait so the frame does not stay in landscape after the landscape row.
        frame()->SetPortraitOrientation(true);
    }
};

BRINDLE_TEST_MAIN(TestOrientation)
#include "tst_orientation.moc"
