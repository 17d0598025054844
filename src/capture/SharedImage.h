#pragma once

#include <QImage>

#include <mutex>

// An image that one thread replaces while others read it. A reader takes its own reference with
// load(): the pixels it reads stay alive until that reference is gone, whatever is stored meanwhile.
class SharedImage {
public:
    SharedImage() = default;
    explicit SharedImage(QImage image) : image_(std::move(image)) {}

    QImage load() const
    {
        std::lock_guard guard(lock_);
        return image_;
    }
    void store(QImage image)
    {
        QImage old;
        {
            std::lock_guard guard(lock_);
            old = std::exchange(image_, std::move(image));
        }
        // The old pixels are freed here, outside the lock, unless a reader still holds them.
    }
    bool isNull() const
    {
        std::lock_guard guard(lock_);
        return image_.isNull();
    }

private:
    mutable std::mutex lock_;
    QImage image_;
};
