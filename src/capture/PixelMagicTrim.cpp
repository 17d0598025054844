/*
 * Moves one side of a selection rectangle so that it fits the picture beneath. A trim first asks
 * checkHomogeneitySide() whether an even strip of colour lies along that side and, if so, cuts it
 * off. Failing that, scout() walks from the middle of the side to the nearest colour border each
 * way, and the trim chooses between the two. Selections count y up from the bottom of the crop,
 * while the pixel copy stores its top row first, so y is turned over and the crop's origin added
 * before a read.
 */
#include "capture/PixelMagic.h"
#include "capture/PixelMagicInternal.h"
#include "capture/CaptureLog.h"
#include "foundation/Stopwatch.h"

#include "foundation/Telemetry.h"

#include <cmath>

using PixelMagic::detail::difference;
using PixelMagic::detail::roundInt;
using PixelMagic::detail::truncInt;
using Pixel = PixelSnapshot::Pixel;

namespace {

// Both tolerances are measured against one reference pixel, not the neighbouring line, so a slow
// gradient adds up and ends the strip.
constexpr int kEdgeLineTolerance = 40; // the edge line itself
constexpr int kLineTolerance = 20;     // every further line
constexpr int kScoutStep = 25;

struct Norm {
    double minX, minY, w, h;
    double maxX() const { return minX + w; }
    double maxY() const { return minY + h; }
};

// A QRectF may carry a negative size: x 50 with width -20 becomes minX 30 and w 20, so the trims
// can rely on minX <= maxX and minY <= maxY.
Norm normalised(const QRectF& r)
{
    return {std::min(r.x(), r.x() + r.width()), std::min(r.y(), r.y() + r.height()), std::abs(r.width()),
            std::abs(r.height())};
}

// The pixel copy's bytes read at an offset clamped into the copy.
Pixel clampedRead(const PixelSnapshot& px, qint64 offset)
{
    // std::clamp needs low <= high, hence the upper bound of at least 0; an empty copy then yields
    // the all-zero Pixel.
    const qint64 size = qint64(px.pixelsPerRow()) * px.height() * 4;
    offset = std::clamp<qint64>(offset, 0, std::max<qint64>(size - 4, 0));
    return px.pixelAtOffset(offset).value_or(Pixel{});
}

// With a crop at row 20 and 100 high, y 0 lies in row 119 and y 99 in row 20. Nothing is checked
// here: an x past the row's end lands in the next row, so outside() has to be asked as well.
qint64 offsetOf(const CurrentImage& img, qint64 x, qint64 y)
{
    const qint64 row = img.crop.y() + (img.crop.height() - 1 - y);
    const qint64 col = img.crop.x() + x;
    return 4 * (row * img.pixels->pixelsPerRow() + col);
}

bool outside(const CurrentImage& img, qint64 x, qint64 y)
{
    return x < 0 || y < 0 || x >= img.crop.width() || y >= img.crop.height();
}

// Fixed for both walks of one scout() call. px is a reference, so the CurrentImage must outlive
// the context; startRow and startCol already include the crop's origin.
struct ScoutContext {
    const PixelSnapshot& px;
    qint64 size;           // bytes of the copy
    qint64 perRow;         // pixels a row
    qint64 startRow, startCol;
    bool vertical;
};

qint64 copyOffset(const ScoutContext& s, qint64 q, const CurrentImage& img)
{
    return s.vertical ? 4 * ((img.crop.y() + q) * s.perRow + s.startCol)
                      : 4 * (s.startRow * s.perRow + img.crop.x() + q);
}

void ouch(const char* which, qint64 offset, const ScoutContext& s, int dir)
{
    CaptureLog::printLine(QStringLiteral("OUCH, scout() is out of bounds (%1) %2 %3 %4 %5")
                             .arg(QLatin1String(which))
                             .arg(offset)
                             .arg(s.size)
                             .arg(dir)
                             .arg(s.perRow));
}

// Returns the border where the walk in direction dir stops, or the crop's end if it meets none. A
// colour jump counts unless the one right after it is at least twice as strong; persistence is the
// number of such borders to pass first. Vertical results count rows from the top, and scout()
// turns them over.
double scoutStep(const CurrentImage& img, const ScoutContext& s, int dir, double sx, double sy, int persistence)
{
    qint64 pos = s.vertical ? qint64(img.crop.height()) - qint64(std::ceil(sy)) : qint64(std::floor(sx));
    const qint64 limit = s.vertical ? img.crop.height() : img.crop.width();
    const qint64 start = 4 * (s.startRow * s.perRow + s.startCol);
    const auto startPixel = s.px.pixelAtOffset(start);
    if (start < 0 || start >= s.size || !startPixel) {
        ouch("ri1", start, s, dir);
        return double(pos);
    }
    Pixel previous = *startPixel;
    int second = 0;
    for (;;) {
        const qint64 next = pos + dir;
        const qint64 nextOffset = copyOffset(s, next, img);
        const auto nextPixel = s.px.pixelAtOffset(nextOffset);
        if (next >= limit || next < 0 || nextOffset < 0 || nextOffset >= s.size || !nextPixel)
            return dir < 0 ? 0.0 : double(limit);
        // Comparing neighbours, not the start pixel, lets the walk cross a slow gradient however
        // far it drifts.
        const int d = difference(*nextPixel, previous);
        previous = *nextPixel;
        pos = next;
        if (d > kScoutStep) {
            if (pos > 0 && pos < limit - 1) {
                const qint64 lookOffset = copyOffset(s, pos + dir, img);
                const auto look = s.px.pixelAtOffset(lookOffset);
                if (lookOffset < 0 || lookOffset >= s.size || !look)
                    ouch("ri2", lookOffset, s, dir);
                else
                    second = difference(*look, previous);
            } else {
                second = 0;
            }
            // A jump of 30 followed by one of 70 is passed over, as 70 is not below 60, and the
            // next round weighs the 70 instead.
            if (second < 2 * d) {
                // Both directions name the same border: with columns 0-3 white and 4-9 black, a
                // walk right from 1 stops at pos 4 and gives 4, a walk left from 6 stops at pos 3
                // and gives 3 + 1.
                if (persistence == 0)
                    return dir > 0 ? double(pos) : double(pos + 1);
                --persistence;
            }
        }
    }
}

} // namespace

namespace PixelMagic {

// Measures how far an even strip reaches in from one side. Lines are columns when vertical is set,
// else rows, read from ortFrom up to but not including ortTo. inc must be 1 or -1, since a longer
// step could jump over stop and escape the test after the loop.
HomogeneityResult checkHomogeneitySide(const CurrentImage& image, const QRectF& selection, int start,
                                       int stop, int inc, bool vertical, int ortFrom, int ortTo)
{
    if (truncInt(selection.width()) < 2 || truncInt(selection.height()) < 2)
        return {};
    if (!image.pixels) {
        Telemetry::shared().oops(
            QStringLiteral("checkHomogeneitySide(selection:start:stop:inc:vertical:ortFrom:ortTo:)"),
            QStringLiteral("Can't get pixel data"));
        return {};
    }
    const PixelSnapshot& px = *image.pixels;
    auto xy = [vertical](qint64 line, qint64 o) {
        return vertical ? std::pair<qint64, qint64>{line, o} : std::pair<qint64, qint64>{o, line};
    };
    // The reference is read before any bounds test, hence the clamped read; the loop tests this
    // same pixel first.
    const auto [rx, ry] = xy(start, ortFrom);
    const Pixel reference = clampedRead(px, offsetOf(image, rx, ry));
    for (qint64 o = ortFrom; o < ortTo; ++o) {
        const auto [x, y] = xy(start, o);
        if (outside(image, x, y) || difference(clampedRead(px, offsetOf(image, x, y)), reference) > kEdgeLineTolerance)
            return {};
    }
    qint64 line = start;
    while ((line < stop && inc > 0) || (line > stop && inc < 0)) {
        line += inc;
        bool mismatch = false;
        for (qint64 o = ortFrom; o < ortTo; ++o) {
            const auto [x, y] = xy(line, o);
            if (outside(image, x, y)
                || difference(clampedRead(px, offsetOf(image, x, y)), reference) > kLineTolerance) {
                mismatch = true;
                break; // the rest of the line cannot undo a mismatch
            }
        }
        if (mismatch)
            break;
    }
    // Ending on stop counts as no result, even when stop is itself the line that failed to match.
    if (line == stop)
        return {};
    return {int(inc > 0 ? line : line + 1), true};
}

// Gives the borders on both sides of a point along one axis, the lower first. A point below 0 or
// beyond the source's size starts no walk and yields one value twice: the clamped coordinate if
// the walked axis is off, else the unchanged one.
std::pair<double, double> scout(const CurrentImage& image, double sx, double sy, bool vertical, int persistence)
{
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return {0, 0};
    if (sx < 0) {
        const double v = vertical ? sy : 0;
        return {v, v};
    }
    if (sy < 0) {
        const double v = vertical ? 0 : sx;
        return {v, v};
    }
    const double W = image.source ? image.source->width() : 1;
    const double H = image.source ? image.source->height() : 1;
    if (sx >= W)
        return vertical ? std::pair{sy, sy} : std::pair{W - 1, W - 1};
    if (sy >= H)
        return vertical ? std::pair{H - 1, H - 1} : std::pair{sx, sx};

    const QString watch = QStringLiteral("scout");
    Stopwatch::start(watch);
    if (!image.pixels) {
        Telemetry::shared().oops(QStringLiteral("scout(sx:sy:vertical:persistence:)"), QStringLiteral("No pixel data"));
        return {0, 0};
    }
    // sy names the upper border of its row: in a crop 100 high, sy 31 starts in row 69, which
    // offsetOf() finds for y 30.
    const ScoutContext ctx{*image.pixels,
                           qint64(image.pixels->pixelsPerRow()) * image.pixels->height() * 4,
                           image.pixels->pixelsPerRow(),
                           qint64(image.crop.y()) + (image.crop.height() - qint64(std::ceil(sy))),
                           qint64(image.crop.x()) + qint64(std::floor(sx)),
                           vertical};
    const double a = scoutStep(image, ctx, -1, sx, sy, persistence);
    const double b = scoutStep(image, ctx, +1, sx, sy, persistence);
    Stopwatch::check(watch, 4);
    if (!vertical)
        return {a, b};
    // Turning rows back into upward y also swaps the pair: walks ending at 40 and 70 in a height
    // of 100 give {30, 60}.
    return {image.crop.height() - b, image.crop.height() - a};
}

namespace {

QRectF spanX(double from, double to, const Norm& n)
{
    return QRectF(std::min(from, to), n.minY, std::abs(to - from), n.h);
}

QRectF spanY(double from, double to, const Norm& n)
{
    return QRectF(n.minX, std::min(from, to), n.w, std::abs(to - from));
}

} // namespace

QRectF trimMinX(const CurrentImage& image, const QRectF& rect)
{
    const Norm n = normalised(rect);
    const QRectF sel(n.minX, n.minY, n.w, n.h);
    double minX = n.minX;
    const auto scan = checkHomogeneitySide(image, sel, truncInt(n.minX), truncInt(n.maxX()), 1, true,
                                           truncInt(n.minY), truncInt(n.maxY()));
    if (scan.found) {
        minX = scan.position;
    } else {
        const double r = roundInt(n.minX);
        const auto [lo, hi] = scout(image, r, roundInt(n.minY + n.h * 0.5), false, 0);
        // The inner border wins unless it is at least three times as far off as the outer one.
        // From r 100 with lo 90, a hi of 125 wins (25 < 30), but with hi 130 the selection grows
        // out to 90.
        const double cand = std::abs(r - hi) < 3 * std::abs(r - lo) ? hi : lo;
        // A border at or past the opposite side would leave no width, so the old side stays.
        if (cand < n.maxX())
            minX = cand;
    }
    return spanX(minX, n.maxX(), n);
}

QRectF trimMaxX(const CurrentImage& image, const QRectF& rect)
{
    const Norm n = normalised(rect);
    const QRectF sel(n.minX, n.minY, n.w, n.h);
    double maxX = n.maxX();
    // maxX lies one past the last column, so the strip test starts at maxX - 1; further down the
    // ratio favours lo, the inner border on this side.
    const auto scan = checkHomogeneitySide(image, sel, truncInt(n.maxX() - 1), truncInt(n.minX), -1, true,
                                           truncInt(n.minY), truncInt(n.maxY()));
    if (scan.found) {
        maxX = scan.position;
    } else {
        const double r = roundInt(n.maxX());
        const auto [lo, hi] = scout(image, r, roundInt(n.minY + n.h * 0.5), false, 0);
        const double cand = std::abs(r - lo) < 3 * std::abs(r - hi) ? lo : hi;
        if (cand > n.minX)
            maxX = cand;
    }
    return spanX(n.minX, maxX, n);
}

QRectF trimMinY(const CurrentImage& image, const QRectF& rect)
{
    const Norm n = normalised(rect);
    const QRectF sel(n.minX, n.minY, n.w, n.h);
    double minY = n.minY;
    const auto scan = checkHomogeneitySide(image, sel, truncInt(n.minY), truncInt(n.maxY()), 1, false,
                                           truncInt(n.minX), truncInt(n.maxX()));
    if (scan.found) {
        minY = scan.position;
    } else {
        const double r = roundInt(n.minY);
        // minY is the bottom side. The + 1 starts the walk in the selection's own bottom row,
        // because scout() takes sy as a row's upper border.
        const auto [lo, hi] = scout(image, roundInt(n.minX + n.w * 0.5), roundInt(n.minY + 1), true, 0);
        const double cand = std::abs(r - hi) < 3 * std::abs(r - lo) ? hi : lo;
        if (cand < n.maxY())
            minY = cand;
    }
    return spanY(minY, n.maxY(), n);
}

QRectF trimMaxY(const CurrentImage& image, const QRectF& rect)
{
    const Norm n = normalised(rect);
    const QRectF sel(n.minX, n.minY, n.w, n.h);
    double maxY = n.maxY();
    const auto scan = checkHomogeneitySide(image, sel, truncInt(n.maxY() - 1), truncInt(n.minY), -1, false,
                                           truncInt(n.minX), truncInt(n.maxX()));
    if (scan.found) {
        maxY = scan.position;
    } else {
        const double r = roundInt(n.maxY());
        // No shift is needed here: as an upper border, maxY already names the selection's top row.
        const auto [lo, hi] = scout(image, roundInt(n.minX + n.w * 0.5), roundInt(n.maxY()), true, 0);
        const double cand = std::abs(r - lo) < 3 * std::abs(r - hi) ? lo : hi;
        if (cand > n.minY)
            maxY = cand;
    }
    return spanY(n.minY, maxY, n);
}

// These ask currentImage() anew on each call; to trim several sides against one state, pass a
// CurrentImage to the overloads above.
QRectF trimMinX(const QRectF& rect) { return trimMinX(currentImage(), rect); }
QRectF trimMaxX(const QRectF& rect) { return trimMaxX(currentImage(), rect); }
QRectF trimMinY(const QRectF& rect) { return trimMinY(currentImage(), rect); }
QRectF trimMaxY(const QRectF& rect) { return trimMaxY(currentImage(), rect); }

} // namespace PixelMagic
