#include "Threading.h"

#include "Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

bool IsMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Synchronize(const std::function<void()>& proc)
{
    if (IsMainThread() || !QCoreApplication::instance()) {
        proc();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                proc();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void AwaitFuture(QFuture<void> future)
{
    if (future.isFinished()) return;
    if (!IsMainThread()) {
        future.waitForFinished();
        return;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // The loop also ends when the application quits; the future is waited for all the same.
    if (!future.isFinished()) WaitInEventLoop(loop);
    future.waitForFinished();
}

void RunAside(const std::vector<std::function<void()>>& procs)
{
    std::vector<std::exception_ptr> errors(procs.size());
    std::atomic<size_t> left{procs.size()};
    QEventLoop loop;
    const bool waitInLoop = IsMainThread();
    std::vector<std::thread> threads;
    threads.reserve(procs.size());
    for (size_t i = 0; i < procs.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                procs[i]();
            } catch (...) {
                errors[i] = std::current_exception();
            }
            if (--left == 0 && waitInLoop) QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
    // The loop also ends when the application quits; the threads are waited for all the same.
    if (waitInLoop && !procs.empty()) WaitInEventLoop(loop);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

// A helper that starts late finds nothing left to claim and never runs the work, so what the work
// touches may be gone by then; the counters it reads are its own to keep.
void ShareOut(size_t count, std::function<void(size_t)> work)
{
    struct Shared
    {
        std::function<void(size_t)> work;
        size_t count = 0;
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        QSemaphore finished;
    };
    if (count == 0) return;
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    shared->count = count;
    const auto run = [](Shared& s) {
        size_t mine = 0;
        for (size_t i; (i = s.next.fetch_add(1)) < s.count; ++mine)
            s.work(i);
        // Whoever ends the last item lets the caller go on.
        if (mine && s.done.fetch_add(mine) + mine == s.count) s.finished.release();
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const size_t helpers = std::min(size_t(std::max(0, pool->maxThreadCount() - 1)), count - 1);
    for (size_t i = 0; i < helpers; ++i)
        pool->start([shared, run] { run(*shared); });
    run(*shared);
    shared->finished.acquire();
}
