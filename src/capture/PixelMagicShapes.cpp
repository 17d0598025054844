// How tall the shapes in a region of the image are: the height of the text a concealment must hide.
#include "capture/PixelMagic.h"
#include "capture/PixelMagicInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using PixelMagic::detail::difference;
using PixelMagic::detail::imagePixel;
using Pixel = PixelSnapshot::Pixel;

namespace {

// About this many pixels are looked at; a larger region is sampled on a coarser grid.
constexpr double kSamples = 1.0e6;
// A pixel this far (summed channels) from the background colour belongs to a shape.
constexpr int kInk = 96;
// Less of the region than this in one colour: no background to tell shapes apart on.
constexpr double kLeastBackground = 0.25;

struct Component {
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    qint64 count = 0;
    bool ink = false;
};

int colourBin(const Pixel& p)
{
    return (p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4);
}

// Components of equal class in a grid: ink joins its eight neighbours, background its four (so
// that a diagonal stroke is one shape and does not let the background through).
std::vector<Component> components(const std::vector<uint8_t>& ink, int gw, int gh)
{
    std::vector<int> label(ink.size(), -1);
    std::vector<Component> out;
    std::vector<int> stack;
    for (int start = 0; start < int(ink.size()); ++start) {
        if (label[start] >= 0)
            continue;
        const bool cls = ink[start] != 0;
        const int id = int(out.size());
        Component c;
        c.ink = cls;
        c.minX = c.maxX = start % gw;
        c.minY = c.maxY = start / gw;
        label[start] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % gw, y = i / gw;
            ++c.count;
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!cls && dx != 0 && dy != 0))
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= gw || ny >= gh)
                        continue;
                    const int n = ny * gw + nx;
                    if (label[n] < 0 && (ink[n] != 0) == cls) {
                        label[n] = id;
                        stack.push_back(n);
                    }
                }
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

namespace PixelMagic {

double tallestShape(const CurrentImage& image, const QRectF& region)
{
    if (!image.pixels || !std::isfinite(region.x()) || !std::isfinite(region.y()) || !std::isfinite(region.width())
        || !std::isfinite(region.height()))
        return 0;
    const QRectF r = region.normalized();
    const int x0 = std::max(0, int(std::floor(r.left()))), y0 = std::max(0, int(std::floor(r.top())));
    const int x1 = std::min(image.crop.width(), int(std::ceil(r.right())));
    const int y1 = std::min(image.crop.height(), int(std::ceil(r.bottom())));
    const int w = x1 - x0, h = y1 - y0;
    if (w < 3 || h < 3)
        return 0;
    const int step = std::max(1, int(std::ceil(std::sqrt(double(w) * h / kSamples))));
    const int gw = (w + step - 1) / step, gh = (h + step - 1) / step;

    std::vector<Pixel> grid(size_t(gw) * size_t(gh));
    std::vector<int> bins(4096, 0);
    std::vector<std::array<qint64, 3>> sums(4096, {0, 0, 0});
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            const std::optional<Pixel> p = imagePixel(image, x0 + i * step, y0 + j * step);
            if (!p)
                return 0;
            grid[size_t(j) * size_t(gw) + size_t(i)] = *p;
            const int bin = colourBin(*p);
            ++bins[bin];
            sums[bin][0] += p->r;
            sums[bin][1] += p->g;
            sums[bin][2] += p->b;
        }
    const int mode = int(std::max_element(bins.begin(), bins.end()) - bins.begin());
    // Without a background (a photograph, a gradient) any shape could be text as tall as the region.
    if (bins[mode] < kLeastBackground * double(grid.size()))
        return h;
    const qint64 n = bins[mode];
    const Pixel background{uint8_t(sums[mode][2] / n), uint8_t(sums[mode][1] / n), uint8_t(sums[mode][0] / n), 255};

    std::vector<uint8_t> ink(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        ink[i] = difference(grid[i], background) > kInk;
    const std::vector<Component> found = components(ink, gw, gh);

    // The background itself, the largest stretch of its colour, is no shape.
    int sea = -1;
    for (int i = 0; i < int(found.size()); ++i)
        if (!found[i].ink && (sea < 0 || found[i].count > found[sea].count))
            sea = i;
    double tallest = 0;
    for (int i = 0; i < int(found.size()); ++i) {
        if (i == sea)
            continue;
        const Component& c = found[i];
        const double cw = c.maxX - c.minX + 1, ch = c.maxY - c.minY + 1;
        const double fill = double(c.count) / (cw * ch);
        const double pw = cw * step, ph = ch * step;
        // Not text: a frame drawn around something, a hairline, a filled panel (its own text,
        // light on dark, is a shape of its own inside it).
        if (ph < 3 || fill < 0.1 || pw < std::max(2.0, ph / 25) || (fill > 0.85 && pw > 0.5 * ph))
            continue;
        tallest = std::max(tallest, ph);
    }
    return tallest;
}

} // namespace PixelMagic
