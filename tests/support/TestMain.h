#pragma once
// The test entry every fixture test shares: an application object like the program's in a private
// home (documents folder, caches, no session bus, so no keychain is ever reached), and the small
// helpers that need nothing above the platform's base.
#include "Application.h"

#include <QString>
#include <QTest>
#include <functional>
#include <memory>

class QTcpServer;

namespace Fixture {
// How long a test waits for something to come (an answer, a window, a sign-in) before it gives up.
// A wait ends as soon as its condition holds, so this only bounds a failure; it is generous for a
// sign-in under the sanitizers on a machine whose every core is busy.
constexpr int WaitMs = 20000;

// The private home of this test process.
QString HomePath();

// Documents folder files.
QString ConfigPath();
void WriteConfig(const QString& text);
QString ReadConfig();
void RemoveConfig();

// A port on 127.0.0.1 where nothing listens: connections are refused at once.
quint16 ClosedPort();
// A listener that accepts every connection and closes it straight away.
std::unique_ptr<QTcpServer> AcceptingListener();

// The text of the plain message box shown last (empty when none is open); closes it.
QString TakeMessageBoxText();
// Waits for a plain message box to appear, then takes its text (empty after the time-out).
QString WaitForMessageBox(int timeoutMs = WaitMs);

// Runs once the tests have run, before the application object goes; the latest first.
void AtEnd(std::function<void()> proc);
} // namespace Fixture

// setUp runs with the application object made, before the first test; tearDown once the tests have
// run, before the procedures given to AtEnd.
int RunTests(QObject* testObject, int argc, char** argv, const std::function<void()>& setUp = {},
             const std::function<void()>& tearDown = {});

// QTRY_VERIFY and QTRY_COMPARE wait as long as the other waits, not Qt's 5 s.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, Fixture::WaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, Fixture::WaitMs)

#define BRINDLE_PLATFORM_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestClass tc;                                                                                        \
        return RunTests(&tc, argc, argv);                                                                    \
    }
