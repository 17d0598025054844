#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

// The one source of time for the program. The program uses the system clock and Qt timers;
// tests install a clock of their own that they move by hand.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Wall-clock milliseconds since 1970-01-01 00:00:00 UTC (with a fraction).
    virtual double nowMs() = 0;
    // Monotonic seconds, for intervals and timelines.
    virtual double monotonicSeconds() = 0;
    // Runs fn once on the main thread after the delay, unless context is destroyed first.
    virtual void schedule(double delaySeconds, QObject* context, std::function<void()> fn) = 0;
};

namespace Clock {

double nowMs();
// Milliseconds since 1970, rounded to the nearest millisecond.
qint64 nowMsRounded();
double nowSeconds();
double monotonicSeconds();
void schedule(double delaySeconds, QObject* context, std::function<void()> fn);

// Installs a source (tests); nullptr restores the system clock.
void setSource(std::shared_ptr<ClockSource> source);
std::shared_ptr<ClockSource> source();

} // namespace Clock
