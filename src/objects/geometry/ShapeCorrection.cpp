/*
 * Moves the samples of a stroke toward a horizontal start, an ellipse or a rectangle, by a share
 * of the way set by the angle or the strength. The ellipse and rectangle corrections measure the
 * stroke's bounding box, move each sample toward the shape and score the fit from how far the
 * samples lay from it. In both, 2 is a perfect rectangle fit or the top of the ellipse's deviation
 * term, strokes under ten samples score 0, and a wide gap between the ends forces the score to
 * 0.01.
 */
#include "objects/geometry/ShapeCorrection.h"

#include "objects/geometry/StrokeOutline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct Box {
    double minX, maxX, minY, maxY;
    double w() const { return maxX - minX; }
    double h() const { return maxY - minY; }
};

// Needs at least one sample, since the box starts from the first one; both callers return early on
// short strokes.
Box boundsOf(const std::vector<Point>& samples)
{
    Box b{samples.front().x, samples.front().x, samples.front().y, samples.front().y};
    for (const Point& p : samples) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// Squared, so callers compare it with a squared length and no root is needed.
double endsApart2(const std::vector<Point>& samples)
{
    const double dx = samples.back().x - samples.front().x, dy = samples.back().y - samples.front().y;
    return dx * dx + dy * dy;
}

// Needs a non-empty list. With an even count it takes the upper of the two middle values: 1, 2, 3,
// 4 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How consistently and how smoothly a stroke goes once round a centre.
double ellipseShapeFactor(const std::vector<Point>& input, const Box& box, double cx, double cy)
{
    // Thinning first keeps jitter between crowded samples from counting as sharp turns or changes
    // of direction.
    const std::vector<Point> thinned = strokeDropClosePoints(input, std::max(box.w(), box.h()) / 20);
    const size_t m = thinned.size();
    double rotation = 0;
    double sharpest = 999;
    // With fewer than 11 samples left, rotation stays 0 and so does the whole factor.
    if (m >= 11) {
        // A tenth is cut from each end, where the pen's landing and lifting would distort the
        // turns: 25 samples lose 2 at each end and leave 21.
        const size_t drop = m / 10;
        const std::vector<Point> rest(thinned.begin() + long(drop), thinned.end() - long(drop));
        // The cosine between successive steps is 1 straight on, 0 at a right angle and negative
        // when doubling back; the smallest one counts.
        for (size_t i = 2; i < rest.size(); ++i) {
            const QPointF u = rest[i - 2].pos() - rest[i - 1].pos();
            const QPointF v = rest[i - 1].pos() - rest[i].pos();
            const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
            if (lu > 0 && lv > 0)
                sharpest = std::min(sharpest, QPointF::dotProduct(u, v) / (lu * lv));
        }
        // Both compared angles carry the same added constant, so it does not decide which is
        // larger.
        const auto angle = [cx, cy](const Point& p) { return std::atan2(p.y - cy, p.x - cx) + 12.56607704; };
        double sum = 0;
        for (size_t i = 1; i < rest.size(); ++i)
            sum += angle(rest[i]) > angle(rest[i - 1]) ? 1 : -1;
        // The jump of atan2 from pi to -pi counts as one step the wrong way. Of 20 steps round the
        // centre, 19 forward and 1 at the jump give 18 / 20 = 0.9, which the division below turns
        // into 1.
        rotation = std::abs(sum) / double(rest.size() - 1);
    }
    return (sharpest / 0.7) * (rotation / 0.9);
}

} // namespace

std::vector<Point> strokeCorrectionH(std::vector<Point> samples, double resolution)
{
    if (samples.size() <= 2)
        return samples;
    const double x0 = samples.front().x, y0 = samples.front().y;
    for (size_t i = 1; i < samples.size(); ++i) {
        Point& p = samples[i];
        // The absolute values fold all directions into 0 to 90 degrees, so strokes drawn leftward
        // or downward are treated alike.
        const double beta = std::atan2(std::abs(p.y - y0), std::abs(p.x - x0));
        // 0.174533 radians is 10 degrees. A sample seen from the first one at 0 degrees gets f = 1
        // and lands on y0, at 5 degrees it moves half way, and from 10 degrees on it stays.
        const double f = std::clamp(1 - beta / 0.174533, 0.0, 1.0);
        // Past the opening stretch, the first sample that is too steep ends the correction, so
        // later parts that come back near the starting height are left alone. Within the stretch a
        // steep sample is merely passed over.
        if (p.cumLen >= 10 * resolution && !(f > 0))
            break;
        p.y = y0 * f + p.y * (1 - f);
    }
    return samples;
}

CorrectedStroke strokeCorrectionC(std::vector<Point> samples, double strength)
{
    if (samples.size() < 10)
        return {std::move(samples), 0};
    const Box box = boundsOf(samples);
    // A stroke without width or height has no ellipse to lean toward.
    if (!(box.w() > 0) || !(box.h() > 0))
        return {std::move(samples), 0};
    const double cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
    // Dividing heights by q turns the ellipse into a circle of radius rx, so one radius comparison
    // serves every direction.
    const double rx = box.w() / 2, q = (box.h() / 2) / rx;
    const double n = double(samples.size());
    // The loop moves the samples in place, while the score and the gap between the ends must be
    // judged on the stroke as drawn.
    const std::vector<Point> input = samples;
    double dev = 0;
    for (Point& p : samples) {
        const double dx = p.x - cx, dy = (p.y - cy) / q;
        // The lower limit avoids a division by zero for a sample at the centre, which then stays
        // where it is.
        const double r = std::max(std::hypot(dx, dy), 0.1);
        dev += std::abs(rx / r - 1) / n;
        // In a box of 200 by 100, rx is 100 and q is 0.5. A sample 25 above the centre has dy = 50
        // and r = 50, so its target is 0.5 * 100 = 50 above the centre, on the top edge, and it
        // adds |100 / 50 - 1| / n = 1 / n to dev.
        const QPointF onEllipse(cx + rx * dx / r, cy + q * rx * dy / r);
        const QPointF delta = strength * (onEllipse - p.pos());
        p.setPos(p.pos() + delta);
        p.a += delta;
        p.b += delta;
    }
    // An average deviation of 0 doubles the shape factor, 0.25 leaves it as it is and 0.5 brings
    // the score to 0.
    double score = ellipseShapeFactor(input, box, cx, cy) * (2 - 4 * dev);
    const double larger = std::max(rx, q * rx);
    // Ends farther apart than the longer half-axis mean the stroke is not closed.
    if (larger * larger < endsApart2(input))
        score = 0.01;
    return {std::move(samples), score};
}

CorrectedStroke strokeCorrectionS(std::vector<Point> samples, double strength)
{
    if (samples.size() < 10)
        return {std::move(samples), 0};
    const Box box = boundsOf(samples);
    const double w = box.w(), h = box.h();
    const double size = std::max(w, h);
    // Thinning evens out the spacing, so a spot where the pen lingered does not dominate the
    // medians.
    const std::vector<Point> thinned = strokeDropClosePoints(samples, size / 20);
    const double x1 = box.minX + w / 3, x2 = box.minX + w - w / 3;
    const double y1 = box.minY + h / 3, y2 = box.minY + h - h / 3;
    std::vector<double> bottoms, tops, lefts, rights;
    for (const Point& p : thinned) {
        // A sample votes for the bottom or top only from the middle third of the width, and for
        // the left or right only from the middle third of the height, which keeps corners out. In
        // a box of 300 by 90, (150, 5) votes for the bottom and (150, 45) for nothing.
        if (x1 < p.x && p.x < x2) {
            if (p.y < y1)
                bottoms.push_back(p.y);
            else if (p.y > y2)
                tops.push_back(p.y);
        }
        if (y1 < p.y && p.y < y2) {
            if (p.x < x1)
                lefts.push_back(p.x);
            else if (p.x > x2)
                rights.push_back(p.x);
        }
    }
    // A straight diagonal ends here: its middle third in width is also its middle third in height.
    // So does a stroke without width or height, and the medians below can count on non-empty
    // lists.
    if (bottoms.empty() || tops.empty() || lefts.empty() || rights.empty())
        return {std::move(samples), 0};
    const double L = median(lefts), R = median(rights), B = median(bottoms), T = median(tops);
    const QPointF c((L + R) / 2, (B + T) / 2);
    const double hw = (R - L) / 2, hh = (T - B) / 2;
    const double n = double(samples.size());
    const double s = strength;
    // Taken before the loop moves the end samples.
    const double apart2 = endsApart2(samples);
    double deviation = 0;
    for (Point& sample : samples) {
        const QPointF p = sample.pos();
        const QPointF d = p - c;
        // The centre itself has no ray to a side: it stays where it is.
        if (d.x() == 0 && d.y() == 0)
            continue;
        // The ray from the centre through the sample meets all four side lines. Measuring from the
        // midpoint of centre and sample favours the crossing on the sample's side over the one
        // behind the centre.
        const QPointF m = (c + p) / 2;
        const QPointF top(c.x() + (T - c.y()) * d.x() / d.y(), T);
        const QPointF left(L, c.y() + (L - c.x()) * d.y() / d.x());
        const QPointF bottom(c.x() + (B - c.y()) * d.x() / d.y(), B);
        const QPointF right(R, c.y() + (R - c.x()) * d.y() / d.x());
        const auto d2 = [&m](const QPointF& at) {
            const QPointF v = at - m;
            return std::round(v.x() * v.x() + v.y() * v.y());
        };
        const double dl = d2(left), dr = d2(right), dt = d2(top), db = d2(bottom);
        // Another side must be strictly nearest, in rounded squared distance, to replace the
        // bottom.
        QPointF meet = bottom;
        if (dl < dr && dl < dt && dl < db)
            meet = left;
        else if (dr < dl && dr < dt && dr < db)
            meet = right;
        else if (dt < dl && dt < dr && dt < db)
            meet = top;
        const QPointF candidateA = (1 - s) * p + s * meet;
        // The second candidate pulls each coordinate on its own toward the side whose half it lies
        // in. L and R are 2 * hw apart, so at most one of the two x tests holds, and likewise for
        // y.
        double xb = std::abs(p.x() - L) < hw ? (1 - s) * p.x() + s * L : p.x();
        double yb = std::abs(p.y() - T) < hh ? (1 - s) * p.y() + s * T : p.y();
        xb = std::abs(p.x() - R) < hw ? (1 - s) * xb + s * R : xb;
        yb = std::abs(p.y() - B) < hh ? (1 - s) * yb + s * B : yb;
        const QPointF candidateB(xb, yb);
        const auto dist = [&p](const QPointF& at) { return std::hypot(at.x() - p.x(), at.y() - p.y()); };
        // The smaller move wins. With sides at 0 and 200 by 0 and 100 and s = 0.5, a sample at
        // (190, 60) would go to about (195, 60.6) along the ray or to (195, 80) by coordinates, so
        // it follows the ray.
        const QPointF moved = dist(candidateB) < dist(candidateA) ? candidateB : candidateA;
        // A ray parallel to a side meets it at infinity. A sample with such a target stays put and
        // adds nothing to the deviation.
        if (!std::isfinite(moved.x()) || !std::isfinite(moved.y()))
            continue;
        sample.setPos(moved);
        deviation += dist(moved) / n / size;
    }
    // The deviation is the average move as a share of the stroke's size, so it grows with the
    // strength. None scores 2, 1.5 % scores 1, and more than 3 % goes below 0.
    double score = 2 - deviation / 0.015;
    if ((size / 2) * (size / 2) < apart2)
        score = 0.01;
    return {std::move(samples), score};
}
