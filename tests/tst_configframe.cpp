/*
 * Drives the configuration frame of the client form. Each test boots the form either with no
 * config file, or with a stored host, a port where nothing listens and a database, then edits the
 * fields and presses the frame's buttons. Checks cover the order in which Save reports missing
 * fields, and how Save and Cancel follow differences from the stored values. They also cover which
 * database alias and logo each company and testing choice gives, and what is written back to the
 * config file. The rest covers a host that can't be reached and a port that isn't a number.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "Frames.Config.h"
#include "Frames.Wait.h"
#include "Global.h"

#include <QSignalSpy>
#include <QTcpServer>

class TestConfigFrame : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TConfigFrame* frame() const { return form->ConfigFrame()->Frame(); }
    // Boots on the configuration frame with a stored host and port (nothing listens there).
    void bootStored(const QString& extra = QString())
    {
        // ClosedPort gives a port with no listener, so a connection attempt from this boot fails;
        // extra lines follow Database in the [Data] section.
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n%2")
                .arg(Fixture::ClosedPort())
                .arg(extra));
        form = Fixture::BootForm();
        QVERIFY(frame()->isVisible());
    }
    static void tick(QCheckBox* box)
    {
        // The click lands 8 pixels from the left edge, half-way down, where the tick box itself is
        // drawn.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    void retype(QLineEdit* edit, const QString& text)
    {
        // keyClicks types through key events as a user would, so the frame's per-keystroke
        // handling runs.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    void cleanup()
    {
        // The form is destroyed and the config deleted after every test, so each boot reads only
        // what that test wrote.
        Fixture::DestroyForm();
        Fixture::RemoveConfig();
        // Pending message box text is discarded so it can't satisfy the next test's check.
        Fixture::TakeMessageBoxText();
    }

    void firstStart()
    {
        // With no config file the frame opens empty with both buttons enabled, and log-out and the
        // signed-in options hidden.
        form = Fixture::BootForm();
        QVERIFY(form->ConfigFrame() && frame()->isVisible());
        QCOMPARE(frame()->edIPAddress->text(), QString());
        QCOMPARE(frame()->edPortNumber->text(), QString());
        QVERIFY(!frame()->rbCorrow->isChecked() && !frame()->rbPalmora->isChecked());
        QVERIFY(frame()->btnSave->isEnabled() && frame()->btnCancel->isEnabled());
        QVERIFY(!frame()->btnLogOut->isVisible());
        QVERIFY(!frame()->spinRefreshRate->isVisible() && !frame()->rbShift->isVisible());
        QVERIFY(frame()->chkSiteHazard->isVisible());
        // Save on an empty frame reports the host first, as an Information dialog.
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Host IP Address is Required!"));
        QCOMPARE(form->WaitFrame()->Frame()->lbDialogType->text(), QStringLiteral("Information"));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("company");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Each row leaves out one required field, in the order Save checks them: host, port,
        // company. The focus column names the widget expected to hold focus afterwards.
        QTest::newRow("host") << ""
                              << "8080" << true << "Host IP Address is Required!"
                              << "edIPAddress";
        QTest::newRow("port") << "h"
                              << "" << true << "Host Port# is Required!"
                              << "edPortNumber";
        QTest::newRow("company") << "h"
                                 << "8080" << false << "Company is Required!"
                                 << "rbCorrow";
    }
    void validation()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, company);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        form = Fixture::BootForm();
        // The form is made active so QApplication::focusWidget reports the frame's focused field.
        QApplication::setActiveWindow(form);
        frame()->edIPAddress->setText(host);
        frame()->edPortNumber->setText(port);
        if (company) frame()->rbPalmora->setChecked(true);
        // The spy counts ConfigSaveAction triggers; a failed check must stop before it fires.
        QSignalSpy probe(form->ConfigSaveAction, &QAction::triggered);
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), message);
        QCOMPARE(probe.count(), 0);
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
        // Global::IPAddress stays empty, so a failed check takes none of the values.
        QCOMPARE(Global::IPAddress, QString());
    }

    void buttonsFollowEdits()
    {
        bootStored();
        // Reading the port from Global after boot confirms the stored value was loaded.
        const QString port = QString::number(Global::PortNumber);
        QCOMPARE(frame()->edIPAddress->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(frame()->edPortNumber->text(), port);
        QVERIFY(frame()->rbCorrow->isChecked());
        // Save and Cancel stay off while every field equals the stored value. Any change turns
        // both on, and typing the old value back turns them off again.
        QVERIFY(!frame()->btnSave->isEnabled() && !frame()->btnCancel->isEnabled());
        retype(frame()->edIPAddress, QStringLiteral("127.0.0.2"));
        QVERIFY(frame()->btnSave->isEnabled() && frame()->btnCancel->isEnabled());
        retype(frame()->edIPAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(!frame()->btnSave->isEnabled() && !frame()->btnCancel->isEnabled());
        retype(frame()->edPortNumber, QStringLiteral("1"));
        QVERIFY(frame()->btnSave->isEnabled());
        retype(frame()->edPortNumber, port);
        QVERIFY(!frame()->btnSave->isEnabled());
        // Clicking the testing box counts as a change as well.
        QTest::mouseClick(frame()->chkTesting, Qt::LeftButton);
        QVERIFY(frame()->btnSave->isEnabled() && frame()->btnCancel->isEnabled());
        // A port that is no number fails while typing and leaves the buttons as they were.
        QTest::keyClick(frame()->edPortNumber, Qt::Key_A);
        // The field now holds the stored port followed by the typed a, which fails integer
        // conversion.
        QCOMPARE(Fixture::TakeMessageBoxText(),
                 QStringLiteral("'%1a' is not a valid integer value").arg(port));
        QVERIFY(frame()->btnSave->isEnabled());
        // The back arrow closes the frame whatever the buttons say.
        QTest::mouseClick(frame()->btnTabConfigurationPrev, Qt::LeftButton);
        // The back arrow hides the frame even with unsaved changes.
        QVERIFY(!frame()->isVisible());
    }

    void savePicksAlias_data()
    {
        QTest::addColumn<bool>("palmora");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("logo");
        // Both testing rows share logo 14; without testing, CR_CORROW gets 1 and CR_PALMORA gets
        // 9.
        QTest::newRow("Corrow") << false << false << "CR_CORROW" << 1;
        QTest::newRow("Corrow test") << false << true << "CORROW_RESTORE" << 14;
        QTest::newRow("Palmora") << true << false << "CR_PALMORA" << 9;
        QTest::newRow("Palmora test") << true << true << "PALMORA_TEST" << 14;
    }
    void savePicksAlias()
    {
        QFETCH(bool, palmora);
        QFETCH(bool, testing);
        QFETCH(QString, alias);
        QFETCH(int, logo);
        // A Username key and a [Databases] section are stored up front, to show that saving keeps
        // keys and sections it does not set.
        bootStored(QStringLiteral("Username=ann\n\n[Databases]\nCorrow=CR_CORROW\n"));
        auto listener = Fixture::AcceptingListener();
        QSignalSpy login(form->LoginAction, &QAction::triggered);
        // The port now points at a listener that accepts, so the reachability check passes and
        // login is triggered exactly once.
        retype(frame()->edPortNumber, QString::number(listener->serverPort()));
        QTest::mouseClick(palmora ? frame()->rbPalmora : frame()->rbCorrow, Qt::LeftButton);
        if (testing) QTest::mouseClick(frame()->chkTesting, Qt::LeftButton);
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        QCOMPARE(Global::Database, alias);
        QCOMPARE(form->btnLogo->ImageIndex(), logo);
        QCOMPARE(login.count(), 1);
        QVERIFY(!frame()->isVisible());
        // Known keys keep their place, the rest follow in the order of the save; other sections stay.
        QCOMPARE(Fixture::ReadConfig(),
                 QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=%2\nUsername=ann\n"
                                "SiteHazardInfo=0\nTesting=%3\nRefreshRate=0\nFilterParam=0\n\n"
                                "[Databases]\nCorrow=CR_CORROW\n\n")
                     .arg(listener->serverPort())
                     .arg(alias)
                     .arg(testing ? 1 : 0));
    }

    void unreachableSaveKeepsFile()
    {
        bootStored();
        const QString before = Fixture::ReadConfig();
        // A second closed port, so the connection attempt made on save fails.
        const quint16 other = Fixture::ClosedPort();
        QSignalSpy login(form->LoginAction, &QAction::triggered);
        retype(frame()->edIPAddress, QStringLiteral("localhost"));
        retype(frame()->edPortNumber, QString::number(other));
        QTest::mouseClick(frame()->rbPalmora, Qt::LeftButton);
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        // A failed connection keeps the frame open, fires no login and leaves the file exactly as
        // it was.
        QCOMPARE(Fixture::DialogText(), QStringLiteral("** Cannot Connect To Host **"));
        QVERIFY(frame()->isVisible());
        QCOMPARE(login.count(), 0);
        QCOMPARE(Fixture::ReadConfig(), before);
        // The new values are in use all the same, until the next start.
        QCOMPARE(Global::IPAddress, QStringLiteral("localhost"));
        QCOMPARE(Global::PortNumber, int(other));
        QCOMPARE(Global::Database, QStringLiteral("CR_PALMORA"));
    }

    void badPortStopsBeforeProbe()
    {
        bootStored();
        const QString before = Fixture::ReadConfig();
        QSignalSpy probe(form->ConfigSaveAction, &QAction::triggered);
        retype(frame()->edIPAddress, QStringLiteral("example"));
        // setText skips the per-keystroke conversion, so the bad port is first met by Save.
        frame()->edPortNumber->setText(QStringLiteral("80a"));
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("'80a' is not a valid integer value"));
        // Conversion fails before ConfigSaveAction, so no probe fires.
        QCOMPARE(probe.count(), 0);
        // The host was taken before the port failed; nothing reached the file.
        QCOMPARE(Global::IPAddress, QStringLiteral("example"));
        QCOMPARE(Fixture::ReadConfig(), before);
    }

    void saveErrorStaysInItsHandler()
    {
        bootStored();
        // Connected after the frame's handler: it hears the click only if the error stopped there.
        QSignalSpy laterReceiver(frame()->btnSave, &QPushButton::clicked);
        retype(frame()->edIPAddress, QStringLiteral("example"));
        frame()->edPortNumber->setText(QStringLiteral("80a"));
        QTest::mouseClick(frame()->btnSave, Qt::LeftButton);
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("'80a' is not a valid integer value"));
        // A count of 1 shows the click still reached a receiver connected after the frame's
        // handler, despite the conversion error.
        QCOMPARE(laterReceiver.count(), 1);
    }

    void siteHazardTakesEffectAtOnce()
    {
        bootStored();
        const QString before = Fixture::ReadConfig();
        // The tick box changes SiteHazardInfo on the form at once; Cancel keeps that value and
        // writes nothing to the file.
        QVERIFY(!form->SiteHazardInfo());
        tick(frame()->chkSiteHazard);
        QVERIFY(form->SiteHazardInfo());
        QTest::mouseClick(frame()->btnCancel, Qt::LeftButton);
        QVERIFY(!frame()->isVisible());
        QVERIFY(form->SiteHazardInfo());
        QCOMPARE(Fixture::ReadConfig(), before);
        // Reopening through ConfigAction shows the box follows the live value rather than the
        // file.
        form->ConfigAction->trigger();
        QVERIFY(frame()->chkSiteHazard->isChecked());
        tick(frame()->chkSiteHazard);
        QVERIFY(!form->SiteHazardInfo());
    }

    void logOutShownOnceSignedIn()
    {
        // FilterParam=1 in the config leaves rbShift checked.
        bootStored(QStringLiteral("FilterParam=1\n"));
        QVERIFY(!frame()->btnLogOut->isVisible());
        QVERIFY(frame()->rbShift->isChecked());
        // Log-out shows only after SetLoggedIn and reopening the frame, and its click triggers
        // LogoutAction once.
        form->SetLoggedIn(true);
        form->ConfigAction->trigger();
        QVERIFY(frame()->btnLogOut->isVisible());
        QSignalSpy logout(form->LogoutAction, &QAction::triggered);
        QTest::mouseClick(frame()->btnLogOut, Qt::LeftButton);
        QCOMPARE(logout.count(), 1);
    }
};

BRINDLE_TEST_MAIN(TestConfigFrame)
#include "tst_configframe.moc"
