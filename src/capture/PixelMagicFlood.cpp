/*
 * Finds the bounding box of the region of similar colour around a point with a scanline fill.
 * floodFill prepares one FillState and takes seeds from its queue; scanlineFill walks a seed's row
 * both ways, and accept widens the box and queues seeds in the rows below and above. Similarity is
 * tested between neighbouring pixels, not against the start, so a gentle gradient can be crossed
 * from end to end. The visited table keeps pixels from being walked twice, which makes the loop
 * end.
 */
#include "capture/PixelMagic.h"
#include "capture/PixelMagicInternal.h"
#include "capture/CaptureLog.h"
#include "foundation/Stopwatch.h"

#include "foundation/Telemetry.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>


namespace {

// Compared with the sum of three channel differences: 3 + 3 + 3 = 9 still joins two pixels, 4 + 3
// + 3 = 10 does not.
constexpr int kTolerance = 10;
constexpr qint64 kMaxArea = 4'000'000;
// Above the largest real difference, 3 × 255 = 765, so an unreadable pixel never passes as
// similar.
constexpr int kOutside = 1000;

struct FillState {
    int width;  // of the current image
    int height;
    // The part of the current image that the pixel copy holds (all of it unless the crop is
    // wrong): x in [vx0, vx1), y in [vy0, vy1).
    int vx0, vx1, vy0, vy1;
    const uchar* bytes;
    qsizetype bytesPerRow;
    int cropX, cropTopRow; // column of x = 0; copy row of y = 0
    std::vector<uint8_t> visited;
    std::deque<std::pair<int, int>> queue;
    int minX, maxX, minY, maxY;

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    bool readable(int x, int y) const { return x >= vx0 && x < vx1 && y >= vy0 && y < vy1; }
    uint8_t& seen(int x, int y) { return visited[size_t(y) * size_t(width) + size_t(x)]; }
    const uchar* at(int x, int y) const
    {
        // Image y runs upwards while the copy's rows run downwards, so y is subtracted. Callers
        // check readable first, as nothing is checked here.
        return bytes + qsizetype(cropTopRow - y) * bytesPerRow + qsizetype(cropX + x) * 4;
    }

    // The difference of two pixels of the current image; 1000 when either lies outside.
    int diff(int x1, int y1, int x2, int y2) const
    {
        if (!readable(x1, y1) || !readable(x2, y2))
            return kOutside;
        const uchar* p = at(x1, y1);
        const uchar* q = at(x2, y2);
        return std::abs(int(p[0]) - int(q[0])) + std::abs(int(p[1]) - int(q[1])) + std::abs(int(p[2]) - int(q[2]));
    }
};

// Takes a pixel into the region and looks at its two vertical neighbours. The flags below and
// above stay set along a stretch of similar neighbours, so a stretch queues one seed instead of
// one per pixel; a difference over the tolerance clears them, and one of exactly 10 leaves them
// alone.
void accept(FillState& s, int c, int y, bool& below, bool& above)
{
    s.minX = std::min(s.minX, c);
    s.maxX = std::max(s.maxX, c);
    s.minY = std::min(s.minY, y);
    s.maxY = std::max(s.maxY, y);
    const int e = s.diff(c, y - 1, c, y);
    if (e < kTolerance && !below) {
        s.queue.emplace_back(c, y - 1);
        below = true;
    } else if (e > kTolerance) {
        below = false;
    }
    const int f = s.diff(c, y + 1, c, y);
    if (f < kTolerance && !above) {
        s.queue.emplace_back(c, y + 1);
        above = true;
    } else if (f > kTolerance) {
        above = false;
    }
}

// One scanline step: the run through the seed's row to the right, then to the left.
void scanlineFill(FillState& s, int x, int y)
{
    // The same pixel can be queued from several runs; repeats are dropped here, as are seeds
    // outside the image, which the visited table does not cover.
    if (!s.inside(x, y) || s.seen(x, y))
        return;
    bool below = false, above = false;
    for (int c = x, p = x;;) {
        if (s.seen(c, y))
            break;
        // Marked before the test, so the pixel that ends a run counts as visited too, though it
        // does not widen the box.
        s.seen(c, y) = 1;
        const int d = s.diff(c, y, p, y);
        if (d < kTolerance)
            accept(s, c, y, below, above);
        if (c + 1 < s.width && d < kTolerance) {
            p = c;
            ++c;
        } else {
            break;
        }
    }
    if (x - 1 < 0)
        return;
    // The left run starts at x − 1, compared with the seed itself, and the flags describe the far
    // right end by now, so they start afresh.
    below = above = false;
    for (int c = x - 1, p = x;;) {
        if (s.seen(c, y))
            break;
        s.seen(c, y) = 1;
        const int d = s.diff(c, y, p, y);
        if (d < kTolerance)
            accept(s, c, y, below, above);
        if (c < 1)
            break;
        p = c;
        if (d >= kTolerance)
            break;
        --c;
    }
}

} // namespace

namespace PixelMagic {

QRectF floodFill(double x, double y)
{
    return floodFill(currentImage(), x, y);
}

QRectF floodFill(const CurrentImage& image, double x, double y)
{
    const QString watch = QStringLiteral("scanline floodfill");
    Stopwatch::start(watch);
    if (!image.pixels) {
        CaptureLog::printLine(QString());
        return QRectF(x, y, 0, 0);
    }
    const int sx = detail::truncInt(x), sy = detail::truncInt(y);
    // The visited table covers the current image; the fill never leaves it.
    FillState s;
    s.width = std::max(image.crop.width(), 0);
    s.height = std::max(image.crop.height(), 0);
    const PixelSnapshot& px = *image.pixels;
    // Image x maps to column crop.x + x, image y to row crop.y + height − 1 − y.
    s.cropX = image.crop.x();
    // With crop.y = 20 and height 100 this is 119: y = 0 reads row 119 and y = 99 reads row 20.
    s.cropTopRow = image.crop.y() + s.height - 1;
    // Limits reading to columns that the copy has: with crop.x = 10, width 100 and a copy 80 wide,
    // x runs from 0 to 69, and diff reports the rest as outside.
    s.vx0 = std::clamp(-s.cropX, 0, s.width);
    s.vx1 = std::clamp(px.width() - s.cropX, s.vx0, s.width);
    s.vy0 = std::clamp(s.cropTopRow - (px.height() - 1), 0, s.height);
    s.vy1 = std::clamp(s.cropTopRow + 1, s.vy0, s.height);
    s.bytes = px.bytes();
    s.bytesPerRow = px.bytesPerRow();
    s.minX = s.maxX = sx;
    s.minY = s.maxY = sy;
    s.visited.assign(size_t(s.width) * size_t(s.height), 0);
    s.queue.emplace_back(sx, sy);
    bool aborted = false;
    while (!s.queue.empty()) {
        const auto [qx, qy] = s.queue.front();
        s.queue.pop_front();
        scanlineFill(s, qx, qy);
        // Measures the box, not the pixels filled, so a thin region that winds widely can also
        // stop the fill. The product is taken in 64 bits to avoid overflow.
        if (qint64(s.maxX - s.minX) * qint64(s.maxY - s.minY) > kMaxArea) {
            aborted = true;
            break;
        }
    }
    Stopwatch::print(watch);
    // Both ends belong to the region, hence the 1: columns 10 to 14 are 5 wide.
    const qint64 w = aborted ? 0 : qint64(s.maxX) - s.minX + 1;
    const qint64 h = aborted ? 0 : qint64(s.maxY) - s.minY + 1;
    Telemetry::shared().track(QStringLiteral("floodfill-select"),
                              {{"aborted", aborted ? "true" : "false"},
                               {"width", w},
                               {"height", h},
                               {"timer", Stopwatch::elapsedText(watch).toStdString()}});
    if (aborted)
        return QRectF(x, y, 0, 0);
    return QRectF(s.minX, s.minY, double(w), double(h));
}

} // namespace PixelMagic
