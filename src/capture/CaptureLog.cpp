/*
 * Writes a line as UTF-8 and flushes it at once.
 */
#include "capture/CaptureLog.h"

#include <cstdio>

namespace CaptureLog {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace CaptureLog
