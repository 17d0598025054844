#pragma once

#include <QString>

// Named timers of the pixel analysis ("scanline floodfill", "scout", "Color get"): start,
// print the elapsed milliseconds, give them as text, flag a run over its limit.
namespace ScanWatch {

void start(const QString& name);
double elapsed(const QString& name);      // milliseconds rounded to 0.01; 0 when never started
QString elapsedText(const QString& name); // the same as text; "0.0" when never started
void print(const QString& name);          // "name: 12.5ms" on standard output
// Over the limit: prints "Time Assert: timer <name> took <ms>ms" and sends "timer-assert".
void check(const QString& name, double limitMs);

// One diagnostic line on standard output.
void printLine(const QString& line);

} // namespace ScanWatch
