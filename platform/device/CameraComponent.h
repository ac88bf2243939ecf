#pragma once
// The camera as a component: switched on, it delivers the camera's frames one after the other as
// pictures. Frames arrive through a video sink and are turned into pictures on the thread that
// delivers them; the owner hears of the newest one on its own thread (frames that arrive before it
// has taken the last are replaced, not queued).
//
// The source is the default camera, or, where there is none (tests, replays), pictures fed in
// through the same video sink.
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class TCameraSession;

class TCameraComponent : public QObject
{
    Q_OBJECT
public:
    enum class TSource { DefaultCamera, Fed };

    explicit TCameraComponent(QObject* owner = nullptr);
    ~TCameraComponent() override;

    // Takes effect at the next switch on.
    TSource Source() const { return FSource; }
    void SetSource(TSource source) { FSource = source; }

    bool Active() const;
    // On: starts the camera. Without a camera it stays off and says so through OnError.
    void SetActive(bool value);
    // Why the camera is off after it was asked to go on; empty otherwise.
    QString ErrorText() const { return FErrorText; }

    // A fed source's next frame; ignored while off.
    void Feed(const QImage& picture);

    // The frame delivered last (null before the first); the sample time is in microseconds.
    QImage SampleBuffer() const { return FSample; }
    qint64 SampleTime() const { return FSampleTime; }

Q_SIGNALS:
    void OnSampleBufferReady(qint64 sampleTime);
    void OnError(const QString& text);

private:
    struct Shared;
    void deliver();
    void fail(const QString& text);

    TSource FSource = TSource::DefaultCamera;
    std::shared_ptr<Shared> FShared;         // also held by the delivering thread
    std::unique_ptr<TCameraSession> FCamera; // while on
    QString FErrorText;
    QImage FSample;
    qint64 FSampleTime = 0;
};
