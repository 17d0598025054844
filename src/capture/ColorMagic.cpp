/*
 * Finds the dominant colours of an image or of stored hex texts, and converts between colours and
 * hex. Both searches filter their input into a ColorSet and pass it to dominantColorFrequencies,
 * which groups near colours around the most frequent ones. Images are first shrunk by downscale
 * and resize, whose fixed byte layout the pixel loops rely on. The functions keep no state between
 * calls.
 */
#include "capture/ColorMagic.h"

#include "capture/CaptureLog.h"
#include "capture/PixelMagic.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"

#include <algorithm>
#include <cmath>

namespace {

// A colour being clustered, its components kept exactly as 8-bit values / 255.
struct Cluster {
    ColorMagic::RGB rgb;
    double c[3];
    double frequency;
};

} // namespace

namespace ColorMagic {

// An opaque FFC200 counted 12 times reads "Color: #ffffc200 - Frequency: 12".
QString ColorFrequency::description() const
{
    return QStringLiteral("Color: ") + color.name(QColor::HexArgb) + QStringLiteral(" - Frequency: ")
        + QString::number(frequency);
}

std::optional<QImage> resize(const QImage& image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return std::nullopt;
    QImage out = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                     .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull())
        return std::nullopt;
    // Callers index the bytes as red, green, blue, alpha, so the layout must be restored if
    // scaling returned another format.
    if (out.format() != QImage::Format_RGBA8888_Premultiplied)
        out = out.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return out;
}

std::optional<QImage> downscale(const QImage& image, double factor)
{
    const double w = std::round(image.width() * factor), h = std::round(image.height() * factor);
    // Checked while still double, because converting an infinite or huge value to int is
    // undefined. Sizes that round to zero are left for resize to refuse: 2 pixels at 0.2 give 0.4,
    // hence 0.
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e6 || h > 1e6)
        return std::nullopt;
    return resize(image, int(w), int(h));
}

std::vector<QColor> topColors(const QImage& image, int clusters, int areaThreshold)
{
    const auto small = downscale(image, 0.2);
    if (!small) {
        CaptureLog::printLine(QStringLiteral("Error while resizing the image"));
        return {};
    }
    const uchar* bytes = small->constBits();
    if (!bytes) {
        CaptureLog::printLine(QStringLiteral("Error Getting Image Data"));
        return {};
    }
    const QString watch = QStringLiteral("Color get");
    Stopwatch::start(watch);
    ColorSet set;
    const int w = small->width(), h = small->height();
    const qsizetype bpl = small->bytesPerLine();
    for (int y = 0; y < h; ++y) {
        // Rows are addressed by bytesPerLine rather than 4 * w, since an image may pad its rows.
        const uchar* row = bytes + qsizetype(y) * bpl;
        for (int x = 0; x < w; ++x) {
            const uchar* p = row + 4 * x;
            const int r = p[0], g = p[1], b = p[2], a = p[3];
            const int sum = r + g + b;
            const int spread = std::max({r, g, b}) - std::min({r, g, b});
            // The channels are premultiplied here, so translucent pixels are judged by their
            // darkened values. A pixel of 200, 200, 195 is dropped as grey, its spread being 5.
            if (a >= 151 && sum >= 49 && sum <= 749 && spread > 10)
                ++set[RGB{uint8_t(r), uint8_t(g), uint8_t(b)}];
        }
    }
    Stopwatch::print(watch);
    return dominantColorFrequencies(set, clusters, qint64(w) * h, areaThreshold);
}

std::vector<QColor> dominantColorFrequencies(const ColorSet& colorsCountedSet, int clusters, qint64 area,
                                             double areaThreshold)
{
    // Rare colours are dropped: a shrunk image of 200 by 100 has an area of 20000, so the limit is
    // 2 and a colour needs at least 3 pixels.
    const qint64 minCount = qint64(double(area) * 0.0001);
    std::vector<Cluster> candidates;
    for (const auto& [rgb, count] : colorsCountedSet)
        if (count > minCount)
            candidates.push_back({rgb, {rgb.R / 255.0, rgb.G / 255.0, rgb.B / 255.0}, double(count)});
    // The set iterates in RGB order and the sort is stable, so equal counts give the same result
    // on every run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Cluster& a, const Cluster& b) { return a.frequency > b.frequency; });
    // Bounds the clustering below, which compares each candidate with every cluster made so far.
    if (candidates.size() > 500)
        candidates.resize(500);

    std::vector<Cluster> made;
    // Greedy clustering, most frequent first: a colour joins its nearest cluster if the channel
    // differences sum to less than 0.2, else it starts a new one. 255, 0, 0 and 230, 10, 10 differ
    // by 45 / 255, about 0.18, and merge. The cluster keeps its first colour, and a merge adds 1
    // to its frequency.
    for (const auto& cand : candidates) {
        int best = -1;
        double bestDistance = 0;
        for (int i = 0; i < int(made.size()); ++i) {
            const auto& m = made[size_t(i)];
            const double d = std::abs(cand.c[0] - m.c[0]) + std::abs(cand.c[1] - m.c[1]) + std::abs(cand.c[2] - m.c[2]);
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        if (best >= 0 && bestDistance < 0.2)
            made[size_t(best)].frequency += 1;
        else
            made.push_back(cand);
    }
    // Must come before the casts to size_t, which would turn a negative number into a huge one.
    if (clusters <= 0)
        return {};
    // The cut precedes the second sort, so the clusters that stay are those started first, and
    // merges affect only the order among them.
    if (made.size() > size_t(clusters))
        made.resize(size_t(clusters));
    std::stable_sort(made.begin(), made.end(), [](const Cluster& a, const Cluster& b) { return a.frequency > b.frequency; });
    std::vector<QColor> out;
    for (const auto& m : made)
        if (m.frequency > areaThreshold)
            out.push_back(QColor::fromRgb(m.rgb.R, m.rgb.G, m.rgb.B));
    return out;
}

std::vector<QColor> globalTopColors(const QStringList& hexes, int clusters)
{
    ColorSet set;
    for (const QString& text : hexes) {
        const QColor c = hex2cg(text, 1.0);
        const int r = c.red(), g = c.green(), b = c.blue();
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        // Unreadable texts come back from hex2cg as black and are skipped here; testing hi first
        // also avoids dividing by zero. 120, 110, 100 gives 20 / 220, about 0.09, and is skipped
        // as grey.
        if (hi == 0 || double(hi - lo) / double(hi + lo) <= 0.1)
            continue;
        ++set[RGB{uint8_t(r), uint8_t(g), uint8_t(b)}];
    }
    // With the number of texts as the area, the rarity limit stays 0 below 10000 texts, so a
    // colour seen once still counts.
    return dominantColorFrequencies(set, clusters, hexes.size(), 0);
}

QString cg2hex(const QColor& color)
{
    return PixelMagic::hexString(color);
}

QColor hex2cg(const QString& text, double alpha)
{
    QString s = text;
    s.remove(QLatin1Char('#'));
    s = s.toUpper();
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t'))
        --to;
    s = s.mid(from, to - from);
    if (s.size() != 6)
        return QColor(0, 0, 0, 255);
    static const QString allowed = QStringLiteral("ABCDEF01234567890");
    bool bad = false;
    for (QChar ch : s) {
        if (!allowed.contains(ch)) {
            CaptureLog::printLine(s);
            bad = true;
        }
    }
    if (bad)
        return QColor(0, 0, 0, 255);
    // Six checked hex digits always convert, so no result flag is needed; "FFC200" splits into
    // 255, 194, 0.
    const uint n = s.toUInt(nullptr, 16);
    QColor c = QColor::fromRgb((n >> 16) & 255, (n >> 8) & 255, n & 255);
    c.setAlphaF(float(std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0)));
    return c;
}

QColor contrastColor(const QPalette& appearance, double alpha)
{
    const bool dark = appearance.color(QPalette::Window).lightness() < 128;
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace ColorMagic

// Lets smooth scaling to a single pixel do the averaging. The bytes are premultiplied and alpha is
// ignored, so transparency darkens the result: a uniform half-transparent red gives roughly 128,
// 0, 0.
QColor getAvgColor(const QImage& image)
{
    const auto one = ColorMagic::resize(image, 1, 1);
    if (!one) {
        Telemetry::shared().oops("getAvgColor(_:)", "Error Resizing Image");
        return QColor(0, 0, 0);
    }
    const uchar* bytes = one->constBits();
    if (one->sizeInBytes() < 4) {
        Telemetry::shared().oops("getAvgColor(_:)", "Error Getting Image Data");
        return QColor(0, 0, 0);
    }
    if (!bytes) {
        Telemetry::shared().oops("getAvgColor(_:)", "Error Getting Image Data Pointer");
        return QColor(0, 0, 0);
    }
    return QColor(bytes[0], bytes[1], bytes[2]);
}
