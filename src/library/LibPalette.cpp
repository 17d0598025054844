/*
 * Finds the dominant colours of an image: it counts exact pixel values in a copy shrunk to a fifth
 * of each side, then gathers near colours into clusters. An image with no qualifying pixels gives
 * an empty list.
 */
#include "library/LibPalette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace LibPalette {

std::vector<QColor> topColors(const QImage& image, int clusters, int areaThreshold)
{
    if (image.isNull())
        return {};
    const int w = std::max(1, static_cast<int>(image.width() * 0.2));
    const int h = std::max(1, static_cast<int>(image.height() * 0.2));
    const QImage small = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                             .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return {};

    // Counted colours in first-seen order, so that equal counts keep a stable order.
    std::unordered_map<quint32, size_t> slot;
    std::vector<std::pair<quint32, qint64>> counted;
    for (int y = 0; y < small.height(); ++y) {
        const uchar* row = small.constScanLine(y);
        for (int x = 0; x < small.width(); ++x) {
            const uchar r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2], a = row[4 * x + 3];
            const int sum = r + g + b;
            const int spread = std::max({r, g, b}) - std::min({r, g, b});
            // Leaves out mostly transparent, near-black, near-white and greyish pixels: (120, 125,
            // 130) has a spread of 10 and is dropped.
            if (a < 151 || sum < 49 || sum > 749 || spread <= 10)
                continue;
            const quint32 key = (quint32(r) << 16) | (quint32(g) << 8) | b;
            auto [it, fresh] = slot.emplace(key, counted.size());
            if (fresh)
                counted.emplace_back(key, 0);
            ++counted[it->second].second;
        }
    }
    // The cast truncates: 25,000 pixels give 2, so a colour needs at least 3 of them. In a small
    // image the limit is 0 and a single pixel is enough.
    const qint64 minCount = static_cast<qint64>(static_cast<double>(small.width()) * small.height() * 0.0001);
    std::vector<std::pair<quint32, qint64>> candidates;
    for (const auto& c : counted)
        if (c.second > minCount)
            candidates.push_back(c);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (candidates.size() > 500)
        candidates.resize(500);

    struct Cluster {
        double r, g, b;
        qint64 frequency;
    };
    std::vector<Cluster> made;
    for (const auto& [key, count] : candidates) {
        const double r = ((key >> 16) & 255) / 255.0, g = ((key >> 8) & 255) / 255.0, b = (key & 255) / 255.0;
        size_t best = 0;
        double bestDistance = 1e9;
        for (size_t i = 0; i < made.size(); ++i) {
            const double d = std::abs(made[i].r - r) + std::abs(made[i].g - g) + std::abs(made[i].b - b);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        // The distance sums the three channel differences on a 0 to 1 scale, so 0.2 is about 51
        // steps of 255 in total. The cluster keeps the colour of its first member, the most
        // frequent one, since candidates arrive sorted.
        if (!made.empty() && bestDistance < 0.2)
            made[best].frequency += 1;
        else
            made.push_back({r, g, b, count});
    }
    // Cut before the sort, so the clusters founded by the most frequent colours stay. A negative
    // count is taken as 0, as the cast would otherwise make it huge.
    if (made.size() > static_cast<size_t>(std::max(clusters, 0)))
        made.resize(static_cast<size_t>(std::max(clusters, 0)));
    std::stable_sort(made.begin(), made.end(), [](const Cluster& a, const Cluster& b) { return a.frequency > b.frequency; });
    std::vector<QColor> out;
    for (const Cluster& c : made)
        if (c.frequency > areaThreshold)
            out.push_back(QColor::fromRgbF(float(c.r), float(c.g), float(c.b)));
    return out;
}

} // namespace LibPalette
