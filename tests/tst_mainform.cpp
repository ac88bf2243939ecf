/*
 * Tests start-up of the main client form and its drawer, about box and error handling. boot()
 * resets the globals, creates and shows the form, and reports whether the configuration or the
 * login action fired while it was shown. That choice follows the config file written through the
 * fixture beforehand and whether a TCP probe reaches the host named in it. cleanup destroys the
 * form, removes the file and discards any pending message-box text, so each test boots from
 * nothing.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "Global.h"
#include "SysUtils.h"
#include "net/TcpProbe.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

class TestMainForm : public QObject
{
    Q_OBJECT

    struct Boot
    {
        TfrmBrindleClient* form;
        int configFired;
        int loginFired;
    };
    // Boots the form while counting which of the two start-up actions fired.
    Boot boot()
    {
        // Globals are reset first so that values set by an earlier test never reach the defaults
        // checked here.
        Global::ResetGlobals();
        Fixture::EnsureDataModules();
        auto* form = new TfrmBrindleClient();
        // The new form also becomes the global frmBrindleClient.
        frmBrindleClient = form;
        // The spies are attached before show() and read right after it, so only triggers fired
        // during show() are counted.
        QSignalSpy config(form->ConfigAction, &QAction::triggered);
        QSignalSpy login(form->LoginAction, &QAction::triggered);
        form->show();
        return {form, int(config.count()), int(login.count())};
    }

private Q_SLOTS:
    void cleanup()
    {
        Fixture::DestroyForm();
        Fixture::RemoveConfig();
        Fixture::TakeMessageBoxText();
    }

    void probe()
    {
        // The probe fails for an empty host, for port 0 and for a port nobody listens on, and
        // succeeds only against a listening server.
        QVERIFY(!TcpConnectProbe(QString(), 80));
        QVERIFY(!TcpConnectProbe(QStringLiteral("127.0.0.1"), 0));
        QVERIFY(!TcpConnectProbe(QStringLiteral("127.0.0.1"), Fixture::ClosedPort()));
        auto listener = Fixture::AcceptingListener();
        QVERIFY(TcpConnectProbe(QStringLiteral("127.0.0.1"), listener->serverPort()));
    }

    void firstStartWithoutFileOpensConfiguration()
    {
        const Boot b = boot();
        QCOMPARE(b.configFired, 1);
        QCOMPARE(b.loginFired, 0);
        QVERIFY(!b.form->HostConnected());
        QCOMPARE(Global::CorrowDB, QStringLiteral("CR_CORROW"));
        QCOMPARE(Global::PalmoraDB, QStringLiteral("CR_PALMORA"));
        QCOMPARE(Global::CorrowTestDB, QStringLiteral("CORROW_RESTORE"));
        QCOMPARE(Global::PalmoraTestDB, QStringLiteral("PALMORA_TEST"));
        QCOMPARE(Global::Database, QString());
        // With no file the address is empty and the port 0, giving this URL.
        QCOMPARE(Global::BaseURL, QStringLiteral("http://:0"));
        QCOMPARE(b.form->btnLogo->ImageIndex(), 1);
        QVERIFY(b.form->btnConfig->isEnabled());
        // After boot the connection check has already finished, with a false result.
        QVERIFY(Global::ConnectFuture.isFinished());
        QVERIFY(!Global::ConnectFuture.result());
        // Reading never writes: a new installation still has no file.
        QVERIFY(!QFile::exists(Fixture::ConfigPath()));
    }

    void reachableHostRunsSignIn()
    {
        auto listener = Fixture::AcceptingListener();
        Fixture::WriteConfig(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n"
                                            "Username=ann\nPassword=pw\nUserLoginID=0x10\nFilterParam=1\n"
                                            "SiteHazardInfo=1\nResourceID=5\nRefreshRate=9\n")
                                 .arg(listener->serverPort()));
        const Boot b = boot();
        QCOMPARE(b.loginFired, 1);
        QCOMPARE(b.configFired, 0);
        QVERIFY(b.form->HostConnected());
        QCOMPARE(b.form->Username(), QStringLiteral("ann"));
        QCOMPARE(b.form->Password(), QStringLiteral("pw"));
        // The value written as 0x10 is read as hexadecimal, giving 16.
        QCOMPARE(b.form->UserLoginID(), 16);
        QCOMPARE(b.form->FilterParam(), 1);
        QVERIFY(b.form->SiteHazardInfo());
        QCOMPARE(b.form->RefreshRate(), 0);
        QCOMPARE(Global::ResourceID, 5);
        // BaseURL is built from the configured address and port.
        QCOMPARE(Global::BaseURL, QStringLiteral("http://127.0.0.1:%1").arg(listener->serverPort()));
    }

    // The window's first appearance shows its start screen as it stays: a fade-in of the frame would
    // first paint the window without it, then the whole window again at every step.
    void startScreenComesUpWhole_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("server refused: configuration") << false;
        QTest::newRow("server reachable: sign-in") << true;
    }
    void startScreenComesUpWhole()
    {
        QFETCH(bool, reachable);
        auto listener = Fixture::AcceptingListener();
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n")
                .arg(reachable ? listener->serverPort() : Fixture::ClosedPort()));
        // Every paint of the start screen, and whether it was faded then.
        struct Paints : QObject
        {
            // One entry per paint of a start frame: true if a graphics effect was set on it at
            // that moment.
            QList<bool> faded;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Paint && (o->objectName() == QLatin1String("TConfigFrame") ||
                                                   o->objectName() == QLatin1String("TLoginFrame")))
                    faded << (static_cast<QWidget*>(o)->graphicsEffect() != nullptr);
                // Returning false lets every paint go on to its widget.
                return false;
            }
        } paints;
        // Installed on the application, the filter sees paint events of every widget.
        qApp->installEventFilter(&paints);
        const Boot b = boot();
        QWidget* start =
            reachable ? b.form->LoginFrame()->FrameWidget() : b.form->ConfigFrame()->FrameWidget();
        QVERIFY(start->isVisible());
        // Waits until at least one paint arrived, so the check below cannot pass on an empty list.
        QTRY_VERIFY(!paints.faded.isEmpty());
        QTest::qWait(200); // as long as a fade would last
        qApp->removeEventFilter(&paints);
        // On failure the message gives how many paints were faded.
        QVERIFY2(!paints.faded.contains(true), qPrintable(QString::number(paints.faded.count(true))));
    }

    void portAbove16BitsUsesLowBits()
    {
        auto listener = Fixture::AcceptingListener();
        // A port of 65536 plus p must still reach the listener on p, so only the low 16 bits of
        // the number are used for the probe.
        Fixture::WriteConfig(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\n")
                                 .arg(65536 + listener->serverPort()));
        const Boot b = boot();
        QCOMPARE(b.loginFired, 1);
        // A later probe replaces the future and follows the settings of the moment.
        Global::PortNumber = Fixture::ClosedPort();
        // GetConnection probes again with the port now closed, so the host reads as disconnected
        // and the new future holds false.
        b.form->GetConnection();
        QVERIFY(!b.form->HostConnected());
        QVERIFY(!Global::ConnectFuture.result());
        // BaseURL is built once, at creation.
        QCOMPARE(Global::BaseURL, QStringLiteral("http://127.0.0.1:%1").arg(65536 + listener->serverPort()));
    }

    void logoRule_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("image");
        // Index 1 is the Corrow logo and the fallback for any unknown alias, 9 is Palmora, and 14
        // is used whenever Testing=1, whatever the database.
        QTest::newRow("Corrow") << "[Data]\nDatabase=CR_CORROW\n" << 1;
        QTest::newRow("Palmora") << "[Data]\nDatabase=CR_PALMORA\n" << 9;
        QTest::newRow("Palmora test") << "[Data]\nDatabase=PALMORA_TEST\n" << 9;
        QTest::newRow("testing wins") << "[Data]\nDatabase=CR_PALMORA\nTesting=1\n" << 14;
        QTest::newRow("testing Corrow") << "[Data]\nDatabase=CR_CORROW\nTesting=1\n" << 14;
        QTest::newRow("unknown alias") << "[Data]\nDatabase=SOMETHING_ELSE\n" << 1;
        // A [Databases] section renames the Palmora alias, so P2 gets the Palmora logo while
        // CR_PALMORA is no longer recognised and falls back to 1.
        QTest::newRow("own aliases") << "[Data]\nDatabase=P2\n[Databases]\nPalmora=P2\n" << 9;
        QTest::newRow("default replaced") << "[Data]\nDatabase=CR_PALMORA\n[Databases]\nPalmora=P2\n" << 1;
    }
    void logoRule()
    {
        QFETCH(QString, config);
        QFETCH(int, image);
        Fixture::WriteConfig(config);
        const Boot b = boot();
        QCOMPARE(b.form->btnLogo->ImageIndex(), image);
        // Every index chosen must also yield an icon.
        QVERIFY(!b.form->btnLogo->icon().isNull());
    }

    void drawerShowsItemsByRule()
    {
        const Boot b = boot();
        QTest::mouseClick(b.form->btnConfig, Qt::LeftButton);
        QVERIFY(b.form->MultiView1->IsShowed());
        QVERIFY(b.form->MultiView1->isVisible());
        QStringList shown;
        // Collects the drawer's visible buttons in findChildren order.
        for (QPushButton* item : b.form->ListBox1->findChildren<QPushButton*>())
            if (item->isVisible()) shown << item->text();
        QCOMPARE(shown,
                 (QStringList{"Configuration", "Manual Input SO#", "Manual Input TGC#", "Manual Input PO#"}));

        // Time-clock access still hides the item: it is shown then hidden again each time.
        b.form->MultiView1->HideMaster();
        b.form->SetAllowTimeClockAccess(true);
        // Waits for the drawer to finish hiding before it is opened again.
        QTRY_VERIFY(!b.form->MultiView1->isVisible());
        QTest::mouseClick(b.form->btnConfig, Qt::LeftButton);
        QVERIFY(!b.form->lbiTimeClock->isVisible());
        QVERIFY(!b.form->lbiBrindle->isVisible());

        // Configuration runs its action and closes the drawer.
        QSignalSpy config(b.form->ConfigAction, &QAction::triggered);
        QTest::mouseClick(b.form->lbiConfiguration, Qt::LeftButton);
        QCOMPARE(config.count(), 1);
        QVERIFY(!b.form->MultiView1->IsShowed());
        QTRY_VERIFY(!b.form->MultiView1->isVisible());
    }

    void swipeFromTheLeftEdgeOpensTheDrawer()
    {
        const Boot b = boot();
        // Events go to whichever widget lies at form point (5, 200), near the left edge, in that
        // widget's own coordinates.
        QWidget* under = b.form->childAt(5, 200);
        QVERIFY(under);
        const QPoint start = under->mapFrom(b.form, QPoint(5, 200));
        QTest::mousePress(under, Qt::LeftButton, {}, start);
        QTest::mouseMove(under, start + QPoint(20, 0));
        // Twenty pixels of travel are not yet enough to open the drawer.
        QVERIFY(!b.form->MultiView1->IsShowed());
        QTest::mouseMove(under, start + QPoint(60, 0));
        // Sixty pixels open it while the button is still held, before any release.
        QVERIFY(b.form->MultiView1->IsShowed());
        QTest::mouseRelease(under, Qt::LeftButton, {}, start + QPoint(60, 0));
        b.form->MultiView1->HideMaster();
        // A drag that starts away from the edge is no swipe.
        QTRY_VERIFY(!b.form->MultiView1->isVisible());
        // The press starts at x 150, away from the edge, and an 80-pixel drag from there must not
        // open the drawer.
        const QPoint middle = under->mapFrom(b.form, QPoint(150, 200));
        QTest::mousePress(under, Qt::LeftButton, {}, middle);
        QTest::mouseMove(under, middle + QPoint(80, 0));
        QTest::mouseRelease(under, Qt::LeftButton, {}, middle + QPoint(80, 0));
        QVERIFY(!b.form->MultiView1->IsShowed());
    }

    void aboutText()
    {
        const Boot b = boot();
        QTest::mouseClick(b.form->btnLogo, Qt::LeftButton);
        const QString text = Fixture::TakeMessageBoxText();
        // The about text uses CRLF line breaks: five lines, the fourth empty, the version taken
        // from the BRINDLE_VERSION macro at compile time.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Application: BrindleClient"));
        QVERIFY(lines[1].startsWith(QStringLiteral("Owner: ")));
        QVERIFY(lines[2].startsWith(QStringLiteral("Author: ")));
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[4], QStringLiteral("Version: " BRINDLE_VERSION));
    }

    void uncaughtExceptionIsShownAndAppGoesOn()
    {
        const Boot b = boot();
        int calls = 0;
        // The handler throws through StrToInt on a non-number; the second click shows the handler
        // stays connected and the form keeps running after the error is shown.
        connect(b.form->lbiManualInput, &QPushButton::clicked, b.form, [&calls] {
            ++calls;
            StrToInt(QStringLiteral("A12"));
        });
        QTest::mouseClick(b.form->btnConfig, Qt::LeftButton);
        QTest::mouseClick(b.form->lbiManualInput, Qt::LeftButton);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("'A12' is not a valid integer value"));
        QTest::mouseClick(b.form->lbiManualInput, Qt::LeftButton);
        QCOMPARE(calls, 2);
        QVERIFY(b.form->isVisible());
    }
};

BRINDLE_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
