#pragma once

#include <mutex>
#include <utility>

// A value that several threads read and write: every read and write holds the wrapper's own
// lock, so a reader never sees a half-written value.
template <typename T>
class Atomic {
public:
    explicit Atomic(T initial = T{}) : value_(std::move(initial)) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};
