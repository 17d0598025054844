#include "objects/geometry/ShapeCorrection.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<Point> samplesAt(std::initializer_list<QPointF> at, double width = 0)
{
    std::vector<Point> out;
    for (const QPointF& p : at) {
        out.push_back(Point::at(p.x(), p.y()));
        out.back().width = width;
    }
    return out;
}

std::vector<Point> withWeights(std::vector<Point> s, std::initializer_list<double> weights)
{
    size_t i = 0;
    for (double w : weights)
        s[i++].weight = w;
    return s;
}

double distanceToSegmentLine(const Point& p)
{
    return std::abs(p.y);
}

// n samples on the ellipse about (cx, cy), once round from angle 0, the last back on the first.
std::vector<Point> ellipse(int n, double cx, double cy, double rx, double ry, double turn = 2 * M_PI)
{
    std::vector<Point> out;
    for (int i = 0; i <= n; ++i) {
        const double a = turn * i / n;
        out.push_back(Point::at(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    return out;
}

// The outline of a rectangle walked once round, a sample every `step` pixels, from its bottom-left corner.
std::vector<Point> rectangle(double l, double b, double r, double t, double step)
{
    std::vector<Point> out;
    const auto run = [&](QPointF from, QPointF to) {
        const double len = std::hypot(to.x() - from.x(), to.y() - from.y());
        const int n = int(std::round(len / step));
        for (int i = 0; i < n; ++i) {
            const QPointF at = from + (to - from) * (double(i) / n);
            out.push_back(Point::at(at.x(), at.y()));
        }
    };
    run({l, b}, {r, b});
    run({r, b}, {r, t});
    run({r, t}, {l, t});
    run({l, t}, {l, b});
    out.push_back(Point::at(l, b));
    return out;
}

} // namespace

TEST(StrokeWidths, SpeedsWeighSlowSamplesThick)
{
    const std::vector<Point> s = strokeSpeeds(samplesAt({{0, 0}, {1, 0}, {4, 0}, {6, 0}}));
    // Speeds 0, 1, 3, 2: weights 1 − speed / 3, the first 0.7, the last copying the one before.
    EXPECT_EQ(s[0].weight, 0.7);
    EXPECT_NEAR(s[1].weight, 2.0 / 3, 1e-12);
    EXPECT_EQ(s[2].weight, 0);
    EXPECT_EQ(s[3].weight, s[2].weight);
    EXPECT_EQ(s[3].cumLen, 6);

    const std::vector<Point> pair = strokeSpeeds(samplesAt({{0, 0}, {5, 0}}));
    EXPECT_EQ(pair[0].weight, 1.0);
    EXPECT_EQ(pair[1].cumLen, 0); // not measured

    // All on one spot: 0 / 0 weights, which the widths then read as 0.5.
    const std::vector<Point> still = strokeSpeeds(samplesAt({{2, 2}, {2, 2}, {2, 2}, {2, 2}}));
    EXPECT_EQ(still[0].weight, 0.7);
    EXPECT_TRUE(std::isnan(still[1].weight));
    const std::vector<Point> tapered = strokeTaper(still, 10, 1);
    EXPECT_EQ(tapered[2].width, 10);
    EXPECT_EQ(tapered[2].weight, 0.5);
}

TEST(StrokeWidths, SmoothingEdgeCases)
{
    const std::vector<Point> zigzag = samplesAt({{0, 0}, {10, 0}, {20, 0}, {10, 1}, {0, 1}, {-10, 1}});
    EXPECT_EQ(strokeSmoothPositions(zigzag, 0, 1), zigzag);
    // At the turn back (index 2) the filter jumps onto the sample.
    const std::vector<Point> lagged = strokeSmoothPositions(zigzag, 0.8, 1);
    EXPECT_EQ(lagged[2].pos(), QPointF(20, 0));
    EXPECT_LT(lagged[1].x, 10);

    const std::vector<Point> pair = withWeights(samplesAt({{0, 0}, {1, 0}}), {0, 1});
    EXPECT_EQ(strokeSmoothWeights(pair, 0.5), pair);
    const std::vector<Point> three = strokeSmoothWeights(withWeights(samplesAt({{0, 0}, {1, 0}, {2, 0}}), {1, 0, 0}), 0.5);
    EXPECT_EQ(three[0].weight, 1);
    EXPECT_EQ(three[1].weight, 0.5);
    EXPECT_EQ(three[2].weight, 0.25);

    // A window wider than the list: all samples when n is odd, all but one when even.
    const std::vector<Point> odd = strokeSmooth(withWeights(samplesAt({{0, 0}, {1, 0}, {2, 0}}), {0, 0, 3}), 99);
    for (const Point& p : odd)
        EXPECT_EQ(p.weight, 1);
    const std::vector<Point> even =
        strokeSmooth(withWeights(samplesAt({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), {0, 0, 0, 3}), 99);
    EXPECT_EQ(even[0].weight, 1); // indices 3, 0, 1
    EXPECT_EQ(even[1].weight, 0); // indices 0, 1, 2

    const std::vector<Point> equal = strokeNormalize(withWeights(samplesAt({{0, 0}, {1, 0}}), {0.3, 0.3}), 0.2, 0.6, 0);
    EXPECT_NEAR(equal[1].weight, 0.4, 1e-12);
    const std::vector<Point> spread =
        strokeNormalize(withWeights(samplesAt({{0, 0}, {1, 0}, {2, 0}}), {0, 0.5, 1}), 0.2, 0.6, 0.5);
    EXPECT_NEAR(spread[2].weight, 0.8, 1e-12);
}

TEST(StrokeWidths, TaperGrowsFromNoVariationAtOneWidthToFullAtFive)
{
    struct Case {
        double length;
        size_t count;
        double thickWidth; // width of a weight-1 sample at base 10, strength 1
    } cases[] = {{10, 3, 10}, {30, 3, 15}, {50, 3, 20}, {90, 3, 20}, {10, 2, 20}};
    for (const Case& c : cases) {
        std::vector<Point> s = samplesAt({{0, 0}, {1, 0}, {2, 0}});
        s.resize(c.count);
        for (Point& p : s)
            p.weight = 1;
        s.back().cumLen = c.length;
        EXPECT_NEAR(strokeTaper(s, 10, 1).back().width, c.thickWidth, 1e-9) << c.length << " / " << c.count;
    }
}

TEST(StrokeWidths, ProfileTable)
{
    const std::vector<Point> s = samplesAt({{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}});
    struct Case {
        int mode;
        double f[5]; // at t = 0, 0.25, 0.5, 0.75, 1
    } cases[] = {
        {0, {0, 0.25, 0.5, 0.75, 1}},
        {1, {1, 0.5, 0, 0.5, 1}},
        {2, {0, 0.4375, 0.75, 0.9375, 1}},
        {3, {1, 0.5625, 0.25, 0.0625, 0}},
        {4, {0, 0.75, 1, 0.75, 0}},
        {5, {0, std::sqrt(0.75), 1, std::sqrt(0.75), 0}},
        {6, {1, 1 - 0.0625 / 0.32, 0.09 / 0.32, 0.0025 / 0.32, 1}},
        {200, {0, 0.25, 0.5, 0.75, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<Point> out = strokeWidthProfile(s, c.mode, 10, 30);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(out[size_t(i)].width, 10 + 20 * c.f[i], 1e-9) << "mode " << c.mode << " at " << i;
        EXPECT_EQ(out[4].weight, 1);
    }
    // Samples on one spot have no length: every width is the start, never NaN.
    const std::vector<Point> still = strokeWidthProfile(samplesAt({{5, 5}, {5, 5}, {5, 5}}), 4, 10, 30);
    for (const Point& p : still)
        EXPECT_EQ(p.width, 10);
}

TEST(StrokeWidths, DropClosePointsKeepsBothEnds)
{
    EXPECT_EQ(strokeDropClosePoints(samplesAt({{0, 0}, {1, 0}, {2, 0}}), 10).size(), 2u);
    // Minimum 3.3: 1 → no, 4 → kept, 5 → no, 9 kept, and 10 replaces 9 (closer than the minimum).
    const std::vector<Point> out = strokeDropClosePoints(samplesAt({{0, 0}, {1, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 0}}), 10);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].x, 4);
    EXPECT_EQ(out[2].x, 10);
}

TEST(StrokeOutline, CapsHaveTheirSampleCounts)
{
    struct Case {
        int style;
        size_t samples;
    } cases[] = {{0, 7}, {1, 6}, {2, 7}, {3, 9}, {4, 5}, {5, 7}, {6, 2}, {7, 7}, {-1, 7}};
    for (const Case& c : cases) {
        const std::vector<Point> outline = strokeOutline(samplesAt({{0, 0}, {100, 0}}, 20), c.style, 1);
        // Two side samples on each side, a cap at each end.
        EXPECT_EQ(outline.size(), 4 + 2 * c.samples) << c.style;
    }
    // The round cap of an end going right lies within one radius ahead of the end, its tip on the axis.
    Point end = Point::at(100, 0);
    end.width = 20;
    const std::vector<Point> cap = strokeCap(end, QPointF(90, 0), 0);
    EXPECT_NEAR(cap[3].x, 110, 1e-6);
    EXPECT_NEAR(cap[3].y, 0, 1e-6);
    EXPECT_NEAR(cap[0].y, -10 * std::sin(89 * 3.1415926 / 180), 1e-9);
    // The flat cap passes through the end itself.
    EXPECT_EQ(strokeCap(end, QPointF(90, 0), 4)[2].pos(), QPointF(100, 0));
}

TEST(StrokeOutline, StraightStrokeSidesLieHalfTheWidthOff)
{
    const std::vector<Point> outline = strokeOutline(samplesAt({{0, 0}, {100, 0}}, 20), 0, 1);
    ASSERT_EQ(outline.size(), 18u);
    // Right of travel (y up) is below: R first, then the end cap, L backwards, the start cap.
    EXPECT_EQ(outline[0].pos(), QPointF(0, -10));
    EXPECT_EQ(outline[1].pos(), QPointF(100, -10));
    EXPECT_EQ(outline[9].pos(), QPointF(100, 10));
    EXPECT_EQ(outline[10].pos(), QPointF(0, 10));
    for (const Point& p : outline)
        EXPECT_LE(distanceToSegmentLine(p), 10.11);
    EXPECT_TRUE(strokeOutline(samplesAt({{4, 4}}, 20), 0, 1).size() == 1);
}

TEST(StrokeOutline, RoundJoinsFanOnTheOuterSideOfSharpTurns)
{
    struct Case {
        const char* name;
        std::vector<Point> s;
        size_t right, left; // side samples before thinning
    } cases[] = {
        {"left turn of 90°", samplesAt({{0, 0}, {100, 0}, {100, 100}}, 10), 3 + 6, 3},
        {"right turn of 90°", samplesAt({{0, 0}, {100, 0}, {100, -100}}, 10), 3, 3 + 6},
        {"turn of 60°", samplesAt({{0, 0}, {100, 0}, {150, 86.6}}, 10), 3, 3},
        {"straight", samplesAt({{0, 0}, {100, 0}, {200, 0}}, 10), 3, 3},
    };
    for (const Case& c : cases) {
        const std::vector<Point> outline = strokeOutline(c.s, 6, 0);
        // Thinning at 0 keeps every distinct sample; two caps of style 6 add 4.
        EXPECT_EQ(outline.size(), c.right + c.left + 4) << c.name;
    }
    // The fan of the left turn lies on a circle of half the width round the corner.
    const std::vector<Point> outline = strokeOutline(cases[0].s, 6, 0);
    for (size_t i = 2; i < 8; ++i)
        EXPECT_NEAR(std::hypot(outline[i].x - 100, outline[i].y), 5, 1e-9) << i;
}

TEST(StrokeOutline, OutlineHasFiniteHandlesAndMakesAClosedFill)
{
    std::vector<Point> s = strokeSpeeds(samplesAt({{0, 0}, {30, 5}, {60, 30}, {70, 80}, {50, 120}}));
    s = strokeTaper(s, 12, 1);
    const std::vector<Point> outline = strokeOutline(s, 0, 12);
    for (const Point& p : outline)
        EXPECT_TRUE(std::isfinite(p.a.x()) && std::isfinite(p.b.y()));
    QPainterPath path = strokePath(outline);
    path.closeSubpath();
    EXPECT_TRUE(path.contains(QPointF(60, 30)));
    EXPECT_FALSE(path.contains(QPointF(0, 120)));
}

TEST(ShapeCorrection, TooFewSamplesAndDegenerateBoxesChangeNothing)
{
    const std::vector<Point> nine = ellipse(8, 0, 0, 50, 30);
    ASSERT_EQ(nine.size(), 9u);
    for (const CorrectedStroke& r : {strokeCorrectionC(nine, 1), strokeCorrectionS(nine, 1)}) {
        EXPECT_EQ(r.samples, nine);
        EXPECT_EQ(r.score, 0);
    }
    std::vector<Point> vertical;
    for (int i = 0; i < 20; ++i)
        vertical.push_back(Point::at(5, i * 3));
    const CorrectedStroke c = strokeCorrectionC(vertical, 1);
    EXPECT_EQ(c.samples, vertical);
    EXPECT_EQ(c.score, 0);
    EXPECT_EQ(strokeCorrectionS(vertical, 1).samples, vertical);
}

TEST(ShapeCorrection, EllipseScoresClosedCirclesAndSnapsAtFullStrength)
{
    const std::vector<Point> circle = ellipse(72, 200, 100, 80, 80);
    const CorrectedStroke kept = strokeCorrectionC(circle, 1);
    for (size_t i = 0; i < circle.size(); ++i) {
        EXPECT_NEAR(kept.samples[i].x, circle[i].x, 1e-9);
        EXPECT_NEAR(kept.samples[i].y, circle[i].y, 1e-9);
    }
    EXPECT_GT(kept.score, 1);
    EXPECT_LT(kept.score, 2 / 0.7 / 0.9);

    // An open half circle: its ends lie farther apart than its larger radius.
    EXPECT_EQ(strokeCorrectionC(ellipse(40, 0, 0, 80, 40, M_PI), 0.5).score, 0.01);

    // A wobbly loop lands on the ellipse of its box at strength 1 and is left alone at strength 0.
    std::vector<Point> wobbly = ellipse(60, 0, 0, 100, 50);
    for (size_t i = 1; i < wobbly.size(); i += 2)
        wobbly[i].setPos(wobbly[i].pos() * 0.9);
    double ry = 0;
    for (const Point& p : wobbly)
        ry = std::max(ry, p.y);
    const CorrectedStroke snapped = strokeCorrectionC(wobbly, 1);
    for (const Point& p : snapped.samples)
        EXPECT_NEAR(p.x * p.x / (100.0 * 100) + p.y * p.y / (ry * ry), 1, 1e-9);
    const CorrectedStroke none = strokeCorrectionC(wobbly, 0);
    EXPECT_EQ(none.samples, wobbly);
    EXPECT_EQ(none.score, snapped.score);
    EXPECT_LT(none.score, kept.score);
}

TEST(ShapeCorrection, RectangleScoresSidesAndPullsTowardThem)
{
    const std::vector<Point> box = rectangle(0, 0, 200, 120, 10);
    const CorrectedStroke exact = strokeCorrectionS(box, 1);
    EXPECT_EQ(exact.samples, box);
    EXPECT_EQ(exact.score, 2);

    // Samples pushed out of the left side are pulled halfway back at strength 0.5.
    std::vector<Point> bulge = box;
    for (Point& p : bulge)
        if (p.x == 0 && p.y == 60)
            p.x = -6;
    const CorrectedStroke pulled = strokeCorrectionS(bulge, 0.5);
    for (size_t i = 0; i < bulge.size(); ++i) {
        if (bulge[i].x == -6) {
            EXPECT_NEAR(pulled.samples[i].x, -3, 1e-9);
        }
    }
    EXPECT_LT(pulled.score, 2);
    EXPECT_GT(pulled.score, 1.5);

    // An L shape has no sample in the middle third of its top or right side.
    std::vector<Point> ell;
    for (int i = 0; i <= 20; ++i)
        ell.push_back(Point::at(0, 200 - i * 10));
    for (int i = 1; i <= 20; ++i)
        ell.push_back(Point::at(i * 10, 0));
    const CorrectedStroke l = strokeCorrectionS(ell, 1);
    EXPECT_EQ(l.samples, ell);
    EXPECT_EQ(l.score, 0);

    // Open: from the middle of the bottom round to low on the left side, ends farther apart than half its size.
    const std::vector<Point> open(box.begin() + 10, box.begin() + 61);
    EXPECT_EQ(strokeCorrectionS(open, 0.5).score, 0.01);
}

TEST(ShapeCorrection, FlatStartStopsAtTheFirstSteepSampleAfterTenPoints)
{
    std::vector<Point> s = samplesAt({{0, 100}, {5, 100.2}, {20, 100}, {30, 101}, {40, 110}, {45, 100.1}});
    s = strokeMeasure(s);
    const std::vector<Point> out = strokeCorrectionH(s, 1);
    const auto blend = [](const Point& p) {
        const double f = std::clamp(1 - std::atan2(std::abs(p.y - 100), p.x) / 0.174533, 0.0, 1.0);
        return 100 * f + p.y * (1 - f);
    };
    EXPECT_EQ(out[0].y, 100);
    EXPECT_NEAR(out[1].y, blend(s[1]), 1e-12);
    EXPECT_GT(out[1].y, 100);
    EXPECT_EQ(out[2].y, 100);
    EXPECT_NEAR(out[3].y, blend(s[3]), 1e-12);
    EXPECT_EQ(out[4].y, 110);   // 14° off: the walk ends here
    EXPECT_EQ(out[5].y, 100.1); // and never reaches this one
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(out[i].x, s[i].x);

    // Within the first 10 × resolution a steep sample does not stop the walk.
    std::vector<Point> early = strokeMeasure(samplesAt({{0, 0}, {1, 3}, {8, 0.1}, {50, 30}}));
    const std::vector<Point> flat = strokeCorrectionH(early, 10);
    EXPECT_EQ(flat[1].y, 3);
    EXPECT_LT(flat[2].y, 0.1);
    const std::vector<Point> two = samplesAt({{0, 0}, {9, 0.5}});
    EXPECT_EQ(strokeCorrectionH(two, 1), two);
}
