#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO where a picture is expected. A reader that opens it blocks until a writer comes; so that a
// test of a freeze fails instead of hanging, the trap opens the FIFO itself once its deadline has
// passed (which frees such a reader) and remembers that it had to.
class FifoTrap {
public:
    explicit FifoTrap(const QString& path, std::chrono::milliseconds deadline = std::chrono::seconds(10))
        : path_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        watchdog_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, deadline, [this] { return done_; }))
                return;
            release();
            sprung_ = true;
        });
    }
    ~FifoTrap()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
        // Whoever may still wait on it goes free before the FIFO goes.
        release();
        ::unlink(path_.constData());
    }
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool made() const { return made_; }
    // True once a reader had to be freed: it blocked on the FIFO for the whole deadline.
    bool sprung() const { return sprung_; }

private:
    void release()
    {
        // Opening for reading and writing never blocks, and lets a reader's open return.
        const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> sprung_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watchdog_;
};
