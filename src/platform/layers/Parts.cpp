#include "platform/layers/Parts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <latch>

namespace layers {

int partsFor(int count, int minimum)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (count <= 0 || pool->contains(QThread::currentThread()))
        return 1;
    return std::clamp(count / std::max(1, minimum), 1, std::max(1, pool->maxThreadCount()));
}

void inParts(int count, int minimum, const std::function<void(int part, int from, int to)>& work)
{
    if (count <= 0)
        return;
    const int parts = partsFor(count, minimum);
    if (parts <= 1) {
        work(0, 0, count);
        return;
    }
    const auto start = [count, parts](int part) { return int(qsizetype(count) * part / parts); };
    // Parts are taken in turn by whichever thread comes first. They go to the pool's threads; the
    // caller takes them only when the pool has no thread free for each: a caller outside the pool
    // (the application's thread) has its own fills shared out again over the pool and waits for
    // them, which costs it more than waiting for the pool's threads to wake. A thread that comes
    // after every part is taken finds nothing to do and touches only this state, which outlives
    // the call.
    struct State {
        explicit State(int parts)
            : done(parts)
        {
        }
        std::atomic<int> next = 0;
        std::latch done;
    };
    const auto state = std::make_shared<State>(parts);
    const auto takeParts = [state, &work, parts, start] {
        for (int part = state->next.fetch_add(1); part < parts; part = state->next.fetch_add(1)) {
            work(part, start(part), start(part + 1));
            state->done.count_down();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    int started = 0;
    while (started < parts && pool->tryStart(takeParts))
        ++started;
    if (started < parts)
        takeParts();
    state->done.wait();
}

} // namespace layers
