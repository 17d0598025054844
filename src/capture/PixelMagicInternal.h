#pragma once

// Helpers shared by the pixel-analysis sources; not part of the interface.

#include "capture/PixelSnapshot.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace PixelMagic::detail {

// The sum of the absolute red, green and blue differences (alpha ignored), 0 to 765.
inline int difference(const PixelSnapshot::Pixel& p, const PixelSnapshot::Pixel& q)
{
    return std::abs(int(p.r) - int(q.r)) + std::abs(int(p.g) - int(q.g)) + std::abs(int(p.b) - int(q.b));
}

// A double as an int when it is finite and fits; none otherwise.
inline std::optional<int> toInt(double v)
{
    if (!std::isfinite(v) || v <= double(std::numeric_limits<int>::min()) || v >= double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(v);
}

// The nearest whole number, halves away from zero, limited to the int range.
inline int roundInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::round(v);
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

// Truncation toward zero, limited to the int range.
inline int truncInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(v);
}

// The pixel of the current image at whole image-space coordinates (origin bottom left): column
// crop.x1 + x, row crop.y1 + (crop.height − 1 − y) of the pixel copy. None outside the current
// image or outside the copy.
inline std::optional<PixelSnapshot::Pixel> imagePixel(const CurrentImage& img, int x, int y)
{
    if (!img.pixels || x < 0 || y < 0 || x >= img.crop.width() || y >= img.crop.height())
        return std::nullopt;
    return img.pixels->pixel(img.crop.x() + x, img.crop.y() + (img.crop.height() - 1 - y));
}

} // namespace PixelMagic::detail
