#include "device/CameraSession.h"

#include "Modules.h"

#include <QCoreApplication>
#include <QTimer>

std::unique_ptr<TCameraSession> NewCameraSession(const TCameraSession::TOptions& options)
{
    using NewSession = TCameraSession* (*)(const TCameraSession::TOptions&);
    const auto newSession =
        reinterpret_cast<NewSession>(ModuleFunction("BrindleCamera", "BrindleNewCameraSession"));
    return std::unique_ptr<TCameraSession>(newSession(options));
}

void DisposeCameraSession(std::unique_ptr<TCameraSession> session)
{
    if (!session) return;
    session->Stop();
    TCameraSession* dying = session.release();
    QTimer::singleShot(0, qApp, [dying] { delete dying; });
}
