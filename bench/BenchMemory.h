#pragma once
// Peak-memory readings for the benchmarks, from /proc/self/status.
#include <QFile>
#include <cstring>

namespace Bench {
inline qint64 StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts the peak (VmHWM) afresh at the current size, where the kernel allows it.
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
} // namespace Bench
