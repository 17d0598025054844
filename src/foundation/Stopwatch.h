#pragma once

#include <QString>

// Named stopwatches shared by the whole process, for timing slow steps and reporting those that
// take longer than a limit. Times are milliseconds rounded to two decimals.
namespace Stopwatch {

// Starts (or starts again) the stopwatch of that name.
void start(const QString& name);
// Prints "<name>: <ms>ms"; nothing for a name that was never started.
void print(const QString& name);
// The elapsed milliseconds as text ("0.0" when never started).
QString elapsedText(const QString& name);
// The elapsed milliseconds (0 when never started).
double elapsed(const QString& name);
// Over the limit: prints a "Time Assert" line and sends "timer-assert".
void check(const QString& name, double limitMs);
// Forgets the stopwatch of that name.
void remove(const QString& name);

} // namespace Stopwatch
