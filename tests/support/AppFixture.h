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

namespace Fixture {
// Documents folder files.
QString ConfigPath();
void WriteConfig(const QString& text);
QString ReadConfig();
void RemoveConfig();

// Creates and shows the main form as the program entry does (settings reset first).
TfrmBrindleClient* BootForm();
void DestroyForm();

// A port on 127.0.0.1 where nothing listens: connections are refused at once.
quint16 ClosedPort();
// A listener that accepts every connection and closes it straight away.
std::unique_ptr<QTcpServer> AcceptingListener();

// The text of the plain message box shown last (empty when none is open); closes it.
QString TakeMessageBoxText();
} // namespace Fixture

int RunTests(QObject* testObject, int argc, char** argv);

#define BRINDLE_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestClass tc;                                                                                        \
        return RunTests(&tc, argc, argv);                                                                    \
    }
