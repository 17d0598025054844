/*
 * Answers time questions through one replaceable source kept in a shared pointer behind a mutex.
 * The free functions take a copy of that pointer under the lock and call the source after the lock
 * is released, so a swap during a call cannot destroy the source in use. Start-up code hands the
 * same functions to the platform layer, whose timing therefore follows a swap as well.
 */
#include "foundation/Clock.h"

#include "platform/hooks/Hooks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

class SystemClock final : public ClockSource {
public:
    SystemClock() { started_.start(); }
    double nowMs() override
    {
        return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    }
    double monotonicSeconds() override { return started_.nsecsElapsed() / 1e9; }
    void schedule(double delaySeconds, QObject* context, std::function<void()> fn) override
    {
        platform::hooks::scheduleOnTimer(delaySeconds, context, std::move(fn));
    }

private:
    QElapsedTimer started_;
};

std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}

// Hands out the slot itself, so callers hold sourceMutex() while they touch it.
std::shared_ptr<ClockSource>& current()
{
    static std::shared_ptr<ClockSource> c = std::make_shared<SystemClock>();
    return c;
}

} // namespace

namespace Clock {

std::shared_ptr<ClockSource> source()
{
    std::lock_guard lock(sourceMutex());
    return current();
}

void setSource(std::shared_ptr<ClockSource> s)
{
    std::lock_guard lock(sourceMutex());
    current() = s ? std::move(s) : std::make_shared<SystemClock>();
}

double nowMs() { return source()->nowMs(); }
// Halves round away from zero: 1500.5 gives 1501.
qint64 nowMsRounded() { return static_cast<qint64>(std::llround(nowMs())); }
double nowSeconds() { return nowMs() / 1000.0; }
double monotonicSeconds() { return source()->monotonicSeconds(); }
void schedule(double delaySeconds, QObject* context, std::function<void()> fn)
{
    source()->schedule(delaySeconds, context, std::move(fn));
}

} // namespace Clock

namespace {

// The platform layer's animations and timers run on this clock, whichever source it has.
const bool platformOnThisClock = [] {
    platform::hooks::setClock({&Clock::monotonicSeconds, &Clock::schedule});
    return true;
}();

} // namespace
