/*
 * Times named spans against a monotonic clock, with the start times in one map behind one mutex.
 * start() sets or overwrites an entry; print() and elapsedText() read it through elapsedMs(),
 * which leaves it in place, so one start can be read repeatedly.
 */
#include "library/LibStopwatch.h"

#include "foundation/Clock.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace LibStopwatch {

namespace {

std::mutex& watchLock()
{
    static std::mutex m;
    return m;
}

std::map<QString, double>& starts()
{
    static std::map<QString, double> s;
    return s;
}

std::optional<double> elapsedMs(const QString& name)
{
    std::lock_guard lock(watchLock());
    auto it = starts().find(name);
    if (it == starts().end())
        return std::nullopt;
    // Scaling by 100 before rounding keeps two decimals: 0.0123456 s gives 12.35.
    return std::round((Clock::monotonicSeconds() - it->second) * 1000.0 * 100.0) / 100.0;
}

} // namespace

void start(const QString& name)
{
    std::lock_guard lock(watchLock());
    starts()[name] = Clock::monotonicSeconds();
}

void print(const QString& name)
{
    if (auto ms = elapsedMs(name)) {
        const QByteArray line = (name + ": " + QString::number(*ms) + "ms\n").toUtf8();
        std::fputs(line.constData(), stdout);
        std::fflush(stdout);
    }
}

QString elapsedText(const QString& name)
{
    auto ms = elapsedMs(name);
    if (!ms)
        return QStringLiteral("0.0");
    return QString::number(*ms);
}

} // namespace LibStopwatch
