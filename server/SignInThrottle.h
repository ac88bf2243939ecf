#pragma once
// Failed sign-ins, counted per user name: after MaxFailures of them within a window that starts at
// the first, every further attempt for that name is refused, the right password too, until the
// window is over. A success ends the count. Times are milliseconds of a monotonic clock the caller
// keeps, so that tests can step it.
#include <QHash>
#include <QString>

class SignInThrottle
{
public:
    static constexpr int MaxFailures = 5;
    static constexpr qint64 WindowMs = 60 * 1000;

    // Whole seconds until the name may try again (at least 1), or 0 when it may try now.
    int retryAfter(const QString& name, qint64 nowMs) const;
    void failed(const QString& name, qint64 nowMs);
    void succeeded(const QString& name);

private:
    struct Window
    {
        qint64 startMs = 0;
        int failures = 0;
    };
    // By case-folded name: sign-in takes user names without regard to case.
    QHash<QString, Window> windows;
};
