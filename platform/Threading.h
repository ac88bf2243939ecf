#pragma once
// Futures and main-thread synchronisation.
#include <functional>
#include <vector>

// Runs proc on the main thread and waits for it; called on the main thread it runs at once.
// An exception raised by proc is raised again in the calling thread.
void Synchronize(const std::function<void()>& proc);
bool IsMainThread();

// Runs each proc on a thread of its own and waits until all are done. On the main thread its event
// loop runs meanwhile, as while a request is under way (paints and timers, no user input); elsewhere
// the caller simply waits. The first exception a proc raises is raised again here, once all are done.
void RunAside(const std::vector<std::function<void()>>& procs);
