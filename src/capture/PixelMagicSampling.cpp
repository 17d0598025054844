/*
 * Reads colours from the current image: a single pixel, the average or darkest of a selection, or
 * the prevailing background of a region. Registered providers supply the image on request, with
 * one mutex guarding both provider slots. Overloads without an image fetch the current one and
 * pass it on. Coordinates have their origin at the bottom left and are shifted by the crop into
 * the pixel copy. Single and selection samples end in the sRGB conversion, while the background
 * colour is returned as stored.
 */
#include "capture/PixelMagic.h"
#include "capture/PixelMagicInternal.h"

#include "foundation/Telemetry.h"

#include <algorithm>
#include <map>
#include <mutex>

using PixelMagic::detail::imagePixel;
using PixelMagic::detail::roundInt;
using Pixel = PixelSnapshot::Pixel;

namespace {

std::mutex& sourceLock()
{
    static std::mutex m;
    return m;
}

std::function<CurrentImage()>& sourceProvider()
{
    static std::function<CurrentImage()> f;
    return f;
}

std::function<CurrentImage()>& capturedProvider()
{
    static std::function<CurrentImage()> f;
    return f;
}

// The answer when no pixel can be read. Callers cannot tell it from a black pixel.
PixelMagic::ColorSample opaqueBlack()
{
    return {RGBColor{0, 0, 0}, QColor(0, 0, 0, 255)};
}

} // namespace

namespace PixelMagic {

// Call this before setCapturedImageSource, since it clears the captured provider.
void setImageSource(std::function<CurrentImage()> provider)
{
    std::lock_guard guard(sourceLock());
    sourceProvider() = std::move(provider);
    // A new source is both until the capture is given a source of its own.
    capturedProvider() = nullptr;
}

CurrentImage currentImage()
{
    std::function<CurrentImage()> provider;
    {
        // The provider is copied under the lock and called after its release, so it may itself set
        // or query sources without a deadlock.
        std::lock_guard guard(sourceLock());
        provider = sourceProvider();
    }
    return provider ? provider() : CurrentImage{};
}

void setCapturedImageSource(std::function<CurrentImage()> provider)
{
    std::lock_guard guard(sourceLock());
    capturedProvider() = std::move(provider);
}

CurrentImage capturedImage()
{
    std::function<CurrentImage()> provider;
    {
        std::lock_guard guard(sourceLock());
        provider = capturedProvider();
    }
    // The fallback must run outside the guarded block, because currentImage takes the same
    // non-recursive mutex.
    return provider ? provider() : currentImage();
}

ColorSample colorAt(double x, double y)
{
    return colorAt(currentImage(), x, y);
}

ColorSample colorAt(const CurrentImage& image, double x, double y)
{
    // NaN would pass the range comparisons below and reach the int casts, so it is turned away
    // here.
    if (!image.working || !image.pixels || !std::isfinite(x) || !std::isfinite(y))
        return opaqueBlack();
    const double c = std::floor(x);
    if (c < 0 || c >= image.working->width())
        return opaqueBlack();
    // Flips the bottom-left y to a row counted from the top. At height 100, y = 0.5 gives row 99
    // and y = 100 gives row 0, while y = 0 gives 100 and is rejected.
    const double r = image.working->height() - std::ceil(y);
    if (r < 0 || r >= image.working->height())
        return opaqueBlack();
    const auto px = image.pixels->pixel(image.crop.x() + int(c), image.crop.y() + int(r));
    if (!px)
        return opaqueBlack();
    return convertColorSpaces(image, px->r, px->g, px->b);
}

ColorSample avgColorFast(const QRectF& selection, const QString& mode)
{
    return avgColorFast(currentImage(), selection, mode);
}

ColorSample avgColorFast(const CurrentImage& image, const QRectF& selection, const QString& mode)
{
    const int sx = roundInt(selection.x()), sy = roundInt(selection.y());
    const int sw = roundInt(selection.width()), sh = roundInt(selection.height());
    // Intersection with (0, 0, crop width, crop height), both normalised first.
    const qint64 lowX = std::min<qint64>(sx, qint64(sx) + sw), highX = std::max<qint64>(sx, qint64(sx) + sw);
    // The sums are 64-bit because roundInt can return the limits of int, where adding a size would
    // overflow.
    const qint64 lowY = std::min<qint64>(sy, qint64(sy) + sh), highY = std::max<qint64>(sy, qint64(sy) + sh);
    const qint64 x0 = std::max<qint64>(lowX, 0), y0 = std::max<qint64>(lowY, 0);
    // A selection from -5 with width 20 on a crop 10 wide gives x0 = 0, an end limited to 10, and
    // so w = 10.
    const qint64 w = std::max<qint64>(std::min<qint64>(highX, image.crop.width()) - x0, 0);
    const qint64 h = std::max<qint64>(std::min<qint64>(highY, image.crop.height()) - y0, 0);
    if (w == 0 || h == 0)
        return opaqueBlack();
    if (!image.pixels) {
        Telemetry::shared().oops(QStringLiteral("avgColorFast(selection:mode:)"),
                                 QStringLiteral("Can't get appl.pixels"));
        return opaqueBlack();
    }
    quint64 sumR = 0, sumG = 0, sumB = 0, count = 0;
    // 765 is the sum for white, which is also the starting colour, so an all-white selection
    // yields white. Among equally dark pixels the first one read stays.
    int darkestValue = 765;
    Pixel darkest{255, 255, 255, 255};
    for (qint64 x = x0; x < x0 + w; ++x) {
        for (qint64 y = y0; y < y0 + h; ++y) {
            const auto px = imagePixel(image, int(x), int(y));
            if (!px)
                continue;
            sumR += px->r;
            sumG += px->g;
            sumB += px->b;
            ++count;
            const int value = px->r + px->g + px->b;
            if (value < darkestValue) {
                darkestValue = value;
                darkest = *px;
            }
        }
    }
    if (count == 0)
        return opaqueBlack();
    if (mode == QStringLiteral("darkest"))
        return convertColorSpaces(image, darkest.r, darkest.g, darkest.b);
    // The mean is taken over stored values, before conversion, and drops the fraction: 255 and 0
    // give 127.
    return convertColorSpaces(image, uint8_t(sumR / count), uint8_t(sumG / count), uint8_t(sumB / count));
}

QColor detectBG(const QRectF& rect, int maxSamples)
{
    return detectBG(currentImage(), rect, maxSamples);
}

// Samples the region on a grid, counts exact colours, merges similar ones and returns the colour
// of the largest group. A fully transparent colour means that no background was found.
QColor detectBG(const CurrentImage& image, const QRectF& rect, int maxSamples)
{
    const QColor clear(0, 0, 0, 0);
    if (!image.working)
        return clear;
    if (!image.pixels) {
        Telemetry::shared().oops(QStringLiteral("detectBG(rect:maxSamples:)"), QStringLiteral("Can't get appl.pixels"));
        return clear;
    }
    const double lx = std::min(rect.x(), rect.x() + rect.width()), hx = std::max(rect.x(), rect.x() + rect.width());
    const double ly = std::min(rect.y(), rect.y() + rect.height()), hy = std::max(rect.y(), rect.y() + rect.height());
    if (!std::isfinite(lx) || !std::isfinite(hx) || !std::isfinite(ly) || !std::isfinite(hy))
        return clear;
    // Edges widen to whole pixels and are then limited to the crop, with the end exclusive: 10.2
    // to 19.5 becomes 10 to 20.
    const qint64 x0 = std::max<qint64>(qint64(std::max(std::floor(lx), -1.0)), 0);
    const qint64 x1 = std::min<qint64>(qint64(std::min(std::ceil(hx), double(image.crop.width()))), image.crop.width());
    const qint64 y0 = std::max<qint64>(qint64(std::max(std::floor(ly), -1.0)), 0);
    const qint64 y1 = std::min<qint64>(qint64(std::min(std::ceil(hy), double(image.crop.height()))), image.crop.height());
    if (x1 <= x0 || y1 <= y0)
        return clear;
    const qint64 spanX = x1 - x0, spanY = y1 - y0;
    const qint64 budget = std::max(maxSamples, 0);

    // Splits the budget into columns and rows. 100 samples on 200 by 50 give 10 columns at step 20
    // and 10 rows at step 5; a region only 4 wide passes its unused share on to the rows. Steps
    // round down, so maxSamples is a target and the grid can exceed it.
    qint64 s = std::llround(std::sqrt(double(budget)));
    s = std::max<qint64>(std::min(s, spanX), 1);
    const qint64 stepX = std::max<qint64>(spanX / s, 1);
    const qint64 t = budget / s;
    const qint64 rows = t < 1 ? 1 : std::max<qint64>(std::min(t, spanY), 1);
    const qint64 stepY = std::max<qint64>(spanY / rows, 1);

    std::map<uint32_t, qint64> counts; // packed red, green, blue
    qint64 transparent = 0;
    for (qint64 y = y0; y < y1; y += stepY) {
        for (qint64 x = x0; x < x1; x += stepX) {
            const auto px = imagePixel(image, int(x), int(y));
            if (!px)
                continue;
            if (px->a < 250) {
                ++transparent;
                continue;
            }
            ++counts[(uint32_t(px->r) << 16) | (uint32_t(px->g) << 8) | px->b];
        }
    }
    // Counts the grid positions, rounding up. The region counts as clear only when more than half
    // are transparent: 51 of 100, but not 50.
    const qint64 total = std::max<qint64>(((spanX + stepX - 1) / stepX) * ((spanY + stepY - 1) / stepY), 1);
    if (total < 2 * transparent)
        return clear;

    std::vector<std::pair<uint32_t, qint64>> ordered(counts.begin(), counts.end());
    // Frequent colours come first and so found the clusters. The map's order, kept by the stable
    // sort, settles equal counts the same way each time.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    struct Cluster {
        int r, g, b;
        qint64 count;
    };
    std::vector<Cluster> clusters;
    for (const auto& [key, count] : ordered) {
        const int r = int(key >> 16), g = int((key >> 8) & 255), b = int(key & 255);
        int best = -1, bestDistance = 0;
        for (int i = 0; i < int(clusters.size()); ++i) {
            const auto& c = clusters[size_t(i)];
            // Green weighs most: a difference of 60 in green alone gives 30 and merges, while 60
            // in all three channels gives 60 and founds a new cluster.
            const int d = (3 * std::abs(r - c.r) + 5 * std::abs(g - c.g) + 2 * std::abs(b - c.b)) / 10;
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // A cluster keeps its founding colour when others join, so the result is a colour that
        // occurs in the image and not a blend.
        if (best >= 0 && bestDistance < 40)
            clusters[size_t(best)].count += count;
        else
            clusters.push_back({r, g, b, count});
    }
    if (clusters.empty())
        return clear;
    // Merging can lift a later cluster above the first, so all are compared; on a tie the earlier
    // one stays.
    const Cluster* top = &clusters.front();
    for (const auto& c : clusters)
        if (c.count > top->count)
            top = &c;
    return QColor(top->r, top->g, top->b, 255);
}

} // namespace PixelMagic
