#pragma once

#include <QString>

// Diagnostic lines of the capture and analysis code, on standard output.
namespace CaptureLog {

void printLine(const QString& line);

} // namespace CaptureLog
