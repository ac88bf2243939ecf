#pragma once
// Shared test fixture: an application object like the program's, a private documents folder, and
// the main form booted the way the program entry boots it.
#include "Application.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TfrmBrindleClient;
class QTcpServer;
class BrindleServer;
class TMemoryCredentialStore;

namespace Fixture {
// Documents folder files.
QString ConfigPath();
void WriteConfig(const QString& text);
QString ReadConfig();
void RemoveConfig();

// The data modules, created once as the program entry does; they live to the end.
void EnsureDataModules();
// Creates and shows the main form as the program entry does (settings reset first).
TfrmBrindleClient* BootForm();
void DestroyForm();

// A port on 127.0.0.1 where nothing listens: connections are refused at once.
quint16 ClosedPort();
// A listener that accepts every connection and closes it straight away.
std::unique_ptr<QTcpServer> AcceptingListener();

// The stand-in server of this test process, started on first use on 127.0.0.1 with a free port.
BrindleServer& Server();
// A Config.ini that points at the stand-in server, with further [Data] lines.
void WriteServerConfig(const QString& extraDataLines = QString(),
                       const QString& database = QStringLiteral("CR_CORROW"));
// Replaces the credential store with a fresh in-memory one; returns it. Every fixture test starts
// with one already, so none ever writes to the system's keychain.
TMemoryCredentialStore* UseMemoryCredentialStore();
// Waits until no sign-in task is running (a form must not go while one still reports to it).
void WaitForSignInIdle();

// The text of the main form's message dialog while it is open, else empty.
QString DialogText();
// Clicks a button of the open message dialog and waits until its answer has been dispatched.
bool AnswerDialog(const char* button);
// Boots against the stand-in server with the demo user's credentials stored, and waits until the
// sign-in has opened the capture frame.
TfrmBrindleClient* BootSignedIn(const QString& extraDataLines = QString());

// The text of the plain message box shown last (empty when none is open); closes it.
QString TakeMessageBoxText();
// Waits for a plain message box to appear, then takes its text (empty after the time-out).
QString WaitForMessageBox(int timeoutMs = 5000);
} // namespace Fixture

int RunTests(QObject* testObject, int argc, char** argv);

#define BRINDLE_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestClass tc;                                                                                        \
        return RunTests(&tc, argc, argv);                                                                    \
    }
