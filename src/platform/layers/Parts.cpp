#include "platform/layers/Parts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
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
    const auto start = [&](int part) { return int(qsizetype(count) * part / parts); };
    std::latch done(parts - 1);
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int part = 1; part < parts; ++part) {
        const auto one = [&, part] {
            work(part, start(part), start(part + 1));
            done.count_down();
        };
        // A pool with no thread free leaves the part to the caller rather than make it wait.
        if (!pool->tryStart(one))
            one();
    }
    work(0, 0, start(1));
    done.wait();
}

} // namespace layers
