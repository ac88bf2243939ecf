#pragma once
// Shared test fixture: an application object like the program's, a private documents folder, the
// stand-in server, and the main form booted the way the program entry boots it.
#include "ServerFixture.h"
#include "TestMain.h"

class TfrmBrindleClient;
class TMemoryCredentialStore;

namespace Fixture {
// The data modules, created once as the program entry does; they live to the end.
void EnsureDataModules();
// Creates and shows the main form as the program entry does (settings reset first).
TfrmBrindleClient* BootForm();
void DestroyForm();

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
} // namespace Fixture

int RunAppTests(QObject* testObject, int argc, char** argv);

#define BRINDLE_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestClass tc;                                                                                        \
        return RunAppTests(&tc, argc, argv);                                                                 \
    }
