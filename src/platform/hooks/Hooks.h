#pragma once

#include <QString>

#include <functional>

class QObject;

// What the platform layer takes from the program above it: the clock its animations and timers
// run on, and the line where it reports an error. The program's clock and error line set these
// when they start; until then (and in a program without them) the platform uses the system's
// monotonic clock, Qt's timers and a warning on stderr.
namespace platform::hooks {

struct ClockHooks {
    std::function<double()> monotonicSeconds;
    std::function<void(double delaySeconds, QObject* context, std::function<void()> fn)> schedule;
};

void setClock(ClockHooks clock);
void setErrorLine(std::function<void(const QString& place, const QString& message)> line);

double monotonicSeconds();
// Runs fn once after delaySeconds on the main queue (not at all once context is gone, when given).
void schedule(double delaySeconds, QObject* context, std::function<void()> fn);
void reportError(const QString& place, const QString& message);
// schedule on Qt's timers, as it runs without a clock set; delays beyond an int of milliseconds
// (or not finite) are held at the longest one.
void scheduleOnTimer(double delaySeconds, QObject* context, std::function<void()> fn);

} // namespace platform::hooks
