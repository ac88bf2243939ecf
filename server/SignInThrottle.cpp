/*
 * Counts failed sign-ins per case-folded name in windows that start at their first failure and end
 * WindowMs later.
 */
#include "SignInThrottle.h"

namespace {
// Windows are kept for names nobody has; past this many, the ended ones are dropped.
constexpr qsizetype PruneAbove = 1000;
} // namespace

int SignInThrottle::retryAfter(const QString& name, qint64 nowMs) const
{
    const auto it = windows.constFind(name.toCaseFolded());
    if (it == windows.constEnd() || it->failures < MaxFailures) return 0;
    const qint64 left = it->startMs + WindowMs - nowMs;
    // Rounds up to whole seconds: 1500 ms left gives 2, 1 ms gives 1.
    return left > 0 ? int((left + 999) / 1000) : 0;
}

void SignInThrottle::failed(const QString& name, qint64 nowMs)
{
    if (windows.size() > PruneAbove)
        windows.removeIf([nowMs](const auto& w) { return nowMs - w.value().startMs >= WindowMs; });
    Window& w = windows[name.toCaseFolded()];
    // A first failure, or one after the window ended, starts a fresh window at nowMs.
    if (w.failures == 0 || nowMs - w.startMs >= WindowMs) w = Window{nowMs, 0};
    ++w.failures;
}

void SignInThrottle::succeeded(const QString& name)
{
    windows.remove(name.toCaseFolded());
}
