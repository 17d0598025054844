/*
 * Keeps one process-wide set of replaceable functions and routes each time, scheduling and error
 * call to the one installed, or to a built-in fallback when that slot is empty. The setters and
 * callers share one mutex-guarded record. A caller copies the function out under the lock and runs
 * it after letting go, so a hook may itself call back into these functions.
 */
#include "platform/hooks/Hooks.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace platform::hooks {

namespace {

struct Installed {
    std::mutex lock;
    ClockHooks clock;
    std::function<void(const QString&, const QString&)> errorLine;
};

Installed& installed()
{
    // Built on first use, so a hook can be set even while other static objects are still being
    // constructed.
    static Installed hooks;
    return hooks;
}

} // namespace

void setClock(ClockHooks clock)
{
    std::lock_guard<std::mutex> guard(installed().lock);
    installed().clock = std::move(clock);
}

void setErrorLine(std::function<void(const QString&, const QString&)> line)
{
    std::lock_guard<std::mutex> guard(installed().lock);
    installed().errorLine = std::move(line);
}

double monotonicSeconds()
{
    std::function<double()> now;
    {
        // The lock covers only the copy: the mutex is not recursive, and a hook that called
        // reportError or setClock while it was held would deadlock.
        std::lock_guard<std::mutex> guard(installed().lock);
        now = installed().clock.monotonicSeconds;
    }
    if (now)
        return now();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void schedule(double delaySeconds, QObject* context, std::function<void()> fn)
{
    std::function<void(double, QObject*, std::function<void()>)> scheduler;
    {
        std::lock_guard<std::mutex> guard(installed().lock);
        scheduler = installed().clock.schedule;
    }
    if (scheduler) {
        scheduler(delaySeconds, context, std::move(fn));
        return;
    }
    scheduleOnTimer(delaySeconds, context, std::move(fn));
}

void reportError(const QString& place, const QString& message)
{
    std::function<void(const QString&, const QString&)> line;
    {
        std::lock_guard<std::mutex> guard(installed().lock);
        line = installed().errorLine;
    }
    if (line)
        line(place, message);
    else
        qWarning("%s: %s", qPrintable(place), qPrintable(message));
}

void scheduleOnTimer(double delaySeconds, QObject* context, std::function<void()> fn)
{
    // Qt's timers count in an int: a longer (or not finite) delay is held at the longest one.
    const double wanted = std::isfinite(delaySeconds) ? std::round(delaySeconds * 1000.0) : 0.0;
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. 0.25 s gives 250 ms, -1 s gives 0, and 3,000,000 s is held at 2147483647 ms.
    const int ms = static_cast<int>(std::clamp(wanted, 0.0, double(std::numeric_limits<int>::max())));
    if (context)
        QTimer::singleShot(ms, context, std::move(fn));
    else
        QTimer::singleShot(ms, std::move(fn));
}

} // namespace platform::hooks
