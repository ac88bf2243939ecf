/*
 * Loads the session factory from the camera module when a session is asked for, and leaves stopped
 * sessions to the event loop to delete.
 */
#include "device/CameraSession.h"

#include "Modules.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QTimer>

std::unique_ptr<TCameraSession> NewCameraSession(const TCameraSession::TOptions& options, bool* unavailable)
{
    using NewSession = TCameraSession* (*)(const TCameraSession::TOptions&);
    if (unavailable) *unavailable = false;
    NewSession newSession = nullptr;
    try {
        newSession = reinterpret_cast<NewSession>(ModuleFunction("BrindleCamera", "BrindleNewCameraSession"));
    } catch (const Exception& e) {
        // Only a failed module load sets unavailable; a null from the factory itself leaves it
        // false.
        if (unavailable) *unavailable = true;
        if (options.OnError) options.OnError(e.Message());
        return nullptr;
    }
    return std::unique_ptr<TCameraSession>(newSession(options));
}

void DisposeCameraSession(std::unique_ptr<TCameraSession> session)
{
    if (!session) return;
    session->Stop();
    TCameraSession* dying = session.release();
    // A zero-time single shot runs only after the report now running has returned.
    QTimer::singleShot(0, qApp, [dying] { delete dying; });
}
