#pragma once

#include <QColorSpace>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

// An immutable copy of an image's pixels: four bytes a pixel in memory order blue, green, red,
// alpha (premultiplied), rows top row first. Readers hold it by shared pointer, so a copy they
// read from stays alive even when the current image is replaced meanwhile. Every read is
// bounds-checked.
class PixelSnapshot {
public:
    struct Pixel {
        uint8_t b = 0, g = 0, r = 0, a = 0;
    };

    // Takes the image's pixels (converted to premultiplied ARGB32 when needed); none for a null
    // image.
    static std::shared_ptr<const PixelSnapshot> fromImage(const QImage& image);

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    qsizetype bytesPerRow() const { return image_.bytesPerLine(); }
    qsizetype sizeInBytes() const { return image_.sizeInBytes(); }
    // Pixels a row: bytes a row / 4.
    qsizetype pixelsPerRow() const { return bytesPerRow() / 4; }
    const uchar* bytes() const { return image_.constBits(); }
    QColorSpace colorSpace() const { return image_.colorSpace(); }
    // The pixels as an image that shares the bytes (read-only use).
    const QImage& image() const { return image_; }

    bool contains(int column, int row) const
    {
        return column >= 0 && row >= 0 && column < width() && row < height();
    }
    // The pixel at a column and row counted from the top; none outside the image.
    std::optional<Pixel> pixel(int column, int row) const
    {
        if (!contains(column, row))
            return std::nullopt;
        return pixelAtOffset(qsizetype(row) * bytesPerRow() + qsizetype(column) * 4);
    }
    // The pixel whose bytes start at a byte offset; none when the four bytes are not all inside.
    std::optional<Pixel> pixelAtOffset(qsizetype offset) const
    {
        if (offset < 0 || offset > sizeInBytes() - 4)
            return std::nullopt;
        const uchar* p = bytes() + offset;
        return Pixel{p[0], p[1], p[2], p[3]};
    }

private:
    explicit PixelSnapshot(QImage image) : image_(std::move(image)) {}
    QImage image_; // never written after construction
};

// What the pixel analysis reads of the current image: the controller's pixel copy of the capture
// as loaded, whether there is a loaded capture and its colour space, the size of the working
// image, and the part of the capture the current image shows (in the capture's pixels, rows
// counted from the top).
struct CurrentImage {
    std::shared_ptr<const PixelSnapshot> pixels;
    std::optional<QSize> source;     // the capture as loaded
    QColorSpace colorSpace;          // of the capture as loaded
    std::optional<QSize> working;    // the working image (the cropped part)
    QRect crop;

    // A state for a whole loaded image, uncropped.
    static CurrentImage ofImage(const QImage& image);
};
