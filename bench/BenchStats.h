#pragma once
// Figures over rounds, and waiting for the application to get somewhere, for the benchmarks.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <functional>
#include <vector>

namespace Bench {
// The middle of the rounds, or the mean of the two middles of an even count; 0 with none.
inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Fastest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double Slowest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// "(min - max)" of the rounds, printed beside a median.
inline QString Spread(const std::vector<double>& v, int decimals = 1)
{
    return QStringLiteral("(%1 - %2)").arg(Fastest(v), 0, 'f', decimals).arg(Slowest(v), 0, 'f', decimals);
}

// Runs the event loop until done() holds or ms have passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
} // namespace Bench
