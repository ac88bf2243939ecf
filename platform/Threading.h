#pragma once
// Futures and main-thread synchronisation.
#include <QFuture>
#include <cstddef>
#include <functional>
#include <vector>

// Runs proc on the main thread and waits for it; called on the main thread it runs at once.
// An exception raised by proc is raised again in the calling thread.
void Synchronize(const std::function<void()>& proc);
bool IsMainThread();

// Waits until the future has finished: on the main thread in the one wait (WaitInEventLoop),
// elsewhere by blocking. A QFuture<T> waits as QFuture<void>(future).
void AwaitFuture(QFuture<void> future);

// Runs each proc on a thread of its own and waits until all are done: on the main thread in the one
// wait (WaitInEventLoop), elsewhere by blocking. The first exception a proc raises is raised again
// here, once all are done.
void RunAside(const std::vector<std::function<void()>>& procs);

// Runs work(0) .. work(count - 1) on the global thread pool's threads and this one, and returns when
// all are done. The items must not throw; this thread always takes part, so a busy pool only slows it.
void ShareOut(size_t count, std::function<void(size_t)> work);
