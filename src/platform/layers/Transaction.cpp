/*
 * Keeps a stack of transactions for each thread, whose top frame supplies the settings that the
 * getters return and the setters change. With an empty stack they use the thread's implicit frame,
 * which is never popped, so settings made there last. Animations report their end through
 * noteAnimationEnd(), and commit() uses the latest one to time the completion.
 */
#include "platform/layers/Transaction.h"

#include "platform/hooks/Hooks.h"

#include <atomic>
#include <vector>

namespace layers::Transaction {

namespace {

struct Frame {
    bool disableActions = false;
    double duration = 0.25;
    TimingFunction timing = TimingFunction::defaultCurve();
    std::function<void()> completion;
    double lastEnd = 0;
};

std::atomic<bool> implicitEnabled{true};

std::vector<Frame>& stack()
{
    thread_local std::vector<Frame> frames;
    return frames;
}

Frame& implicitFrame()
{
    thread_local Frame frame;
    return frame;
}

Frame& current()
{
    auto& s = stack();
    return s.empty() ? implicitFrame() : s.back();
}

} // namespace

void begin()
{
    // The completion and the end time are not inherited; they belong to one frame alone.
    Frame f;
    // A nested transaction starts with the settings of the one around it.
    if (!stack().empty()) {
        f.disableActions = stack().back().disableActions;
        f.duration = stack().back().duration;
        f.timing = stack().back().timing;
    }
    stack().push_back(std::move(f));
}

void commit()
{
    if (stack().empty())
        return;
    // Popped before the completion runs, so transaction calls inside it act on the surrounding
    // frame.
    Frame f = std::move(stack().back());
    stack().pop_back();
    if (!f.completion)
        return;
    const double now = platform::hooks::monotonicSeconds();
    // End times are on the monotonicSeconds() clock: with lastEnd 10.25 at 10.0 the block waits
    // 0.25 s. Without animations lastEnd is 0 and it runs within commit().
    if (f.lastEnd <= now)
        f.completion();
    else
        platform::hooks::schedule(f.lastEnd - now, nullptr, std::move(f.completion));
}

void setDisableActions(bool disable) { current().disableActions = disable; }

bool disableActions()
{
    return !implicitEnabled.load() || current().disableActions;
}

void setAnimationDuration(double seconds) { current().duration = seconds; }
double animationDuration() { return current().duration; }
void setTimingFunction(const TimingFunction& timing) { current().timing = timing; }
TimingFunction timingFunction() { return current().timing; }
void setCompletionBlock(std::function<void()> block) { current().completion = std::move(block); }
void setImplicitAnimationsEnabled(bool enabled) { implicitEnabled = enabled; }

void noteAnimationEnd(double endTime)
{
    Frame& f = current();
    f.lastEnd = std::max(f.lastEnd, endTime);
}

} // namespace layers::Transaction
