/*
 * Feeds small, hand-computed sample lists to the freehand-stroke functions and compares the
 * results number by number: handles, resampling, the painter path, simplification, measuring,
 * rescaling and the JSON form of a sample. Inputs are built by samplesAt and line, after which a
 * test may set a weight, handle or length by hand before the call. Values that can pick up
 * rounding are compared with a small tolerance, the others exactly. The resampler test also sets
 * the pixel ratio on the shared Framer, because the default spacing is derived from it.
 */
#include "canvas/Framer.h"
#include "objects/geometry/FreehandHelper.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN is unequal even to itself, so results are tested with isnan or isfinite, not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Point> samplesAt(std::initializer_list<QPointF> at)
{
    std::vector<Point> out;
    for (const QPointF& p : at)
        out.push_back(Point::at(p.x(), p.y()));
    return out;
}

// A horizontal run of samples every `step` pixels.
std::vector<Point> line(int count, double step)
{
    std::vector<Point> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Point::at(i * step, 0));
    return out;
}

// Rejects infinities as well as NaN, so a division by a zero length is caught in either form.
bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

TEST(StrokePath, StraightStrokePutsItsHandlesAtAThirdAndTwoThirdsOfTheSegment)
{
    const std::vector<Point> s = straightStroke(0, 0, 100, 0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].pos(), QPointF(0, 0));
    EXPECT_EQ(s[0].a, QPointF(0, 0));
    // The factors are 0.33 and 0.66, not exact thirds: on 100 px the handles sit at 33 and 66, and
    // the tolerance would reject 33.333.
    EXPECT_NEAR(s[0].b.x(), 33, 1e-12);
    EXPECT_NEAR(s[0].b.y(), 0, 1e-12);
    EXPECT_NEAR(s[1].a.x(), 66, 1e-12);
    EXPECT_EQ(s[1].b, QPointF(100, 0));
    EXPECT_FALSE(s[0].keep);
    EXPECT_EQ(s[1].weight, 0);

    // A vertical stroke away from the origin: 10 + 0.33 × 100 = 43 and 10 + 0.66 × 100 = 76, while
    // x stays at 10.
    const std::vector<Point> up = straightStroke(10, 10, 10, 110);
    EXPECT_NEAR(up[0].b.y(), 43, 1e-12);
    EXPECT_NEAR(up[1].a.y(), 76, 1e-12);
    EXPECT_NEAR(up[1].a.x(), 10, 1e-12);
}

TEST(StrokePath, ControlPointsFollowTheChordAndTightenAtCorners)
{
    // Two samples: both inner handles at the midpoint, outer handles on the samples.
    const std::vector<Point> two = strokeControlPoints(samplesAt({{0, 0}, {10, 20}}));
    EXPECT_EQ(two[0].a, QPointF(0, 0));
    EXPECT_EQ(two[0].b, QPointF(5, 10));
    EXPECT_EQ(two[1].a, QPointF(5, 10));
    EXPECT_EQ(two[1].b, QPointF(10, 20));

    // A straight interior sample of weight 1: k = 0.3; the ends lean a fifth toward their neighbour's handle.
    std::vector<Point> three = samplesAt({{0, 0}, {10, 0}, {30, 0}});
    three[1].weight = 1;
    three = strokeControlPoints(three);
    // Each handle is scaled by the segment on its own side, 10 px before and 20 px after, giving 7
    // and 16. The end handles then come to 0.2 × 7 = 1.4 and 0.8 × 30 + 0.2 × 16 = 27.2.
    EXPECT_NEAR(three[1].a.x(), 10 - 0.3 * 10, 1e-12);
    EXPECT_NEAR(three[1].b.x(), 10 + 0.3 * 20, 1e-12);
    EXPECT_NEAR(three[0].b.x(), 0.2 * three[1].a.x(), 1e-12);
    EXPECT_NEAR(three[2].a.x(), 0.8 * 30 + 0.2 * three[1].b.x(), 1e-12);

    // A right-angle corner (cosine 0 > −0.1): k = 0.1, along the chord from (0, 10) to (10, 0).
    const std::vector<Point> corner = strokeControlPoints(samplesAt({{0, 10}, {0, 0}, {10, 0}}));
    // One component of the unit vector along the chord (10, −10). The handle is 0.1 × 10 = 1 px
    // long, so b lies about (0.707, −0.707) from the corner and a lies opposite.
    const double u = 1 / std::sqrt(2.0);
    EXPECT_NEAR(corner[1].b.x(), 0.1 * 10 * u, 1e-12);
    EXPECT_NEAR(corner[1].b.y(), -0.1 * 10 * u, 1e-12);
    EXPECT_NEAR(corner[1].a.x(), -0.1 * 10 * u, 1e-12);

    // Neighbours on one spot give no direction; the handles stay finite, on the sample.
    const std::vector<Point> back = strokeControlPoints(samplesAt({{0, 0}, {5, 5}, {0, 0}}));
    EXPECT_EQ(back[1].a, QPointF(5, 5));
    EXPECT_EQ(back[1].b, QPointF(5, 5));
    // Here a segment has no length, whereas above it was the chord between the neighbours that had
    // none.
    const std::vector<Point> repeat = strokeControlPoints(samplesAt({{0, 0}, {0, 0}, {9, 0}}));
    for (const Point& p : repeat)
        EXPECT_TRUE(finite(p.a) && finite(p.b));
}

TEST(StrokePath, ResamplerCasesFromThePairsDistance)
{
    // Must precede the table's last case: with a ratio of 2 the default spacing is 2 × 2 = 4,
    // which is why it expects the same 11 samples as the explicit 4.
    Framer::shared().setDpr(2);
    struct Case {
        const char* name;
        std::vector<Point> in;
        std::optional<double> spacing;
        size_t count;
    } cases[] = {
        {"same spot: the start, then the last once more", samplesAt({{3, 3}, {3, 3}}), 4, 2},
        {"closer than spacing / 1.2: both, and the last again", samplesAt({{0, 0}, {3, 0}}), 4, 3},
        {"NaN sample vanishes", samplesAt({{0, 0}, {kNaN, 1}, {3, 0}}), 4, 3},
        {"one sample left", samplesAt({{0, 0}, {1, kNaN}}), 4, 1},
        // 1.2 × 40 / 4 = 12 curve steps; the 2 nearest the ends fall within 4 px of the last one.
        {"straight 40 px at 4 px", samplesAt({{0, 0}, {40, 0}}), 4, 11},
        {"default spacing is 2 × dpr", samplesAt({{0, 0}, {40, 0}}), std::nullopt, 11},
    };
    for (const Case& c : cases) {
        const std::vector<Point> out = strokeFillControlPoints(c.in, c.spacing);
        EXPECT_EQ(out.size(), c.count) << c.name;
        for (const Point& p : out)
            EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y)) << c.name;
    }
    // Resampled samples are spaced at least the spacing apart and carry interpolated weights.
    std::vector<Point> pair = samplesAt({{0, 0}, {40, 0}});
    // The start keeps weight 0, so interpolated weights must rise strictly from 0 toward 1.
    pair[1].weight = 1;
    const std::vector<Point> out = strokeFillControlPoints(pair, 4);
    // Leaves out the last two entries, which are the same end sample twice: their spacing is 0 and
    // their weight is 1. Adding 2 to i, instead of subtracting from the unsigned size, cannot wrap
    // around on a short list.
    for (size_t i = 1; i + 2 < out.size(); ++i) {
        EXPECT_GE(out[i].x - out[i - 1].x, 4 - 1e-9);
        EXPECT_GT(out[i].weight, out[i - 1].weight);
        EXPECT_LT(out[i].weight, 1);
        EXPECT_EQ(out[i].a, Point::unset());
    }
    EXPECT_EQ(out[out.size() - 1], out[out.size() - 2]);
}

TEST(StrokePath, HandleUnsetRulesOfTheResamplerAndThePathDiffer)
{
    std::vector<Point> s = samplesAt({{0, 0}, {10, 0}});
    s[0].b = QPointF(-999, 5);
    // 10 px is far below 100 / 1.2, so the pair is not subdivided. The resampler counts (−999, 5)
    // as a set handle and keeps it, and fills only the truly unset one with its sample's position.
    const std::vector<Point> filled = strokeFillControlPoints(s, 100);
    EXPECT_EQ(filled[0].b, QPointF(-999, 5));
    EXPECT_EQ(filled[1].a, QPointF(10, 0));

    // The path treats (−999, 5) as unset: a straight segment whose control points are the ends.
    const QPainterPath path = strokePath(s);
    // One move plus one cubic, which QPainterPath stores as three elements: two control points and
    // the end.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(0, 0));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(10, 0));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(10, 0));
}

TEST(StrokePath, PathDropsNaNSamplesAndShiftsByTheOrigin)
{
    EXPECT_TRUE(strokePath(samplesAt({{1, 1}})).isEmpty());
    EXPECT_TRUE(strokePath(samplesAt({{1, 1}, {kNaN, 2}})).isEmpty());
    std::vector<Point> s = strokeControlPoints(samplesAt({{10, 20}, {30, 40}, {50, 20}}));
    // Inserted after the handles are computed, so the other samples keep theirs and only
    // strokePath has to skip this one.
    s.insert(s.begin() + 1, Point::at(kNaN, 0));
    const QPainterPath path = strokePath(s, Rect{10, 20, 5, 5});
    // Three usable samples make one move and two cubics. The origin (10, 20) is subtracted, so the
    // last sample (50, 20) ends at (40, 0).
    ASSERT_EQ(path.elementCount(), 1 + 2 * 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 0));
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(40, 0));
}

TEST(StrokePath, SimplifyKeepsEndsCornersAndSamplesOfLongRuns)
{
    EXPECT_TRUE(FreehandHelper::simplify({}, 1).empty());
    EXPECT_EQ(FreehandHelper::simplify(samplesAt({{1, 2}}), 1).size(), 1u);
    const std::vector<Point> two = FreehandHelper::simplify(samplesAt({{0, 0}, {5, 5}}), 1);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(two[0].keep && two[1].keep);

    // Threshold 4: a straight run of 200 px stays two samples; 1000 px splits (floor 500 / 50 = 10 > 4).
    EXPECT_EQ(FreehandHelper::simplify(line(201, 1), 1).size(), 2u);
    EXPECT_GT(FreehandHelper::simplify(line(1001, 1), 1).size(), 2u);

    // A corner is kept; the samples along its legs are not.
    std::vector<Point> corner = line(51, 1);
    // Starts at 1 because line(51, 1) already ends on the corner (50, 0).
    for (int i = 1; i <= 50; ++i)
        corner.push_back(Point::at(50, i));
    const std::vector<Point> kept = FreehandHelper::simplify(corner, 1);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].pos(), QPointF(50, 0));
}

TEST(StrokePath, MeasureRescaleAndStats)
{
    std::vector<Point> s = samplesAt({{0, 0}, {3, 4}, {3, 10}});
    // Measuring continues from the first sample's length: 2 + 5 + 6 = 13. Speed is simply the
    // distance from the previous sample.
    s[0].cumLen = 2;
    s = strokeMeasure(s);
    EXPECT_EQ(s[0].speed, 0);
    EXPECT_EQ(s[1].len, 5);
    EXPECT_EQ(s[2].speed, 6);
    EXPECT_EQ(s[2].cumLen, 13);

    // The factor 2 scales lengths and speeds but not the point count: 13 becomes 26, and the
    // median 5 of 0, 5, 6 becomes 10.
    const auto stats = strokeStats(s, 2);
    EXPECT_EQ(stats.at("length"), 26);
    EXPECT_EQ(stats.at("maxSpeed"), 12);
    EXPECT_NEAR(stats.at("avgSpeed"), 7.34, 1e-12); // round(3.666…) = 3.67, then × 2
    EXPECT_EQ(stats.at("medSpeed"), 10);
    EXPECT_EQ(stats.at("points"), 3);
    EXPECT_TRUE(strokeStats({}, 1).empty());
    Point one = Point::at(0, 0);
    one.speed = 1.234;
    one.cumLen = 7.005;
    const auto single = strokeStats({one}, 1);
    EXPECT_EQ(single.at("maxSpeed"), 1.23);
    EXPECT_EQ(single.at("medSpeed"), 1.23);
    EXPECT_EQ(single.at("points"), 1);

    // The arguments after the samples are origin, old size and new size: x = 10 + (20 − 10) / 10 ×
    // 30 = 40 and y = 10 + (30 − 10) / 20 × 10 = 20.
    const std::vector<Point> scaled = strokeRescale(samplesAt({{10, 10}, {20, 30}}), {10, 10}, {10, 20}, {30, 10});
    EXPECT_EQ(scaled[1].pos(), QPointF(40, 20));
    // An axis of no extent keeps its positions instead of turning them into NaN.
    const std::vector<Point> flat = strokeRescale(samplesAt({{10, 10}, {20, 10}}), {10, 10}, {10, 0}, {20, 50});
    EXPECT_EQ(flat[1].pos(), QPointF(30, 10));
}

TEST(StrokePath, PointJsonNeedsAllTenKeys)
{
    Point p = Point::at(1.5, -2);
    p.keep = true;
    p.a = QPointF(3, 4);
    p.cumLen = 9;
    const nlohmann::json j = p.toJson();
    EXPECT_EQ(j.size(), 10u);
    // b was never set, so it is written as the −999 pair that marks an unset handle.
    EXPECT_EQ(j["b"], nlohmann::json::array({-999, -999}));
    EXPECT_EQ(Point::fromJson(j), p);
    for (const char* key : {"x", "keep", "a", "cumLen"}) {
        nlohmann::json missing = j;
        missing.erase(key);
        EXPECT_FALSE(Point::fromJson(missing)) << key;
    }
    nlohmann::json bad = j;
    // The key is present but holds one number instead of a pair, which must also be refused.
    bad["a"] = {1};
    EXPECT_FALSE(Point::fromJson(bad));
}
