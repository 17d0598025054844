#include "capture/PixelMagic.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace PixelMagic {

QImage removeBackground(const QImage& img, double threshold)
{
    if (img.isNull())
        return img;
    // Bytes red, green, blue, alpha (premultiplied), rows top first, no row padding.
    QImage buf = img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (buf.isNull())
        return img;
    const int w = buf.width(), h = buf.height();
    const qsizetype bpl = buf.bytesPerLine();
    uchar* bytes = buf.bits();
    auto keyAt = [&](int x, int y) {
        const uchar* p = bytes + qsizetype(y) * bpl + qsizetype(x) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };

    // Border: the top row, the bottom row, then the first and last pixel of each middle row.
    std::vector<std::pair<int, int>> border;
    for (int x = 0; x < w; ++x)
        border.emplace_back(x, 0);
    if (h >= 2)
        for (int x = 0; x < w; ++x)
            border.emplace_back(x, h - 1);
    for (int y = 1; y < h - 1; ++y) {
        border.emplace_back(0, y);
        if (w >= 2)
            border.emplace_back(w - 1, y);
    }
    std::unordered_map<uint32_t, qint64> counts;
    for (const auto& [x, y] : border)
        ++counts[keyAt(x, y)];
    if (counts.empty())
        return img;
    uint32_t dominant = 0;
    qint64 best = -1;
    for (const auto& [key, n] : counts) {
        if (n > best || (n == best && key < dominant)) {
            best = n;
            dominant = key;
        }
    }
    const qint64 nominal = 2 * qint64(w) + 2 * (qint64(h) - 2);
    if (nominal > 0 && double(best) / double(nominal) < threshold)
        return img;

    // Seeds: per column its top then its bottom pixel, then per middle row its first and last.
    std::vector<std::pair<int, int>> work;
    for (int x = 0; x < w; ++x) {
        if (keyAt(x, 0) == dominant)
            work.emplace_back(x, 0);
        if (h >= 2 && keyAt(x, h - 1) == dominant)
            work.emplace_back(x, h - 1);
    }
    for (int y = 1; y < h - 1; ++y) {
        if (keyAt(0, y) == dominant)
            work.emplace_back(0, y);
        if (w >= 2 && keyAt(w - 1, y) == dominant)
            work.emplace_back(w - 1, y);
    }
    std::vector<uint8_t> visited(size_t(w) * size_t(h), 0);
    bool removed = false;
    while (!work.empty()) {
        const auto [x, y] = work.back();
        work.pop_back();
        uint8_t& seen = visited[size_t(y) * size_t(w) + size_t(x)];
        if (seen)
            continue;
        seen = 1;
        // Fully transparent, colour bytes included: with premultiplied alpha a colour left under
        // alpha 0 would still add itself to whatever the cut-out is drawn over.
        std::memset(bytes + qsizetype(y) * bpl + qsizetype(x) * 4, 0, 4);
        removed = true;
        const std::pair<int, int> next[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : next) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || visited[size_t(ny) * size_t(w) + size_t(nx)])
                continue;
            if (keyAt(nx, ny) == dominant)
                work.emplace_back(nx, ny);
        }
    }
    if (!removed)
        return img;
    QImage out = buf.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return out.isNull() ? img : out;
}

} // namespace PixelMagic
