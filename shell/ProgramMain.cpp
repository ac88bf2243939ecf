#include "ProgramMain.h"

#include "Application.h"
#include "BrindleClient.h"

int ProgramMain(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The documents folder follows the application name; no organisation folder.
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Brindle"));
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    const int rc = TApplication::exec();
    delete frmBrindleClient;
    return rc;
}
