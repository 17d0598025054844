#pragma once

#include <QString>

// The library's timing lines ("Load Data: 12.34ms"), shared by every thread of the library.
namespace LibStopwatch {

void start(const QString& name);
// Prints the name and the milliseconds since its start; nothing when it was not started.
void print(const QString& name);
// The elapsed milliseconds rounded to 0.01, as text; "0.0" when not started.
QString elapsedText(const QString& name);

} // namespace LibStopwatch
