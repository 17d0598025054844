/*
 * Thins a polyline by splitting each span at the sample that deviates most from its chord, until
 * no sample deviates enough. Survivors are marked through their keep flag and copied out in order.
 */
#include "objects/geometry/FreehandHelper.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace FreehandHelper {

namespace {

double deviation(const Point& s, const Point& p, const Point& q)
{
    const double ex = q.x - p.x, ey = q.y - p.y;
    const double l2 = ex * ex + ey * ey;
    double px = p.x, py = p.y;
    // A chord without length leaves p as the nearest point and avoids a division by zero. When t
    // is outside 0 to 1, the nearest point is an end of the chord.
    if (l2 != 0) {
        const double t = (ex * (s.x - p.x) + ey * (s.y - p.y)) / l2;
        if (t > 1) {
            px = q.x;
            py = q.y;
        } else if (t >= 0) {
            px = p.x + t * ex;
            py = p.y + t * ey;
        }
    }
    const double d = std::hypot(s.x - px, s.y - py);
    const double floor = std::min(std::hypot(s.x - p.x, s.y - p.y), std::hypot(s.x - q.x, s.y - q.y)) / 50;
    return std::max(d, floor);
}

} // namespace

std::vector<Point> simplify(std::vector<Point> samples, double tolerance)
{
    if (samples.size() < 2)
        return samples;
    const double threshold = 4 * tolerance;
    // Flags already set on entry are not cleared, so those samples survive too.
    samples.front().keep = true;
    samples.back().keep = true;
    // An explicit stack: a pen stroke has thousands of samples, too many to recurse over.
    std::vector<std::pair<size_t, size_t>> spans{{0, samples.size() - 1}};
    while (!spans.empty()) {
        const auto [i, j] = spans.back();
        spans.pop_back();
        if (j - i < 2)
            continue;
        size_t best = i + 1;
        double largest = -1;
        for (size_t k = i + 1; k < j; ++k) {
            const double d = deviation(samples[k], samples[i], samples[j]);
            if (d > largest) {
                largest = d;
                best = k;
            }
        }
        // With tolerance 1 the threshold is 4. On an evenly sampled straight run of 1000 pixels
        // the middle sample scores 500 / 50 = 10 and is kept, the halves score 5 and split again,
        // and the quarters score 2.5 and stop.
        if (!(largest > threshold))
            continue;
        samples[best].keep = true;
        spans.push_back({best, j});
        spans.push_back({i, best});
    }
    std::vector<Point> kept;
    for (const Point& p : samples)
        if (p.keep)
            kept.push_back(p);
    return kept;
}

} // namespace FreehandHelper
