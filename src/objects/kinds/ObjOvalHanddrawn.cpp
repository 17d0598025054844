// The hand-drawn look of ovals and rectangles: every irregularity comes from 100 values of a
// seeded generator, so a shape keeps its look while it moves or is resized.
#include "objects/kinds/ObjOval.h"

#include "canvas/Framer.h"
#include "objects/geometry/FreehandHelper.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/KindValues.h"


#include <cmath>
#include <limits>

std::vector<double> ObjOval::randomValues(quint64 seed)
{
    return kindvalues::seededNumbers(seed);
}

// An existing seed is kept, so a repeated call gives the same look. To change the look, set a new
// seed first, as Command-R does.
void ObjOval::refillRandoms()
{
    if (!seed)
        seed = kindvalues::freshSeed();
    rnd = randomValues(*seed);
}

// Walks an inner ellipse and pushes each sample outwards along the normal. For 200 by 100, m is 50
// and the inner radii are 75 and 25; the offset of 25 brings them to 100 and 50, the half sides of
// the box.
std::vector<Point> ObjOval::handDrawnOvalPoints(std::optional<Rect> r, bool overlap, double lw) const
{
    Rect box = r.value_or(rect);
    boxshape::normalise(box);
    const QPointF C(box.x1 + box.width / 2, box.y1 + box.height / 2);
    const double A = std::abs(rect.width), B = std::abs(rect.height);
    const double m = std::min(A, B) / 2;
    const double rx = (A - m) / 2, q = (B - m) / (A - m), ry = rx * q;
    // With overlap the sweep is slightly more or less than a full turn; a value of 0.5 gives 1.01
    // turns.
    const double S = overlap ? 2 * 3.1415926 * (0.98 + 0.06 * rnd[8]) : 6.2831852;
    const double theta0 = rnd[37] * 6.28;
    const double k = overlap ? lw * 2.6 : 0;
    std::vector<Point> samples;
    samples.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const double t = i / 999.0, theta = theta0 + S * t;
        const double c = std::cos(theta), s = std::sin(theta);
        const QPointF E = C + QPointF(rx * c, ry * s);
        // Dividing by this length makes N a unit normal, so d is a true distance in pixels.
        const double n = std::sqrt(c * c + s * s / (q * q));
        const QPointF N(c / n, s / (q * n));
        // The offset drifts by k over the sweep, which keeps the two ends apart: a line width of 4
        // puts them 10.4 pixels from each other.
        const double d = m / 2 + k * (t - 0.5);
        const QPointF at = E + d * N;
        Point p = Point::at(at.x(), at.y());
        p.a = p.b = at;
        samples.push_back(p);
    }
    return strokeControlPoints(FreehandHelper::simplify(samples, boxshape::dpr() * 0.125));
}

QPainterPath ObjOval::handDrawnRectanglePath(double lw)
{
    std::vector<Point> points = rectanglePoints(rect, 1.3);
    const double dpr = boxshape::dpr();
    const QPointF step((rnd[27] - 0.5) * dpr, (rnd[28] - 0.5) * dpr);
    // The first and last anchors stay where they are, so the ends still meet while the rest of the
    // loop shifts. The handles must move with their anchors or the curve would change shape.
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        points[i].setPos(points[i].pos() + step);
        points[i].a += step;
        points[i].b += step;
    }
    const std::vector<Point> dense = strokeFillControlPoints(points);
    if (dense.size() < 2) {
        segments.clear();
        return QPainterPath();
    }
    QPainterPath path = strokePath(handDrawnOutline(dense, true, lw));
    path.closeSubpath();
    return path;
}

std::vector<Point> ObjOval::handDrawnOutline(std::vector<Point> points, bool corners, double lw)
{
    const size_t n = points.size();
    std::vector<double> turn(n, 0.0);
    // Extra weight at corners: a straight run has a cosine of -1 and adds 0, a right angle has 0
    // and adds 4000. The end points have no neighbour on one side and count as straight.
    if (corners) {
        for (size_t i = 0; i < n; ++i) {
            const QPointF p = points[i].pos();
            const QPointF prev = points[i == 0 ? 0 : i - 1].pos() - p;
            const QPointF next = points[i + 1 < n ? i + 1 : i].pos() - p;
            const double lp = std::hypot(prev.x(), prev.y()), ln = std::hypot(next.x(), next.y());
            const double cosA = lp == 0 || ln == 0 ? -1 : (prev.x() * next.x() + prev.y() * next.y()) / (lp * ln);
            turn[i] = (1 - std::abs(cosA)) * 4000;
        }
    }
    // A slow wave of one and a half periods plus seeded noise varies the width along the line.
    for (size_t i = 0; i < n; ++i)
        points[i].weight = turn[i] + std::cos(9.42 * double(i) / double(n)) + 1 + 12 * rnd[(84 + i) % 100];
    for (int pass = 0; pass < 4; ++pass)
        points = strokeSmooth(std::move(points), 41);
    points = strokeTaper(strokeNormalize(std::move(points), 0, 1, 1), lw, 0.25);
    // The centre line has to be kept here, because the next call takes the points and returns the
    // outline instead.
    segments = points;
    return strokeOutline(std::move(points), 0, lw);
}
