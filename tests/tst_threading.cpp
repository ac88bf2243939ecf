// Work run aside: on threads of its own, while the main thread's event loop goes on.
#include "SysUtils.h"
#include "Threading.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>

class TestThreading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runAsideWaitsForEveryProcWhileTheLoopRuns()
    {
        std::atomic<int> running{0}, together{0};
        QList<Qt::HANDLE> threads(3);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        std::vector<std::function<void()>> procs;
        for (int i = 0; i < 3; ++i)
            procs.push_back([&, i] {
                threads[i] = QThread::currentThreadId();
                together = std::max(together.load(), ++running);
                QThread::msleep(100);
                --running;
            });
        RunAside(procs);
        timer.stop();
        QCOMPARE(running.load(), 0);
        QCOMPARE(together.load(), 3); // all at once, not one after the other
        for (Qt::HANDLE t : threads)
            QVERIFY(t && t != QThread::currentThreadId());
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    // The main thread waits for a future with its event loop going: here the future is finished by a
    // timer of that loop, so a wait that blocked the thread would never end.
    void awaitFutureKeepsTheLoopGoing()
    {
        QPromise<void> promise;
        promise.start();
        const QFuture<void> future = promise.future();
        QTimer::singleShot(10, this, [&promise] { promise.finish(); });
        AwaitFuture(future);
        QVERIFY(future.isFinished());
        AwaitFuture(future); // a finished one returns at once
    }

    void runAsideRaisesAfterAllAreDone()
    {
        std::atomic<bool> slowDone{false};
        QVERIFY_THROWS_EXCEPTION(EConvertError, RunAside({[] { throw EConvertError(QStringLiteral("bad")); },
                                                          [&] {
                                                              QThread::msleep(100);
                                                              slowDone = true;
                                                          }}));
        QVERIFY(slowDone);
    }

    void runAsideOffTheMainThreadJustWaits()
    {
        bool done = false;
        QThread* other = QThread::create([&] { RunAside({[&] { done = true; }}); });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        QVERIFY(done);
        RunAside({}); // nothing to run returns at once
    }
};

QTEST_GUILESS_MAIN(TestThreading)
#include "tst_threading.moc"
