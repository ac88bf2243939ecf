#include "ProgramMain.h"

#include "Application.h"
#include "BrindleClient.h"
#include "CaptureClientdm.h"
#include "SecurityClientdm.h"
#include "device/ScreenOrientation.h"

int ProgramMain(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The documents folder follows the application name; no organisation folder.
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Brindle"));
    SetAllowedOrientations({TScreenOrientation::Portrait});
    // The data modules come first: the main form and every backend client use them.
    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    const int rc = TApplication::exec();
    // A sign-in still running reports back to the form through the main thread: let it finish first.
    while (dmSecurityClient->BackendAuth->Tag() != 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    delete frmBrindleClient;
    return rc;
}
