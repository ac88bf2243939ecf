#pragma once
// The stand-in server of this test process, for tests that need it but not the system's units.
#include "TestMain.h"

class BrindleServer;

namespace Fixture {
// Started on first use on 127.0.0.1 with a free port; it goes when the tests have run.
BrindleServer& Server();
// A Config.ini that points at the stand-in server, with further [Data] lines.
void WriteServerConfig(const QString& extraDataLines = QString(),
                       const QString& database = QStringLiteral("CR_CORROW"));
} // namespace Fixture
