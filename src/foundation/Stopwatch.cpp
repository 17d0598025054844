/*
 * Times named steps by keeping one start time per name in a process-wide table behind a single
 * mutex. Readings go through elapsedAt, which compares the stored start with the monotonic clock
 * and yields nothing for an unknown name; its callers turn that into silence, zero or a printed
 * line. Reading does not stop a stopwatch, so it can be read again until remove.
 */
#include "foundation/Stopwatch.h"

#include "foundation/Clock.h"
#include "foundation/Str.h"
#include "foundation/Telemetry.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace Stopwatch {

namespace {

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::map<QString, double>& starts()
{
    static std::map<QString, double> table;
    return table;
}

// Elapsed milliseconds of a started stopwatch, measured at `now` (monotonic seconds).
std::optional<double> elapsedAt(const QString& name, double now)
{
    double started = 0;
    {
        std::lock_guard guard(lock());
        auto it = starts().find(name);
        if (it == starts().end())
            return std::nullopt;
        started = it->second;
    }
    // Scaling by 100 around the rounding keeps two decimals: 0.0123456 s is 12.3456 ms, which
    // becomes 1234.56, rounds to 1235 and gives 12.35.
    return std::round((now - started) * 1000.0 * 100.0) / 100.0;
}

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

void start(const QString& name)
{
    const double now = Clock::monotonicSeconds();
    std::lock_guard guard(lock());
    starts()[name] = now;
}

void print(const QString& name)
{
    const auto ms = elapsedAt(name, Clock::monotonicSeconds());
    if (ms)
        printLine(name + QStringLiteral(": ") + Str::numberText(*ms) + QStringLiteral("ms"));
}

QString elapsedText(const QString& name)
{
    return Str::numberText(elapsedAt(name, Clock::monotonicSeconds()).value_or(0.0));
}

double elapsed(const QString& name)
{
    return elapsedAt(name, Clock::monotonicSeconds()).value_or(0.0);
}

void check(const QString& name, double limitMs)
{
    const auto ms = elapsedAt(name, Clock::monotonicSeconds());
    if (!ms) {
        printLine(QStringLiteral("Time Assert: timer ") + name + QStringLiteral(" wasn't started"));
        return;
    }
    // The limit is inclusive: a time equal to it passes without a report.
    if (*ms <= limitMs)
        return;
    // With no "method" in the data or a preset, trackCollapsing folds back-to-back overruns into
    // one event that keeps the latest name and time.
    Telemetry::shared().trackCollapsing(QStringLiteral("timer-assert"),
                                        {{"timername", name.toStdString()}, {"timer", *ms}});
    printLine(QStringLiteral("Time Assert: timer ") + name + QStringLiteral(" took ") + Str::numberText(*ms)
              + QStringLiteral("ms"));
}

void remove(const QString& name)
{
    std::lock_guard guard(lock());
    starts().erase(name);
}

} // namespace Stopwatch
