// Quitting while a sign-in waits for a slow server: the program's end must not wait for the server,
// and nothing may be stored or reported after it. A test of its own, because the end of the program
// closes the HTTP stack for the rest of the process.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "RawHttpServer.h"
#include "SecurityClientdm.h"
#include "device/CredentialStore.h"

#include <QElapsedTimer>
#include <QTimer>

class TestQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quittingDuringSignInEndsAtOnce()
    {
        Fixture::UseMemoryCredentialStore()->WritePassword(QStringLiteral("demo"), QStringLiteral("demo"));
        RawHttpServer server;
        server.answer = [](const RawRequest&) { return RawAnswer::Never(); };
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\nUsername=demo\n")
                .arg(server.port()));
        const QString before = Fixture::ReadConfig();
        TfrmBrindleClient* form = Fixture::BootForm();
        // The stored credentials start the sign-in; its login request hangs.
        QTRY_COMPARE(server.requests.size(), 1);
        QCOMPARE(dmSecurityClient->BackendAuth->Tag(), 1);

        // The user closes the window, as the program entry then does: the loop ends, the sign-in
        // still reporting back is waited for.
        QTimer::singleShot(0, form, [form] { form->close(); });
        QTimer::singleShot(20000, qApp, &QCoreApplication::quit); // only if closing did not end the loop
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::exec();
        Fixture::WaitForSignInIdle();
        // Neither the fallback above nor the login's own time-out (30 s) ended it.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        QVERIFY(!dmSecurityClient->BackendAuth->LoggedIn());
        QTRY_COMPARE(server.openConnections(), 0);

        // Nothing after it: no user row asked for, no device report, no settings written.
        QTest::qWait(100);
        QCOMPARE(server.targets(), QList<QByteArray>{"/RADServer11/EMSServer.dll/users/login"});
        QVERIFY(!form->LoggedIn());
        QCOMPARE(Fixture::ReadConfig(), before);
    }
};

BRINDLE_TEST_MAIN(TestQuit)
#include "tst_quit.moc"
