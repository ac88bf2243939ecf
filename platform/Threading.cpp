#include "Threading.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <exception>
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
    if (waitInLoop && !procs.empty()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}
