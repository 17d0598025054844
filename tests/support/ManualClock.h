#pragma once

#include "foundation/Clock.h"

#include <QPointer>

#include <memory>
#include <vector>

// A clock that moves only when a test says so; scheduled work runs as time passes it.
class ManualClock final : public ClockSource {
public:
    explicit ManualClock(double startMs = 1700000000000.0);
    double nowMs() override { return nowMs_; }
    double monotonicSeconds() override { return monotonic_; }
    void schedule(double delaySeconds, QObject* context, std::function<void()> fn) override;

    // Moves time forward, running what falls due in order of due time.
    void advance(double seconds);
    void setNowMs(double ms) { nowMs_ = ms; }
    size_t pending() const { return tasks_.size(); }

    // Installs a new manual clock for the life of the returned guard.
    struct Installed {
        std::shared_ptr<ManualClock> clock;
        ~Installed() { Clock::setSource(nullptr); }
        ManualClock* operator->() const { return clock.get(); }
    };
    static Installed install(double startMs = 1700000000000.0);

private:
    struct Task {
        double due;
        quint64 order;
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    double nowMs_;
    double monotonic_ = 1000.0;
    quint64 nextOrder_ = 0;
    std::vector<Task> tasks_;
};
