/*
 * Gives the samples of a stroke weights, turns weights into widths, and turns the widened centre
 * line into an outline. The weight functions rewrite only weights, strokeTaper and
 * strokeWidthProfile set the widths, and strokeOutline reads them. strokeTaper relies on cumLen
 * being measured beforehand, while strokeSpeeds and strokeWidthProfile measure for themselves. The
 * outline runs along the right side, round the end cap, back along the left side and round the
 * start cap, and that order is what keeps it from crossing itself at the joints.
 */
#include "objects/geometry/StrokeOutline.h"

#include "objects/geometry/StrokePath.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace {

double weightOf(const Point& p)
{
    return std::isnan(p.weight) ? 0.5 : p.weight;
}

double distance(const Point& p, const Point& q)
{
    return std::hypot(p.x - q.x, p.y - q.y);
}

double distance(const QPointF& p, const QPointF& q)
{
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// One point of a cap: its angle from the outward direction, and its distance from the end as a
// multiple of half the width.
struct CapEntry {
    double degrees;
    double radius;
};

std::span<const CapEntry> capEntries(int style)
{
    // The tables are static because the returned span only points at them. Angles rise from the
    // right side to the left, the order in which strokeOutline joins the cap to the sides.
    static constexpr CapEntry round[] = {{-89, 1}, {-66, 1.01}, {-35, 1}, {0, 1}, {35, 1}, {66, 1.01}, {89, 1}};
    static constexpr CapEntry style1[] = {{-89, 1}, {-66, 1.03}, {-35, 1}, {35, 1}, {66, 1.03}, {89, 1}};
    static constexpr CapEntry style2[] = {{-89, 1}, {-66, 1.06}, {-45, 1}, {0, 0.65}, {45, 1}, {66, 1.06}, {89, 1}};
    static constexpr CapEntry style3[] = {{-89, 1},      {-66, 1.08}, {-49, 0.993}, {-39, 0.666}, {0, 0.693},
                                          {39, 0.666},   {49, 0.993}, {66, 1.08},   {89, 1}};
    static constexpr CapEntry style4[] = {{-90, 0.99}, {-90, 0.98}, {0, 0}, {90, 0.98}, {90, 0.99}};
    static constexpr CapEntry style5[] = {{-84, 0.95}, {-80, 0.8},   {0, 0.15}, {80, 0.8},
                                          {84, 0.945}, {87, 0.986}, {89.9, 1}};
    static constexpr CapEntry style6[] = {{-20, 1}, {20, 1}};
    switch (style) {
    case 1: return style1;
    case 2: return style2;
    case 3: return style3;
    case 4: return style4;
    case 5: return style5;
    case 6: return style6;
    default: return round;
    }
}

// The side samples of p for a direction of travel t; none when t has no length.
void addSides(std::vector<Point>& right, std::vector<Point>& left, const Point& p, const QPointF& t)
{
    if (std::abs(t.x()) < 1e-6 && std::abs(t.y()) < 1e-6)
        return;
    const double h = p.width / 2;
    const double l = std::max(std::hypot(t.x(), t.y()), 1e-6);
    // The direction of travel turned clockwise and scaled to half the width, with y pointing up.
    // Travel along (1, 0) at width 4 gives (0, -2), so the right sample lies 2 below and the left
    // one 2 above.
    const QPointF nrm(h * t.y() / l, -h * t.x() / l);
    const auto side = [&p](const QPointF& at) {
        Point s = Point::at(at.x(), at.y());
        s.weight = p.weight;
        s.speed = p.speed;
        s.width = p.width;
        return s;
    };
    right.push_back(side(p.pos() + nrm));
    left.push_back(side(p.pos() - nrm));
}

// Six samples round the outer side of a sharp turn at p.
void addRoundJoin(std::vector<Point>& right, std::vector<Point>& left, const Point& before, const Point& p,
                  const Point& after)
{
    const double la = distance(p, before), lb = distance(p, after);
    if (la * lb == 0)
        return;
    // The cosine between the two arms at p is -1 when the stroke goes straight on and 1 when it
    // turns back. Only turns sharper than about 73 degrees get past the next test.
    const double cosine = ((before.x - p.x) * (after.x - p.x) + (before.y - p.y) * (after.y - p.y)) / (la * lb);
    if (!(cosine > -0.3))
        return;
    const double theta = std::atan2(p.y - before.y, p.x - before.x);
    // A cross product test with y pointing up. On a left turn the outer side is the right one, so
    // the fan goes there.
    const bool leftTurn = (after.x - p.x) * (p.y - before.y) <= (p.x - before.x) * (after.y - p.y);
    for (int k = 1; k <= 6; ++k) {
        // The six angles run from about -32 to +32 degrees around the arriving direction in steps
        // of about 13. For a right turn the sign flips, so both fans advance the way the stroke
        // turns.
        const double spread = (double(k) / 7 - 0.5) * M_PI * 0.5;
        const double phi = leftTurn ? theta + spread : theta - spread;
        Point fan = p;
        fan.x = p.x + p.width / 2 * std::cos(phi);
        fan.y = p.y + p.width / 2 * std::sin(phi);
        (leftTurn ? right : left).push_back(fan);
    }
}

// The end handles of an outline's first or last sample: a handle coordinate on the sample's own
// coordinate becomes a third of the neighbouring step away.
void prepareEnd(Point& p, const QPointF& d)
{
    // strokeCap takes its direction from the handle to the sample, and a handle on the sample
    // itself would give none. Each coordinate is settled alone: for a sample at (30, 0) and a step
    // of (9, 0), unset handles become (27, 0) and (33, 0).
    double ax = p.a.x() == p.x ? Point::kUnset : p.a.x();
    double ay = p.a.y() == p.y ? Point::kUnset : p.a.y();
    double bx = p.b.x() == p.x ? Point::kUnset : p.b.x();
    double by = p.b.y() == p.y ? Point::kUnset : p.b.y();
    if (ax == Point::kUnset)
        ax = p.x - d.x() / 3;
    if (ay == Point::kUnset)
        ay = p.y - d.y() / 3;
    if (bx == Point::kUnset)
        bx = p.x + d.x() / 3;
    if (by == Point::kUnset)
        by = p.y + d.y() / 3;
    p.a = QPointF(ax, ay);
    p.b = QPointF(bx, by);
}

} // namespace

std::vector<Point> strokeSpeeds(std::vector<Point> samples)
{
    if (samples.size() < 2)
        return samples;
    // Two samples give no useful spread of speeds, so both get full weight.
    if (samples.size() == 2) {
        samples[0].weight = 1.0;
        samples[1].weight = 1.0;
        return samples;
    }
    samples = strokeMeasure(std::move(samples));
    double sMax = samples.front().speed, sMin = samples.front().speed;
    for (const Point& p : samples) {
        sMax = std::max(sMax, p.speed);
        sMin = std::min(sMin, p.speed);
    }
    // The slowest sample gets 1 and the fastest 0: with speeds from 2 to 6, a speed of 3 gives
    // 0.75.
    for (Point& p : samples)
        p.weight = 1 - (p.speed - sMin) / (sMax - sMin);
    // The ends are overridden afterwards: the first gets a fixed weight and the last copies its
    // neighbour.
    samples.front().weight = 0.7;
    samples.back().weight = samples[samples.size() - 2].weight;
    return samples;
}

std::vector<Point> strokeSmoothPositions(std::vector<Point> samples, double factor, double resolution)
{
    const size_t n = samples.size();
    if (n < 2)
        return samples;
    const std::vector<Point> in = samples;
    // The running smoothed position. Each step keeps the share k2 of it and takes the rest from
    // the new sample, so a larger factor smooths more and lags more.
    QPointF o = in.front().pos();
    const double reach = 10 / resolution;
    for (size_t i = 0; i < n; ++i) {
        const Point& p = in[i];
        double k = factor;
        if (p.speed != 0 && p.speed * resolution < 5) {
            // Slow samples are smoothed more. At a scaled speed of 2 or less t is 0.5, falling to
            // 0 at 5; with factor 0.5 the slowest get k = 0.75 * 0.5 + 0.5 * 0.5 = 0.625.
            const double u = 1.666666 - p.speed * resolution / 3;
            const double t = 0.5 * std::clamp(u, 0.0, 1.0);
            k = (1 - (1 - factor) * (1 - factor)) * t + (1 - t) * factor;
        }
        // The last four samples get exponents 1 to 4, so the lag fades and the line ends close to
        // where the pen did. With k = 0.6 they use 0.4, 0.16, 0.064 and 0.0256.
        if (i + 5 > n)
            k = std::pow(k / 1.5, double(i + 5 - n));
        const double d = distance(o, p.pos());
        // Limits the lag to k * reach. At resolution 1, a sample 30 away with k = 0.6 uses 0.2 and
        // trails by 6 instead of 18.
        if (d > reach)
            k = k * reach / d;
        double k2 = k;
        if (i + 1 < n) {
            const QPointF next = in[i + 1].pos();
            const double d1 = distance(p.pos(), o), d2 = distance(next, p.pos());
            if (d1 * d2 == 0) {
                k2 = k * 1.03;
            } else {
                const double c = QPointF::dotProduct(o - p.pos(), next - p.pos()) / (d1 * d2);
                // A sharp turn back keeps the sample exactly where it is, so corners are not
                // rounded off; within about 15 degrees of straight on, the smoothing is 3 %
                // stronger.
                if (c > 0.3)
                    k2 = 0;
                else if (c < -0.966)
                    k2 = k * 1.03;
            }
        }
        o = o * k2 + p.pos() * (1 - k2);
        samples[i].setPos(o);
    }
    return samples;
}

std::vector<Point> strokeSmoothWeights(std::vector<Point> samples, double factor)
{
    if (samples.size() < 3)
        return samples;
    // Each step reads the neighbour already smoothed, so a weight fades out along the stroke: with
    // factor 0.5, weights 1, 0, 0 become 1, 0.5, 0.25.
    for (size_t i = 1; i < samples.size(); ++i)
        samples[i].weight = samples[i - 1].weight * factor + (1 - factor) * samples[i].weight;
    return samples;
}

std::vector<Point> strokeSmooth(std::vector<Point> samples, int window)
{
    if (samples.empty())
        return samples;
    const long n = long(samples.size());
    // Limiting the window to n - 1 keeps 2 * h + 1 within n, so no sample counts twice in one
    // average. Four samples with window 10 give h = 1.
    const long h = std::max<long>(std::min<long>(n - 1, window), 0) / 2;
    std::vector<double> weights;
    weights.reserve(size_t(n));
    // Averages are taken from this copy, since the loop overwrites the weights it would still have
    // to read.
    for (const Point& p : samples)
        weights.push_back(p.weight);
    for (long i = 0; i < n; ++i) {
        double sum = 0;
        // The window wraps round from one end of the list to the other. The added n makes negative
        // indices valid: with 10 samples, -1 becomes 9.
        for (long j = i - h; j <= i + h; ++j)
            sum += weights[size_t(((j % n) + n) % n)];
        samples[size_t(i)].weight = sum / double(2 * h + 1);
    }
    return samples;
}

std::vector<Point> strokeNormalize(std::vector<Point> samples, double lo, double hi, double strength)
{
    if (samples.empty())
        return samples;
    double most = samples.front().weight, least = samples.front().weight;
    for (const Point& p : samples) {
        most = std::max(most, p.weight);
        least = std::min(least, p.weight);
    }
    for (Point& p : samples) {
        // Equal weights have no range to divide by and take the middle of lo and hi whatever the
        // strength. Otherwise, with weights from 0.2 to 0.6, a target of 0 to 1 and strength 0.5,
        // a weight of 0.3 maps to 0.25 and blends to 0.275.
        if (most != least)
            p.weight = (1 - strength) * p.weight + (lo + (hi - lo) * (p.weight - least) / (most - least)) * strength;
        else
            p.weight = (lo + hi) / 2;
    }
    return samples;
}

std::vector<Point> strokeTaper(std::vector<Point> samples, double width, double strength)
{
    if (samples.size() < 2)
        return samples;
    double k = strength;
    const double length = samples.back().cumLen;
    const bool equalPair = samples.size() == 2 && samples[0].weight == samples[1].weight;
    if (!equalPair && length != 0) {
        // Short strokes vary less in width: the effect is 0 up to a length of one width and full
        // from five widths. With width 10, length 30 and strength 0.8, k is 0.4, and a weight of 1
        // gives a width of 14.
        const double v = std::clamp((length / width - 1) * 0.25, 0.0, 1.0) * strength;
        k = std::isnan(v) ? 0 : v;
    }
    for (Point& p : samples) {
        const double w = weightOf(p);
        p.width = (1 - k + 2 * k * w) * width;
        p.weight = w;
    }
    return samples;
}

namespace {

// Expects t from 0 to 1 and returns a share from 0 to 1; outside that range, mode 5 would take the
// root of a negative number.
double profile(int mode, double t)
{
    switch (mode) {
    case 1: return 0.5 + 0.5 * std::cos(6.283185307179586 * t);
    case 2: return 2 * t - t * t;
    case 3: return t * t - 2 * t + 1;
    case 4: return -4 * (t * t - t);
    case 5: return std::sqrt(1 - (2 * t - 1) * (2 * t - 1));
    case 6:
        // The pieces meet at 0.5 where t is 0.4 and 0.9, and at 0 where t is 0.8, so the curve has
        // no jumps.
        if (t < 0.4)
            return 1 - t * t / 0.32;
        if (t < 0.8)
            return (t - 0.8) * (t - 0.8) / 0.32;
        if (t < 0.9)
            return (t - 0.8) * (t - 0.8) / 0.02;
        return 1 - 50 * (1 - t) * (1 - t);
    default: return t;
    }
}

} // namespace

std::vector<Point> strokeWidthProfile(std::vector<Point> samples, int mode, double start, double end)
{
    if (samples.size() < 2)
        return samples;
    samples = strokeMeasure(std::move(samples));
    const double total = samples.back().cumLen;
    for (Point& p : samples) {
        // Samples on one spot have no length to run along: the whole stroke takes the start.
        const double t = total != 0 ? p.cumLen / total : 0;
        p.weight = t;
        // start and end are the widths for profile values 0 and 1, not for the two ends of the
        // stroke: modes 1, 3 and 6 have the value 1 at t = 0 and so begin at the width end.
        p.width = start + (end - start) * profile(mode, t);
    }
    return samples;
}

std::vector<Point> strokeDropClosePoints(std::vector<Point> samples, double spacing)
{
    if (samples.size() <= 2)
        return samples;
    const double minimum = 0.33 * spacing;
    std::vector<Point> kept{samples.front()};
    for (size_t i = 1; i + 1 < samples.size(); ++i) {
        // Distance is measured from the last sample kept, not the previous one, so a slow crawl
        // still leaves samples once it has gone far enough.
        if (distance(samples[i], kept.back()) > minimum)
            kept.push_back(samples[i]);
    }
    // The last sample always stays, replacing a kept one that is too close, though not the first.
    // With spacing 10 the minimum is 3.3, and x = 0, 2, 4, 9, 11 becomes 0, 4, 11.
    if (kept.size() >= 2 && distance(kept.back(), samples.back()) < minimum)
        kept.back() = samples.back();
    else
        kept.push_back(samples.back());
    return kept;
}

std::vector<Point> strokeCap(const Point& end, const QPointF& handle, int capStyle)
{
    constexpr double kPi = 3.1415926;
    // Points from the handle out through the end, so the handle must lie on the stroke's side. For
    // an end at (10, 0), handle (7, 0) and width 4, an entry of 0 degrees and radius 1 lands on
    // (12, 0).
    const double theta = std::atan2(end.y - handle.y(), end.x - handle.x());
    const double r = end.width / 2;
    std::vector<Point> cap;
    for (const CapEntry& e : capEntries(capStyle)) {
        const double alpha = (theta * 180 / kPi + e.degrees) * kPi / 180;
        cap.push_back(Point::at(end.x + e.radius * r * std::cos(alpha), end.y + e.radius * r * std::sin(alpha)));
    }
    return cap;
}

std::vector<Point> strokeOutline(std::vector<Point> samples, int capStyle, double thinWidth)
{
    const size_t n = samples.size();
    if (n < 2)
        return samples;
    prepareEnd(samples.front(), samples[1].pos() - samples[0].pos());
    prepareEnd(samples.back(), samples[n - 1].pos() - samples[n - 2].pos());
    for (Point& p : samples)
        p.weight = weightOf(p);

    std::vector<Point> right, left;
    right.reserve(n + 16);
    left.reserve(n + 16);
    addSides(right, left, samples[0], samples[1].pos() - samples[0].pos());
    for (size_t i = 1; i + 1 < n; ++i) {
        // An inner sample takes its direction from its two neighbours, so the sides stay square to
        // the stroke through a bend.
        addSides(right, left, samples[i], samples[i + 1].pos() - samples[i - 1].pos());
        addRoundJoin(right, left, samples[i - 1], samples[i], samples[i + 1]);
    }
    addSides(right, left, samples[n - 1], samples[n - 1].pos() - samples[n - 2].pos());

    right = strokeDropClosePoints(std::move(right), thinWidth);
    // Reversed to run back from the end of the stroke to its start, following on from the end cap.
    std::reverse(left.begin(), left.end());
    left = strokeDropClosePoints(std::move(left), thinWidth);

    std::vector<Point> outline = std::move(right);
    const std::vector<Point> endCap = strokeCap(samples.back(), samples.back().a, capStyle);
    // The leaving handle lies ahead of the first sample, so this cap faces backward, and its
    // rising angles lead from the left side to the right, where the outline began.
    const std::vector<Point> startCap = strokeCap(samples.front(), samples.front().b, capStyle);
    outline.insert(outline.end(), endCap.begin(), endCap.end());
    outline.insert(outline.end(), left.begin(), left.end());
    outline.insert(outline.end(), startCap.begin(), startCap.end());
    return strokeControlPoints(std::move(outline));
}
