#pragma once

#include "foundation/Clock.h"

#include <functional>
#include <memory>

// A restartable one-shot timer on the program's clock. Starting it again or stopping it drops the
// pending run; a timer that goes away takes its pending run with it.
class OneShotTimer {
public:
    OneShotTimer() = default;
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void start(double seconds, std::function<void()> action)
    {
        auto token = std::make_shared<char>(0);
        token_ = token;
        std::weak_ptr<char> alive = token;
        Clock::schedule(seconds, nullptr, [this, alive, action = std::move(action)] {
            if (alive.expired())
                return;
            token_.reset();
            action();
        });
    }
    void stop() { token_.reset(); }
    bool isValid() const { return token_ != nullptr; }

private:
    std::shared_ptr<char> token_;
};
