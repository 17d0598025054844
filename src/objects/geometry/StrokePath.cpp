/*
 * Turns lists of stroke samples into smooth cubic curves, resamples along them, builds the painter
 * path and computes lengths, speeds and statistics. The functions keep no state and pass data
 * through the samples. strokeControlPoints writes the handles that strokeFillControlPoints and
 * strokePath read, so it goes before them. strokeMeasure likewise writes the speeds and running
 * lengths that strokeStats reads.
 */
#include "objects/geometry/StrokePath.h"

#include "canvas/Framer.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN marks a missing coordinate; an infinite one still counts as a position.
bool hasPosition(const Point& p)
{
    return !std::isnan(p.x) && !std::isnan(p.y);
}

std::vector<Point> withPositions(std::vector<Point> samples)
{
    std::erase_if(samples, [](const Point& p) { return !hasPosition(p); });
    return samples;
}

QPointF bezier(const QPointF& p0, const QPointF& c0, const QPointF& c1, const QPointF& p1, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * t * u * u * c0 + 3 * t * t * u * c1 + t * t * t * p1;
}

// Emits p, then curve points at least spacing apart, then q. A zero length emits p alone, because
// q comes again as the start of the next segment or as the caller's final push.
void appendSegment(std::vector<Point>& out, const Point& p, const Point& q, double spacing)
{
    // The chord times 1.2 stands in for the curve's length, which is costly to compute; it only
    // sets the number of steps.
    const double length = 1.2 * std::hypot(q.x - p.x, q.y - p.y);
    if (length == 0) {
        out.push_back(p);
        return;
    }
    if (std::isnan(length) || length < spacing) {
        out.push_back(p);
        out.push_back(q);
        return;
    }
    out.push_back(p);
    QPointF last = p.pos();
    // With a distance of 10 and spacing 2 the length is 12, giving 6 steps. If the handles sit at
    // thirds, the steps are 1.67 apart, so every second one passes the distance test and points
    // land at 3.33 and 6.67.
    const int n = int(std::ceil(length / spacing));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        const QPointF at = bezier(p.pos(), p.b, q.a, q.pos(), t);
        const QPointF d = at - last;
        if (d.x() * d.x() + d.y() * d.y() >= spacing * spacing) {
            Point s = Point::at(at.x(), at.y());
            s.weight = q.weight * t + p.weight * (1 - t);
            out.push_back(s);
            last = at;
        }
    }
    out.push_back(q);
}

double roundHundredths(double v)
{
    return std::round(v * 100) / 100;
}

} // namespace

std::vector<Point> strokeControlPoints(std::vector<Point> samples)
{
    const size_t n = samples.size();
    if (n < 2)
        return samples;
    const std::vector<Point> in = samples;
    for (size_t i = 1; i + 1 < n; ++i) {
        const QPointF a = in[i - 1].pos(), p = in[i].pos(), b = in[i + 1].pos();
        const QPointF toA = a - p, toB = b - p, chord = b - a;
        const double la = std::hypot(toA.x(), toA.y()), lb = std::hypot(toB.x(), toB.y());
        const double lc = std::hypot(chord.x(), chord.y());
        Point& s = samples[i];
        if (lc == 0 || !std::isfinite(lc)) {
            // Neighbours on one spot give no direction: the curve passes through without handles.
            s.a = p;
            s.b = p;
            continue;
        }
        // The cosine is -1 on a straight run and rises as the turn sharpens; above -0.1 the
        // handles shrink to a tenth so the corner does not bulge. If one neighbour coincides with
        // p this is NaN, the comparison fails, and the handle on that side has zero length.
        const double cosine = QPointF::dotProduct(toA, toB) / (la * lb);
        const double weight = std::isnan(in[i].weight) ? 0.5 : in[i].weight;
        const double k = cosine > -0.1 ? 0.09999999999999999 : 0.3 + 0.040000000000000036 * (1 - weight);
        const QPointF u = chord / lc;
        s.b = p + u * k * lb;
        s.a = p - u * k * la;
    }
    samples.front().a = samples.front().pos();
    samples.back().b = samples.back().pos();
    if (n == 2) {
        const QPointF mid = (samples[0].pos() + samples[1].pos()) / 2;
        samples[0].b = mid;
        samples[1].a = mid;
    } else {
        // Reads handles the loop has just set, so it must come after it. In the example above the
        // first sample's b becomes 0.2 × 6.8 = 1.36.
        samples.front().b = 0.8 * samples.front().pos() + 0.2 * samples[1].a;
        samples.back().a = 0.8 * samples.back().pos() + 0.2 * samples[n - 2].b;
    }
    return samples;
}

std::vector<Point> strokeFillControlPoints(std::vector<Point> samples, std::optional<double> spacing)
{
    double s = spacing.value_or(0);
    // The negated test also catches a NaN spacing, which would otherwise reach the step count.
    if (!spacing || !(s > 0))
        s = 2 * Framer::shared().dpr();
    samples = withPositions(std::move(samples));
    if (samples.size() < 2)
        return samples;
    // Unset handles would pull the curve towards the marker value, so they collapse onto the
    // sample first.
    for (Point& p : samples) {
        if (p.a.x() == Point::kUnset && p.a.y() == Point::kUnset)
            p.a = p.pos();
        if (p.b.x() == Point::kUnset && p.b.y() == Point::kUnset)
            p.b = p.pos();
    }
    std::vector<Point> out;
    out.reserve(samples.size() * 2);
    for (size_t i = 0; i + 1 < samples.size(); ++i)
        appendSegment(out, samples[i], samples[i + 1], s);
    out.push_back(samples.back());
    return out;
}

QPainterPath strokePath(std::vector<Point> samples, std::optional<Rect> origin)
{
    samples = withPositions(std::move(samples));
    QPainterPath path;
    if (samples.size() < 2)
        return path;
    const QPointF offset = origin ? QPointF(origin->x1, origin->y1) : QPointF(0, 0);
    const auto handle = [](const Point& s, const QPointF& h) {
        return h.x() == Point::kUnset || h.y() == Point::kUnset ? s.pos() : h;
    };
    // The offset is subtracted from handles and positions alike, which moves the curve without
    // changing its shape.
    path.moveTo(samples.front().pos() - offset);
    for (size_t i = 1; i < samples.size(); ++i) {
        const Point& p = samples[i - 1];
        const Point& q = samples[i];
        path.cubicTo(handle(p, p.b) - offset, handle(q, q.a) - offset, q.pos() - offset);
    }
    return path;
}

// All four control points are collinear, so the curve is a straight line. With equal ends atan2
// gives 0 and everything collapses onto the start.
std::vector<Point> straightStroke(double x0, double y0, double x1, double y1)
{
    const double length = std::hypot(x1 - x0, y1 - y0);
    const double theta = std::atan2(y1 - y0, x1 - x0);
    const double c = std::cos(theta), s = std::sin(theta);
    Point first = Point::at(x0, y0);
    first.a = QPointF(x0, y0);
    first.b = QPointF(x0 + 0.33 * length * c, y0 + 0.33 * length * s);
    Point second = Point::at(x1, y1);
    second.a = QPointF(x0 + 0.66 * length * c, y0 + 0.66 * length * s);
    second.b = QPointF(x1, y1);
    return {first, second};
}

std::vector<Point> strokeMeasure(std::vector<Point> samples)
{
    if (samples.empty())
        return samples;
    double running = samples.front().cumLen;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double d =
            i == 0 ? 0 : std::hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
        // Speed is the distance per sample; no time is read.
        samples[i].speed = d;
        samples[i].len = d;
        running += d;
        samples[i].cumLen = running;
    }
    return samples;
}

// Moves x and y alone. Handles and measured lengths keep their old values, so compute them
// afterwards. With origin 10 and a width going from 100 to 200, x = 30 becomes 50.
std::vector<Point> strokeRescale(std::vector<Point> samples, const QPointF& origin, const QSizeF& from,
                                 const QSizeF& to)
{
    const double fx = from.width() != 0 ? to.width() / from.width() : 1.0;
    const double fy = from.height() != 0 ? to.height() / from.height() : 1.0;
    for (Point& p : samples) {
        p.x = origin.x() + (p.x - origin.x()) * fx;
        p.y = origin.y() + (p.y - origin.y()) * fy;
    }
    return samples;
}

std::map<QString, double> strokeStats(const std::vector<Point>& samples, double scale)
{
    std::map<QString, double> stats;
    if (samples.empty())
        return stats;
    std::vector<double> speeds;
    speeds.reserve(samples.size());
    double sum = 0;
    for (const Point& p : samples) {
        speeds.push_back(p.speed);
        sum += p.speed;
    }
    const size_t n = samples.size();
    std::vector<double> sorted = speeds;
    // Partial sorting is enough to put the median at n / 2. For an even count this is the upper
    // middle value: 1, 2, 3, 4 gives 3.
    std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
    stats[QStringLiteral("length")] = roundHundredths(samples.back().cumLen) * scale;
    stats[QStringLiteral("maxSpeed")] = roundHundredths(*std::max_element(speeds.begin(), speeds.end())) * scale;
    stats[QStringLiteral("avgSpeed")] = roundHundredths(sum / double(n)) * scale;
    stats[QStringLiteral("medSpeed")] = roundHundredths(sorted[n / 2]) * scale;
    stats[QStringLiteral("points")] = double(n);
    return stats;
}
