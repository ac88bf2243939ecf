#pragma once
// Futures and main-thread synchronisation.
#include <functional>

// Runs proc on the main thread and waits for it; called on the main thread it runs at once.
// An exception raised by proc is raised again in the calling thread.
void Synchronize(const std::function<void()>& proc);
bool IsMainThread();
