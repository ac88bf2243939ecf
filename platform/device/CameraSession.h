#pragma once
// One camera session: a capture session with its camera (or a fed source), its video sink and, on
// request, still capture. Qt Multimedia and the two dozen sound and video libraries it brings live in
// a module of their own (modules/Camera.cpp), loaded the first time a session is asked for, so that
// a start without the camera does not pay for them (see Modules.h).
//
// The session reports through the functions it was made with. Frames come either on the thread
// that delivers them (the camera's own or, for a fed source, the feeder's) or on the session's
// thread, the one that made it; stills and errors always come on the session's thread. After Stop
// nothing more arrives on the session's thread; a frame already being delivered on another thread may
// still finish.
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class TCameraSession
{
public:
    enum class TSource { DefaultCamera, Fed };
    enum class TFrameThread { Session, Delivering };

    struct TOptions
    {
        TSource Source = TSource::DefaultCamera;
        TFrameThread FrameThread = TFrameThread::Session;
        bool Stills = false; // take still photos as well as the live picture
        // The size a still is used at (a side of 0 is free): the camera takes it at the smallest of
        // its photo sizes that covers it rather than at its full resolution.
        QSize StillSize;
        // A frame as a picture (null where it could not be converted) and its start time in
        // microseconds.
        std::function<void(const QImage& picture, qint64 startTime)> OnFrame;
        std::function<void(const QImage& photo)> OnCaptured;
        // A still that could not be taken, with the camera's reason.
        std::function<void(const QString& text)> OnCaptureError;
        // The camera failed; its reason.
        std::function<void(const QString& text)> OnError;
    };

    TCameraSession() = default;
    TCameraSession(const TCameraSession&) = delete;
    TCameraSession& operator=(const TCameraSession&) = delete;
    virtual ~TCameraSession() = default;

    // Starts the camera (nothing to start for a fed source).
    virtual void Start() = 0;
    // Stops the camera and silences the session. Safe inside one of its reports; the session itself
    // should go only after that report has returned.
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    // Asks for a still; false when the camera is not ready for one or refused it.
    virtual bool Capture() = 0;
    // A fed source's next frame, delivered through the video sink on the calling thread.
    virtual void Feed(const QImage& picture) = 0;
};

// A new session, or null: when its source is the default camera and there is none, or when the camera
// module cannot be loaded, which options.OnError hears first and unavailable (where given) says.
std::unique_ptr<TCameraSession> NewCameraSession(const TCameraSession::TOptions& options,
                                                 bool* unavailable = nullptr);

// Stops a session and leaves it to the event loop, which deletes it once the report that may be
// running now has returned.
void DisposeCameraSession(std::unique_ptr<TCameraSession> session);
