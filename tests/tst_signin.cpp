/*
 * Drives the client's sign-in screen end to end with the Qt Test framework against a recording
 * HTTP server. Each test checks which requests go out, what reaches the form and the globals, what
 * lands in the config file and the credential store, and what dialog text the user sees. Each slot
 * boots the form through Fixture, acts on the login frame's widgets, then asserts. init resets
 * server faults, recorded requests and the shared memory store, and cleanup restores the timeout
 * and authentication mode and destroys the form and config, so no test sees another's state.
 * Data-driven slots pair a _data table with a body that reads its columns through QFETCH.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "Frames.Config.h"
#include "Frames.Login.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "RawHttpServer.h"
#include "SecurityClientdm.h"
#include "device/CredentialStore.h"

#include <QSignalSpy>

namespace {
// Matched by exact equality in requestsTo and lastTo, so each must be the full path as the server
// records it.
const QString Login = QStringLiteral("/RADServer11/EMSServer.dll/users/login");
const QString Logout = QStringLiteral("/RADServer11/EMSServer.dll/users/logout");
const QString SecurityLogin = QStringLiteral("/RADServer11/EMSServer.dll/Security/Login");
const QString PostLogin = QStringLiteral("/RADServer11/EMSServer.dll/Security/PostLogin");
} // namespace

// Holds the booted form and the memory credential store across slots. form is set anew by each
// test and torn down in cleanup, while store is fetched once and reset in place before every test.
class TestSignIn : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Set once in initTestCase and never deleted here. init overwrites the pointed-to object by
    // assignment, so the pointer handed out by Fixture stays the one in use.
    TMemoryCredentialStore* store = nullptr;

    // Reaches through the form to the login frame, so it is valid only after a boot has set form.
    TLoginFrame* frame() const { return form->LoginFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }
    // Counts every recorded request with exactly this path; the bool comparison promotes to 0 or
    // 1, so each match adds one. init clears the records, so the count covers only the current
    // test: a boot that signs in once gives 1 for Login.
    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const RecordedRequest& r : server().requests())
            n += r.path == path;
        return n;
    }
    // Keeps overwriting found while scanning, so the last match wins. With no match it returns a
    // default-constructed RecordedRequest, whose empty fields then fail the callers' comparisons.
    RecordedRequest lastTo(const QString& path) const
    {
        RecordedRequest found;
        for (const RecordedRequest& r : server().requests())
            if (r.path == path) found = r;
        return found;
    }
    // Boots against the stand-in server and waits for the sign-in that the stored credentials start.
    void bootSignedIn()
    {
        form = Fixture::BootSignedIn();
        // QVERIFY returns from this helper only. The calling test is marked failed but keeps
        // running past the call.
        QVERIFY(form->LoggedIn());
        QVERIFY(!frame()->isVisible());
    }
    // Sets the edits directly and clicks the button, so validation and the tap handler run as for
    // a user, but no key events reach the edits; enterKeys covers the keyboard path.
    void typeAndSignIn(const QString& user, const QString& password)
    {
        frame()->edUsername->setText(user);
        frame()->edPassword->setText(password);
        QTest::mouseClick(frame()->btnLogin, Qt::LeftButton);
    }

private Q_SLOTS:
    // Runs once before all slots, so every test shares this one store object.
    void initTestCase() { store = Fixture::UseMemoryCredentialStore(); }
    void init()
    {
        // Clears faults a previous test may have queued, so they cannot hit this test's requests.
        server().clearFaults();
        // Makes requestsTo and lastTo count only this test's traffic.
        server().clearRequests();
        *store = TMemoryCredentialStore();
    }
    void cleanup()
    {
        // Undoes the 300 ms timeout that loginFailureSaysWhy sets for its silent-server row.
        dmSecurityClient->EMSProvider->SetTimeout(0);
        Fixture::DestroyForm();
        Fixture::RemoveConfig();
        // Discards any leftover message box text, so the next test starts with none.
        Fixture::TakeMessageBoxText();
        // A refused login leaves authentication at Default; this puts Session back for the next
        // test.
        dmSecurityClient->BackendAuth->SetAuthentication(TBackendAuthentication::Session);
    }

    // Credentials already on the device sign in at boot. The test checks the single login call,
    // the GET of the user's row with its query items and headers, the row and the report that
    // follow, and where each credential is kept.
    void storedCredentialsSignInWithoutATap()
    {
        bootSignedIn();
        // Exactly one login: the automatic sign-in must not be repeated.
        QCOMPARE(requestsTo(Login), 1);
        const RecordedRequest get = lastTo(SecurityLogin);
        QCOMPARE(get.method, QByteArray("GET"));
        // Query items compare as an ordered list, so the order Database, USERNAME, PASSWORD
        // matters as well as the values.
        QCOMPARE(get.queryItems, (QList<QPair<QString, QString>>{
                                     {"Database", "CR_CORROW"}, {"USERNAME", "demo"}, {"PASSWORD", "demo"}}));
        QVERIFY(!get.header("X-Embarcadero-Session-Token").isEmpty());
        QCOMPARE(get.header("X-Embarcadero-Api-Version"), QByteArray("1"));
        // The token header must be one the server actually issued, not just any non-empty value.
        QVERIFY(server().sessionTokens().contains(
            QString::fromLatin1(get.header("X-Embarcadero-Session-Token"))));
        // Tag 0 means the sign-in busy flag was cleared when the sign-in ended;
        // twoQuickTapsStartOneSignIn sees it at 1 while a sign-in runs.
        QCOMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        QCOMPARE(dmSecurityClient->BackendAuth->Authentication(), TBackendAuthentication::Session);
        // The user's row arrived and the device was reported with it.
        QCOMPARE(dmSecurityClient->FDMTSecurity->RecordCount(), 1);
        QVERIFY(form->UserLoginID() != 0);
        // Polled because the report is sent after the sign-in completes and may arrive later than
        // the row.
        QTRY_COMPARE(server().receivedRows(QStringLiteral("Security/PostLogin")).size(), 1);
        // The sign-in's parameters are cleared before the report: the password never rides in its URL.
        const RecordedRequest report = lastTo(PostLogin);
        QCOMPARE(report.method, QByteArray("POST"));
        QCOMPARE(report.queryItems, (QList<QPair<QString, QString>>{{"Database", "CR_CORROW"}}));
        // The user name is kept in the file, the password only in the credential store.
        const QString ini = Fixture::ReadConfig();
        QVERIFY(ini.contains(QStringLiteral("Username=demo\n")));
        // The Password key stays in the file but with nothing after it.
        QVERIFY(ini.contains(QStringLiteral("Password=\n")));
        QString kept;
        // Status Ok and a value equal to the typed password confirm that the store, not the file,
        // holds it.
        QCOMPARE(store->ReadPassword(QStringLiteral("demo"), kept), TCredentialStore::Status::Ok);
        QCOMPARE(kept, QStringLiteral("demo"));
    }

    // What the signed-in row gives the form and the globals. The time-clock flags take exactly "T":
    // yard's row has "t", Palmora's admin flag "T", Corrow's "F".
    void signedInRowReachesTheForm_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("userLoginId");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("timeClockAccess");
        QTest::addColumn<bool>("timeClockAdmin");
        QTest::addColumn<QString>("companyId");
        // The same user name in two databases yields different ids and company values, so the
        // database written to the config, and not only the user, picks the row.
        QTest::newRow("demo at Corrow")
            << "demo"
            << "CR_CORROW" << 101 << 43.45021 << -80.49117 << true << false << "CORROW-EMS-7731";
        QTest::newRow("yard at Corrow")
            << "yard"
            << "CR_CORROW" << 102 << 43.39321 << -80.31234 << false << false << "CORROW-EMS-7731";
        QTest::newRow("demo at Palmora")
            << "demo"
            << "PALMORA_TEST" << 201 << 44.70542 << -63.66319 << true << true << "PALMORA-EMS-2046";
    }
    void signedInRowReachesTheForm()
    {
        QFETCH(QString, user);
        QFETCH(QString, database);
        QFETCH(int, userLoginId);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, timeClockAccess);
        QFETCH(bool, timeClockAdmin);
        QFETCH(QString, companyId);
        // Puts the user name in the config and the password in the store, the split the app itself
        // keeps, so the boot takes the stored-credential path.
        Fixture::WriteServerConfig(QStringLiteral("Username=%1\n").arg(user), database);
        store->WritePassword(user, user);
        form = Fixture::BootForm();
        // Polls until the main frame exists and is visible; checking for null first avoids
        // dereferencing it before it is created.
        QTRY_VERIFY(form->BrindleFrame() && form->BrindleFrame()->IsVisible());
        QCOMPARE(form->UserLoginID(), userLoginId);
        // QCOMPARE on doubles uses Qt's fuzzy comparison, so the decimal literals from the data
        // table match.
        QCOMPARE(form->DefLatitude(), latitude);
        QCOMPARE(form->DefLongitude(), longitude);
        QCOMPARE(form->AllowTimeClockAccess(), timeClockAccess);
        QCOMPARE(form->TimeClockAdmin(), timeClockAdmin);
        QCOMPARE(Global::CompanyEMSID, companyId);
        // The base URL must equal the one the server reports, tying the global to the connection
        // actually used.
        QCOMPARE(Global::CompanyBaseURL, server().baseUrl());
    }

    // Covers lowercase t, another letter that could read as yes (Y), F and empty; only uppercase T
    // grants either flag.
    void timeClockFlagsTakeExactlyT_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("granted");
        QTest::newRow("T") << "T" << true;
        QTest::newRow("t") << "t" << false;
        QTest::newRow("Y") << "Y" << false;
        QTest::newRow("F") << "F" << false;
        QTest::newRow("empty") << "" << false;
    }
    void timeClockFlagsTakeExactlyT()
    {
        QFETCH(QString, value);
        QFETCH(bool, granted);
        // Signs in first so the row table holds a record to edit.
        bootSignedIn();
        // The signed-in row as a server could send it, applied as a sign-in applies it.
        TFDMemTable* row = dmSecurityClient->FDMTSecurity;
        // Edit then Post writes both fields into the current record. ApplySignedInUser then reads
        // them as a sign-in would, without any new request.
        row->Edit();
        row->FieldByName(QStringLiteral("TimeClockAccess")).SetAsString(value);
        row->FieldByName(QStringLiteral("TimeClockAdmin")).SetAsString(value);
        row->Post();
        form->ApplySignedInUser();
        QCOMPARE(form->AllowTimeClockAccess(), granted);
        QCOMPARE(form->TimeClockAdmin(), granted);
    }

    void biometricPromptIsNotOffered()
    {
        // Config without credentials, so nothing signs in automatically and the frame would show
        // in any case.
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // No biometric check on this platform: the password sign-in stays.
        QVERIFY(!frame()->RequestTouchID());
        QVERIFY(frame()->isVisible());
    }

    // A user name with no stored password fills the user field but must not start a sign-in.
    void emptyStoredPasswordWaits()
    {
        Fixture::WriteServerConfig(QStringLiteral("Username=demo\n"));
        form = Fixture::BootForm();
        QVERIFY(frame()->isVisible());
        QCOMPARE(frame()->edUsername->text(), QStringLiteral("demo"));
        QCOMPARE(frame()->edPassword->text(), QString());
        // Gives any automatic sign-in 100 ms to send its request before counting. Zero Login
        // requests means none was started.
        QTest::qWait(100);
        QCOMPARE(requestsTo(Login), 0);
        QVERIFY(!form->LoggedIn());
    }

    // A Password line left in the config is still used to sign in, then blanked in the file and
    // kept in the store instead.
    void passwordFromAnOlderFileMovesToTheStore()
    {
        Fixture::WriteServerConfig(QStringLiteral("Username=demo\nPassword=demo\n"));
        form = Fixture::BootForm();
        QTRY_VERIFY(form->LoggedIn());
        QVERIFY(Fixture::ReadConfig().contains(QStringLiteral("Password=\n")));
        QVERIFY(store->Contains(QStringLiteral("demo")));
    }

    // With the store unavailable the password from the file has nowhere to go. The user is told,
    // the sign-in still proceeds after OK, and the file's password is blanked all the same.
    void noStoreKeepsNoPassword()
    {
        store->SetUnavailable(true);
        Fixture::WriteServerConfig(QStringLiteral("Username=demo\nPassword=demo\n"));
        form = Fixture::BootForm();
        // The dialog is answered before the test waits for LoggedIn.
        QTRY_COMPARE(Fixture::DialogText(), TLoginFrame::PasswordNotKeptText);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QTRY_VERIFY(form->LoggedIn());
        QVERIFY(Fixture::ReadConfig().contains(QStringLiteral("Password=\n")));
        // The store is made available again before Contains is asked, so a false result means
        // nothing was written, not that the store refused to answer.
        store->SetUnavailable(false);
        QVERIFY(!store->Contains(QStringLiteral("demo")));
    }

    // Without a working credential store the password cannot be kept for the next start. The user is
    // told once, on the sign-in screen, and goes on: when the stored password could not be read ...
    void unreadableStoreIsToldOnTheSignInScreen()
    {
        store->SetUnavailable(true);
        Fixture::WriteServerConfig(QStringLiteral("Username=demo\n"));
        form = Fixture::BootForm();
        // The frame stays because no password could be read, and the dialog is already up when
        // BootForm returns, so no polling is needed.
        QVERIFY(frame()->isVisible());
        QCOMPARE(Fixture::DialogText(), TLoginFrame::PasswordNotKeptText);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        // Signing in cannot keep it either, and says nothing more.
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_VERIFY(form->BrindleFrame() && form->BrindleFrame()->IsVisible());
        QCOMPARE(Fixture::DialogText(), QString());
        QVERIFY(!store->Contains(QStringLiteral("demo")));
    }

    // ... and when it could not be stored at the first sign-in: told before the screen goes, and
    // once only, so not again after signing out.
    void unwritableStoreIsToldBeforeTheSignInGoesOn()
    {
        store->SetUnavailable(true);
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // No message at boot: with nothing stored there was nothing to fail to read.
        QCOMPARE(Fixture::DialogText(), QString());
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_COMPARE(Fixture::DialogText(), TLoginFrame::PasswordNotKeptText);
        // While the message waits, the sign-in frame is still shown and the main frame has not
        // been created yet.
        QVERIFY(frame()->isVisible());
        QVERIFY(!form->BrindleFrame());
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QTRY_VERIFY(form->BrindleFrame() && form->BrindleFrame()->IsVisible());
        QVERIFY(form->UserLoginID() != 0);
        QVERIFY(Fixture::ReadConfig().contains(QStringLiteral("Username=demo\n")));

        // Second half: sign out through the config frame and sign in again; the earlier warning
        // must not return.
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QTRY_VERIFY(frame()->isVisible());
        QCOMPARE(Fixture::DialogText(), QString());
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        // No null check is needed here because the main frame exists since the first sign-in.
        QTRY_VERIFY(form->BrindleFrame()->IsVisible());
        QCOMPARE(Fixture::DialogText(), QString());
    }

    // With both fields empty the user name message wins (see enterKeys), so the user-name row
    // pairs an empty name with a non-empty password to test that check alone.
    void requiredFields_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("user name") << ""
                                   << "x"
                                   << "** Username is Required!";
        QTest::newRow("password") << "demo"
                                  << ""
                                  << "** Password is Required!";
    }
    void requiredFields()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        typeAndSignIn(user, password);
        // The message is already there right after the click, and no Login request has gone out.
        QCOMPARE(Fixture::DialogText(), message);
        QCOMPARE(requestsTo(Login), 0);
    }

    void enterKeys()
    {
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // Makes the form the active window so that setFocus and the key clicks reach the edits.
        QApplication::setActiveWindow(form);
        frame()->edUsername->setFocus();
        QTest::keyClick(frame()->edUsername, Qt::Key_Return);
        // Return in the user field moves focus to the password field; polled because the focus
        // change may land after the key event.
        QTRY_VERIFY(frame()->edPassword->hasFocus());
        // Enter in the password acts as the button, validation included.
        QTest::keyClick(frame()->edPassword, Qt::Key_Return);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("** Username is Required!"));
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        frame()->edUsername->setText(QStringLiteral("demo"));
        QTest::keyClicks(frame()->edPassword, QStringLiteral("demo"));
        // Key_Enter from the keypad signs in just as Key_Return does.
        QTest::keyClick(frame()->edPassword, Qt::Key_Enter);
        QTRY_VERIFY(form->LoggedIn());
    }

    void twoQuickTapsStartOneSignIn()
    {
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // Holds the server's next answer for 300 ms so the second tap arrives while the first
        // sign-in is still in flight.
        server().delayNext(300);
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        // The busy flag is 1 right after the tap; the second tap sees it and does nothing, which
        // leaves exactly one login request.
        QCOMPARE(dmSecurityClient->BackendAuth->Tag(), 1);
        QTest::mouseClick(frame()->btnLogin, Qt::LeftButton);
        QTRY_VERIFY(form->LoggedIn());
        QCOMPARE(requestsTo(Login), 1);
    }

    void unreachableServerProbesAgainSilently()
    {
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // A probe while the server was away failed; the server is back, but the last probe says no.
        const qint32 port = Global::PortNumber;
        // Pointing the port at a closed one makes the probe fail. Restoring it afterwards leaves
        // the server reachable while the last probe result still says it is not.
        Global::PortNumber = Fixture::ClosedPort();
        QVERIFY(!form->DetectInternetAsync());
        Global::PortNumber = port;
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        // No dialog and no request: a tap after a failed probe only probes again, quietly.
        QCOMPARE(Fixture::DialogText(), QString());
        QCOMPARE(requestsTo(Login), 0);
        // That tap probed again, so the next one signs in.
        QVERIFY(Global::ConnectFuture.result());
        QTest::mouseClick(frame()->btnLogin, Qt::LeftButton);
        QTRY_VERIFY(form->LoggedIn());
    }

    void refusedLogin()
    {
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        const QString before = Fixture::ReadConfig();
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("wrong"));
        QTRY_COMPARE(Fixture::DialogText(), QStringLiteral("Invalid Login Credentials"));
        // Polled, since the busy flag may still be set when the dialog appears.
        QTRY_COMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        // A refused login leaves authentication at Default rather than Session; cleanup sets
        // Session again.
        QCOMPARE(dmSecurityClient->BackendAuth->Authentication(), TBackendAuthentication::Default);
        QVERIFY(frame()->isVisible());
        QVERIFY(!form->LoggedIn());
        // The config is unchanged, byte for byte.
        QCOMPARE(Fixture::ReadConfig(), before);
        QVERIFY(!store->Contains(QStringLiteral("demo")));
    }

    // After five wrong passwords the server refuses even the right one for a while (429): the user is
    // told to wait, not that the password is wrong, and stays signed out.
    void lockedOutUserIsToldToWait()
    {
        // A dedicated user, so the lockout falls on that name alone.
        server().addUser(QStringLiteral("locked"), QStringLiteral("right"));
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        // Five wrong passwords, a to e, then the right one as the sixth attempt; only the sixth
        // expects the wait message.
        for (const char* password : {"a", "b", "c", "d", "e", "right"}) {
            // Dismisses the previous attempt's dialog before typing again; the first pass has none
            // to dismiss.
            if (!Fixture::DialogText().isEmpty()) QVERIFY(Fixture::AnswerDialog("btnOK"));
            QVERIFY(Fixture::DialogText().isEmpty());
            typeAndSignIn(QStringLiteral("locked"), QLatin1String(password));
            QTRY_VERIFY(!Fixture::DialogText().isEmpty());
            // Waits for the busy flag to clear so the next tap is not ignored as a second tap
            // during a running sign-in.
            QTRY_COMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
            QCOMPARE(Fixture::DialogText(), qstrcmp(password, "right") == 0
                                                ? QStringLiteral("Too Many Sign-In Attempts - Please Try "
                                                                 "Again In A Minute.")
                                                : QStringLiteral("Invalid Login Credentials"));
        }
        // The final answer, to the right password, was 429, which confirms the lockout rather than
        // a refusal.
        QCOMPARE(lastTo(Login).status, 429);
        QVERIFY(frame()->isVisible());
        QVERIFY(!form->LoggedIn());
        QVERIFY(!store->Contains(QStringLiteral("locked")));
    }

    // A login that fails says why: only a refused password is called invalid credentials. A server
    // that cannot be reached, is in trouble or has locked the name out says so, with the reason.
    void loginFailureSaysWhy_data()
    {
        QTest::addColumn<int>("status"); // of the login answer; 0: connection refused, -1: no answer
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reason"); // a part of what follows
        // 403 reads as a credentials failure too: a name the server will not allow is reported
        // like a wrong password.
        QTest::newRow("password refused") << 401 << "Invalid Login Credentials"
                                          << "";
        QTest::newRow("name not allowed") << 403 << "Invalid Login Credentials"
                                          << "";
        QTest::newRow("too many attempts")
            << 429 << "Too Many Sign-In Attempts - Please Try Again In A Minute."
            << "";
        // For 500 the reason shown is taken from the description field of the answer.
        QTest::newRow("server error") << 500 << "The Server Could Not Sign You In: "
                                      << "user store offline";
        QTest::newRow("server gone") << 0 << "The Server Could Not Be Reached: "
                                     << "refused";
        QTest::newRow("server silent") << -1 << "The Server Could Not Be Reached: "
                                       << "";
    }
    void loginFailureSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, start);
        QFETCH(QString, reason);
        // A bare HTTP server scripted by the lambda below, so any status can be returned.
        RawHttpServer raw;
        // Captures status by value. Every request gets the same answer, and with a negative status
        // no answer is ever sent.
        raw.answer = [status](const RawRequest&) {
            if (status < 0) return RawAnswer::Never();
            return RawAnswer::Reply(status,
                                    R"({"error":"Sign-in failed","description":"user store offline"})");
        };
        // Points the client at the raw server's port.
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n")
                .arg(raw.port()));
        form = Fixture::BootForm();
        // The server was there at start; it is gone (or silent) by the time the user signs in.
        if (status == 0) Global::PortNumber = Fixture::ClosedPort();
        // A 300 ms timeout makes the unanswered request give up within the polling wait; cleanup
        // sets it back to 0.
        if (status < 0) dmSecurityClient->EMSProvider->SetTimeout(300);
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_VERIFY(!Fixture::DialogText().isEmpty());
        const QString text = Fixture::DialogText();
        // A start ending in a space is a prefix with a reason after it, so the text must be longer
        // than the prefix; otherwise the whole text must match.
        if (start.endsWith(QLatin1Char(' ')))
            QVERIFY2(text.startsWith(start) && text.size() > start.size(), qPrintable(text));
        else
            QCOMPARE(text, start);
        // An empty reason is contained in any text, so rows without one pass this check.
        QVERIFY2(text.contains(reason, Qt::CaseInsensitive), qPrintable(text));
        QTRY_COMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        QVERIFY(frame()->isVisible());
        QVERIFY(!form->LoggedIn());
    }

    void failureAfterAcceptedLogin()
    {
        // A database name the server does not know: users/login succeeds and the session stays,
        // but a later step fails, naming the database in an Error message.
        Fixture::WriteServerConfig(QString(), QStringLiteral("NO_SUCH_DB"));
        form = Fixture::BootForm();
        const QString before = Fixture::ReadConfig();
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_VERIFY(Fixture::DialogText().startsWith(QStringLiteral("Error: ")));
        QVERIFY(Fixture::DialogText().contains(QStringLiteral("NO_SUCH_DB")));
        QVERIFY(Fixture::DialogText().endsWith(QStringLiteral("; Invalid Login Credentials!")));
        QTRY_COMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        // The backend session stays; the credentials are not stored.
        QCOMPARE(dmSecurityClient->BackendAuth->Authentication(), TBackendAuthentication::Session);
        QCOMPARE(Fixture::ReadConfig(), before);
        QVERIFY(!store->Contains(QStringLiteral("demo")));
        QVERIFY(frame()->isVisible());
    }

    // Answers that used to end in silence, or signed in on a blank window, end on the sign-in frame
    // with a message, and nothing is stored or reported.
    void unusableAnswersEndOnTheSignInFrame_data()
    {
        QTest::addColumn<QByteArray>("login");    // the answer to users/login
        QTest::addColumn<QByteArray>("security"); // the answer to the user's row
        QTest::addColumn<QString>("message");
        // A usable login answer, for the row whose fault lies in the user document.
        const QByteArray token = R"({"sessionToken":"t-1","username":"demo"})";
        QTest::newRow("login answer is no JSON")
            << QByteArray("<html>Welcome</html>") << QByteArray() << "Invalid Login Credentials";
        QTest::newRow("login answer without a token")
            << QByteArray(R"({"username":"demo"})") << QByteArray() << "Invalid Login Credentials";
        // The document parses but has no table list, so the qrySecurity table cannot be found.
        QTest::newRow("user document without a table list")
            << token << QByteArray(R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true}}})")
            << "Error: The server's answer holds no table qrySecurity; Invalid Login Credentials!";
    }
    void unusableAnswersEndOnTheSignInFrame()
    {
        QFETCH(QByteArray, login);
        QFETCH(QByteArray, security);
        QFETCH(QString, message);
        RawHttpServer raw;
        // Captures the fetched answers by reference. It answers users/login and the row query
        // (matched by its question mark) and sends 404 for anything else, PostLogin included.
        raw.answer = [&](const RawRequest& r) {
            if (r.target.endsWith("/users/login")) return RawAnswer::Reply(200, login, "application/json");
            if (r.target.contains("/Security/Login?"))
                return RawAnswer::Reply(200, security, "application/vnd.embarcadero.firedac+json");
            return RawAnswer::Reply(404, R"({"error":"Not Found"})");
        };
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n")
                .arg(raw.port()));
        // Read before boot, unlike the other tests, so a write during boot or sign-in would also
        // show.
        const QString before = Fixture::ReadConfig();
        form = Fixture::BootForm();
        typeAndSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_COMPARE(Fixture::DialogText(), message);
        QTRY_COMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        QVERIFY(frame()->isVisible());
        QVERIFY(!form->LoggedIn());
        QVERIFY(!form->BrindleFrame());
        // targets() lists every request the raw server saw; none may be the post-login report.
        for (const QByteArray& target : raw.targets())
            QVERIFY2(!target.contains("PostLogin"), target.constData());
        QCOMPARE(Fixture::ReadConfig(), before);
        QVERIFY(!store->Contains(QStringLiteral("demo")));
    }

    // Answering No to Log Out leaves the config, the server and the config frame as they were.
    void signOutAnsweredNoChangesNothing()
    {
        bootSignedIn();
        const QString before = Fixture::ReadConfig();
        const int logouts = server().logoutCount();
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Log Out of Application?"));
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        // A short wait for any sign-out work a No might still start, before checking that nothing
        // changed.
        QTest::qWait(50);
        QCOMPARE(Fixture::ReadConfig(), before);
        QCOMPARE(server().logoutCount(), logouts);
        QVERIFY(form->ConfigFrame()->IsVisible());
    }

    void signOut()
    {
        bootSignedIn();
        const int logouts = server().logoutCount();
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QTRY_VERIFY(frame()->isVisible());
        QVERIFY(!form->ConfigFrame()->IsVisible());
        QCOMPARE(frame()->edUsername->text(), QString());
        QCOMPARE(frame()->edPassword->text(), QString());
        QCOMPARE(server().logoutCount(), logouts + 1);
        // The backend session is over, yet the form still reports LoggedIn.
        QVERIFY(!dmSecurityClient->BackendAuth->LoggedIn());
        QVERIFY(form->LoggedIn());
        const QString ini = Fixture::ReadConfig();
        QVERIFY(ini.contains(QStringLiteral("Username=\n")));
        QVERIFY(ini.contains(QStringLiteral("Password=\n")));
        QVERIFY(ini.contains(QStringLiteral("UserLoginID=0\n")));
        // RefreshRate is gone from the config after sign-out.
        QVERIFY(!ini.contains(QStringLiteral("RefreshRate")));
        QVERIFY(!store->Contains(QStringLiteral("demo")));
        // Log Out stays on offer: the program still counts as signed in once.
        form->ConfigAction->trigger();
        QVERIFY(form->ConfigFrame()->Frame()->btnLogOut->isVisible());
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnCancel, Qt::LeftButton);
        QTest::mouseClick(frame()->btnLogin, Qt::LeftButton);
        // A tap with the cleared fields gets the required-name message, so the frame is back in
        // its empty state and no request goes out.
        QCOMPARE(Fixture::DialogText(), QStringLiteral("** Username is Required!"));
    }

    // Signing out clears the sign-in busy flag, as a sign-in still running would leave it, so the next
    // user's tap signs in; that sign-in replaces what the first one set.
    void signOutClearsTheBusyFlag()
    {
        bootSignedIn();
        // Sets the busy flag by hand, as a sign-in still running when Log Out is chosen would
        // leave it.
        dmSecurityClient->BackendAuth->SetTag(1);
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QTRY_VERIFY(frame()->isVisible());
        QCOMPARE(dmSecurityClient->BackendAuth->Tag(), 0);
        const int logins = requestsTo(Login);
        typeAndSignIn(QStringLiteral("yard"), QStringLiteral("yard"));
        // The id, latitude and time-clock flag match yard's row in signedInRowReachesTheForm,
        // replacing demo's values.
        QTRY_COMPARE(form->UserLoginID(), 102);
        QCOMPARE(requestsTo(Login), logins + 1);
        QCOMPARE(form->DefLatitude(), 43.39321);
        QVERIFY(!form->AllowTimeClockAccess());
    }

    // The server cannot be told (it answers with an error, forgot the session when it restarted,
    // or drops the connection): the device signs out all the same and says that the server was not
    // told.
    void signOutTheServerIsNotTold_data()
    {
        // fault picks how the server fails the logout; reason is text expected inside the message.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error") << "500"
                                      << "logout store offline";
        QTest::newRow("server restarted") << "restart"
                                          << "No session to end";
        QTest::newRow("connection dropped") << "drop"
                                            << "closed the connection";
    }
    void signOutTheServerIsNotTold()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        bootSignedIn();
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        // Faults are queued after the Log Out click but before Yes, so they hit the logout request
        // that Yes sends.
        if (fault == QLatin1String("500"))
            server().failNext(500,
                              R"({"error":"Internal Server Error","description":"logout store offline"})");
        else if (fault == QLatin1String("restart"))
            server().dropSessions();
        else
            server().dropNext();
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QVERIFY(requestsTo(Logout) >= 1); // a dropped one may be sent again
        QTRY_VERIFY(frame()->isVisible());
        const QString text = Fixture::DialogText();
        QVERIFY2(text.startsWith(
                     QStringLiteral("An Error Occurred Logging Out!\r\n"
                                    "Signed Out On This Device Only - The Server Could Not Be Told: ")),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        // The message appears only in the dialog, not also as a message box.
        QVERIFY(Fixture::TakeMessageBoxText().isEmpty());
        // Signed out as far as the device goes: no credentials, no session, the sign-in frame.
        QVERIFY(Fixture::ReadConfig().contains(QStringLiteral("Username=\n")));
        QVERIFY(!store->Contains(QStringLiteral("demo")));
        QVERIFY(!form->ConfigFrame()->IsVisible());
        QVERIFY(!form->BrindleFrame()->IsVisible());
        QVERIFY(!dmSecurityClient->BackendAuth->LoggedIn());
        QCOMPARE(frame()->edUsername->text(), QString());
        // OK closes the message and nothing else happens.
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        QTRY_VERIFY(Fixture::DialogText().isEmpty());
        QVERIFY(frame()->isVisible());
        // Still only the one login from boot: OK starts no sign-in.
        QCOMPARE(requestsTo(Login), 1);
    }
};

// Test entry point for this class. The moc include after it is needed because TestSignIn is
// declared with Q_OBJECT inside this .cpp.
BRINDLE_TEST_MAIN(TestSignIn)
#include "tst_signin.moc"
