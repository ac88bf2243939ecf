#pragma once
// The start-up benchmark's watch on a child's own window, the same for the client and the bare window:
// when its first frame was painted and put on the screen, when the last frame before a quiet spell
// was (the settled screen), and how many frames were painted from the first to that one. A frame
// starts with the paint of any of the window's widgets (a window covered by opaque children gets no
// paint of its own) and is over when the event loop comes back. The child prints one line,
// "painted <first> <settled> <frames>", the times in nanoseconds of the monotonic clock, which the
// parent shares, and quits. Qt Widgets alone, for the bare side. With BENCH_STARTUP_FRAMES set it
// lists each frame's time on stderr, with BENCH_STARTUP_PAINTS every widget painted.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <functional>

namespace Bench {
inline qint64 MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class StartupWatch : public QObject
{
public:
    // The screen counts as settled once onScreen() holds and no frame has been painted for quietMs.
    StartupWatch(int quietMs, std::function<bool()> onScreen) : FOnScreen(std::move(onScreen))
    {
        FQuiet.setSingleShot(true);
        FQuiet.setInterval(quietMs);
        QObject::connect(&FQuiet, &QTimer::timeout, this, [this] { quiet(); });
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (FDiag && e->type() == QEvent::Paint && o->isWidgetType())
            std::fprintf(stderr, "  paint %s %s\n", o->metaObject()->className(),
                         qPrintable(o->objectName()));
        if (!FInFrame && e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget*>(o)->window()->isVisible()) {
            FInFrame = true;
            QTimer::singleShot(0, this, [this] { frameDone(); });
        }
        return false;
    }

private:
    void frameDone()
    {
        FInFrame = false;
        FLast = MonotonicNs();
        if (FFrames++ == 0) FFirst = FLast;
        if (qEnvironmentVariableIsSet("BENCH_STARTUP_FRAMES"))
            std::fprintf(stderr, "frame %d at %.1f ms\n", FFrames, double(FLast - FFirst) / 1e6);
        FQuiet.start();
    }

    void quiet()
    {
        if (!FOnScreen()) {
            FQuiet.start(); // still on its way (a probe, a sign-in): keep waiting for it
            return;
        }
        std::printf("painted %lld %lld %d\n", static_cast<long long>(FFirst), static_cast<long long>(FLast),
                    FFrames);
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    std::function<bool()> FOnScreen;
    QTimer FQuiet;
    bool FInFrame = false;
    bool FDiag = qEnvironmentVariableIsSet("BENCH_STARTUP_PAINTS");
    int FFrames = 0;
    qint64 FFirst = 0, FLast = 0;
};
} // namespace Bench
