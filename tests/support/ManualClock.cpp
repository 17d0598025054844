/*
 * Simulates time: schedule puts tasks in an unsorted list, and advance jumps from one due time to
 * the next, running them on the caller's thread.
 */
#include "support/ManualClock.h"

#include <algorithm>

ManualClock::ManualClock(double startMs)
    : nowMs_(startMs)
{
}

void ManualClock::schedule(double delaySeconds, QObject* context, std::function<void()> fn)
{
    // The flag tells a task that never had a context from one whose context was destroyed, which
    // advance drops without running.
    tasks_.push_back({monotonic_ + std::max(0.0, delaySeconds), nextOrder_++, context != nullptr, context, std::move(fn)});
}

void ManualClock::advance(double seconds)
{
    const double end = monotonic_ + seconds;
    for (;;) {
        auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == tasks_.end() || next->due > end)
            break;
        // Taken out before it runs, because fn may call schedule and reallocate tasks_. A
        // follow-up due by end still runs in this advance.
        Task task = std::move(*next);
        tasks_.erase(next);
        nowMs_ += (task.due - monotonic_) * 1000.0;
        monotonic_ = task.due;
        if (!task.hasContext || task.context)
            task.fn();
    }
    nowMs_ += (end - monotonic_) * 1000.0;
    monotonic_ = end;
}

ManualClock::Installed ManualClock::install(double startMs)
{
    auto clock = std::make_shared<ManualClock>(startMs);
    Clock::setSource(clock);
    return Installed{clock};
}
