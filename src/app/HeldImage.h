#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>
#include <utility>

// The controller's hold on one of its images (the capture as loaded, the working image), used as
// an optional image. While the program is idle the pixels may rest packed elsewhere (the hold then
// keeps only the image's size); any read of the image brings them back first, through the waker
// the controller installs. Whether there is an image, and its size, are known without them.
class HeldImage {
public:
    HeldImage() = default;
    HeldImage(const QImage& image) : image_(image), present_(true) {}
    HeldImage(std::optional<QImage> image) { *this = std::move(image); }
    HeldImage(std::nullopt_t) {}
    HeldImage(const HeldImage& other) { *this = other; }

    HeldImage& operator=(const QImage& image)
    {
        image_ = image;
        present_ = true;
        resting_ = false;
        return *this;
    }
    HeldImage& operator=(std::optional<QImage> image)
    {
        if (!image)
            return *this = std::nullopt;
        return *this = *image;
    }
    HeldImage& operator=(std::nullopt_t)
    {
        image_ = QImage();
        present_ = false;
        resting_ = false;
        return *this;
    }
    HeldImage& operator=(const HeldImage& other)
    {
        if (this == &other)
            return *this;
        if (!other.present_)
            return *this = std::nullopt;
        return *this = *other;
    }
    void reset() { *this = std::nullopt; }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    // The image's size, without bringing resting pixels back.
    QSize size() const { return resting_ ? restingSize_ : image_.size(); }

    // The image, its pixels back first. Only for an image that is there; should they not come
    // back (no memory for them), a null image, and they stay at rest for the next read.
    const QImage& operator*() const
    {
        wake();
        return image_;
    }
    QImage& operator*()
    {
        wake();
        return image_;
    }
    const QImage* operator->() const { return &**this; }
    QImage* operator->() { return &**this; }
    const QImage& value() const { return **this; }
    operator std::optional<QImage>() const
    {
        if (!present_)
            return std::nullopt;
        return **this;
    }

    // The controller's side. Whether the pixels rest elsewhere now.
    bool resting() const { return resting_; }
    // Lets the pixels go; the controller keeps them packed and brings them back through the waker.
    void rest()
    {
        if (!present_ || resting_)
            return;
        restingSize_ = image_.size();
        image_ = QImage();
        resting_ = true;
    }
    // The controller's call that brings every resting image back; one for the program.
    static void setWaker(std::function<void()> waker) { waker_() = std::move(waker); }

private:
    void wake() const
    {
        if (resting_ && waker_())
            waker_()();
    }
    static std::function<void()>& waker_()
    {
        static std::function<void()> w;
        return w;
    }

    QImage image_;
    QSize restingSize_;
    bool present_ = false;
    bool resting_ = false;
};
