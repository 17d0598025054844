/*
 * Keeps a process-wide table of start times by name and turns them into elapsed milliseconds: as a
 * number, as text, as a printed line or against a limit. Readings go through elapsedMs, which
 * gives nothing for a name that was not started, and the callers each choose their own answer to
 * that. A mutex guards the table, and reading leaves the entry in place, so one start can be read
 * several times.
 */
#include "capture/ScanWatch.h"

#include "foundation/Clock.h"
#include "foundation/Telemetry.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace {

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::map<QString, double>& starts()
{
    static std::map<QString, double> m;
    return m;
}

std::optional<double> elapsedMs(const QString& name)
{
    // Read before taking the lock, so that waiting for the mutex does not count as elapsed time.
    const double now = Clock::monotonicSeconds();
    std::lock_guard guard(lock());
    auto it = starts().find(name);
    if (it == starts().end())
        return std::nullopt;
    // The factor 100 around the rounding keeps two decimals: 12.3456 ms becomes 1235, then 12.35.
    return std::round((now - it->second) * 1000.0 * 100.0) / 100.0;
}

QString numberText(double v)
{
    QString s = QString::number(v, 'f', 2);
    // One digit stays after the point: "12.50" becomes "12.5", "3.00" becomes "3.0".
    while (s.endsWith(u'0') && !s.endsWith(u".0"))
        s.chop(1);
    return s;
}

} // namespace

namespace ScanWatch {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void start(const QString& name)
{
    const double now = Clock::monotonicSeconds();
    std::lock_guard guard(lock());
    starts()[name] = now;
}

double elapsed(const QString& name)
{
    return elapsedMs(name).value_or(0.0);
}

QString elapsedText(const QString& name)
{
    const auto ms = elapsedMs(name);
    return ms ? numberText(*ms) : QStringLiteral("0.0");
}

void print(const QString& name)
{
    if (const auto ms = elapsedMs(name))
        printLine(name + QStringLiteral(": ") + numberText(*ms) + QStringLiteral("ms"));
}

void check(const QString& name, double limitMs)
{
    const auto ms = elapsedMs(name);
    if (!ms) {
        printLine(QStringLiteral("Time Assert: timer ") + name + QStringLiteral(" wasn't started"));
        return;
    }
    if (*ms <= limitMs)
        return;
    printLine(QStringLiteral("Time Assert: timer ") + name + QStringLiteral(" took ") + numberText(*ms)
              + QStringLiteral("ms"));
    Telemetry::shared().trackCollapsing(QStringLiteral("timer-assert"),
                                        {{"timername", name.toStdString()}, {"timer", *ms}});
}

} // namespace ScanWatch
