/*
 * Checks the outlines of pins, arrows and line ends point by point against worked coordinates. The
 * results depend on the pixel ratio and zoom held by the shared Framer, so a test sets them
 * through a View that must live for as long as the drawing calls. Paths are then read element by
 * element, where a move or a line counts as one element and a cubic curve as three.
 */
#include "canvas/Framer.h"
#include "objects/kinds/ArrHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The destructor goes back to a fixed ratio of 2 and zoom of 1, not to the values it found. Two
// Views must therefore not overlap, as the end of the inner one would undo the settings of the
// outer.
struct View {
    View(double dpr, double zoom)
    {
        Framer::shared().setDpr(dpr);
        Framer::shared().setZoom(zoom);
    }
    ~View()
    {
        Framer::shared().setDpr(2);
        Framer::shared().setZoom(1);
    }
};

// The element's type is dropped, so the control points of a curve come back like any other point.
QPointF at(const QPainterPath& path, int i)
{
    return path.elementAt(i);
}

void expectNear(const QPointF& a, const QPointF& b, double tolerance = 1e-9)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
}

} // namespace

TEST(ArrHelper, ParsesCommandsAtLettersAfterBlanks)
{
    using ArrHelper::ShapeCommand;
    const ArrHelper::Shape s = ArrHelper::parseShapePath("M25,50 C25,36.1928813 36.1928813,25 50,25");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (ShapeCommand{"M", {25, 50}}));
    EXPECT_EQ(s[1], (ShapeCommand{"C", {25, 36.1928813, 36.1928813, 25, 50, 25}}));
    // A command without numbers still holds a single 0, so the list of numbers is not empty for a
    // closing command.
    EXPECT_EQ(ArrHelper::parseShapePath("Z"), (ArrHelper::Shape{{"Z", {0}}}));
    // A lower-case "e" after a digit starts no command; a stray letter in a token reads as 0.
    const ArrHelper::Shape e = ArrHelper::parseShapePath("L2.84217094e-14,4 L1x,2");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].numbers[0], 2.84217094e-14);
    EXPECT_EQ(e[1].numbers, (std::vector<double>{0, 2}));

    // Asked for twice, the tables still hold each outline once.
    ArrHelper::loadShapes();
    ArrHelper::loadShapes();
    std::vector<size_t> counts;
    for (const auto& shape : ArrHelper::arrowShapes())
        counts.push_back(shape.size());
    for (const auto& shape : ArrHelper::pinShapes())
        counts.push_back(shape.size());
    // Commands per outline, the arrows first and then the pins. If a second load appended to the
    // tables, there would be more than six entries.
    EXPECT_EQ(counts, (std::vector<size_t>{20, 18, 23, 16, 7, 5}));
}

TEST(ArrHelper, PinAndArrowOutlinesAreAnchoredAtTheirEnds)
{
    const View view(2, 1);
    // Pin 0 pointing right: its tip (50, 87.5) goes 1.5 radii along the vector, the circle's far side back.
    const QPainterPath pin = ArrHelper::pinPath(ArrHelper::pinShapes()[0], 100, 200, 1, 0, 10);
    // With the centre at (100, 200) and a radius of 10, the tip is due at x = 100 + 15 and the far
    // side at x = 100 - 10. All elements are searched, so the test does not depend on where the
    // outline starts.
    bool tip = false, back = false;
    for (int i = 0; i < pin.elementCount(); ++i) {
        tip = tip || QLineF(at(pin, i), QPointF(115, 200)).length() < 1e-9;
        back = back || QLineF(at(pin, i), QPointF(90, 200)).length() < 1e-9;
    }
    EXPECT_TRUE(tip && back);

    // (100, 0) of the shape lands on the tip and (0, 0) on the start, whatever the scales.
    const ArrHelper::Shape probe = {{"M", {100, 0}}, {"L", {0, 0}}, {"L", {100, 10}}};
    // The start (10, 20) plus the vector (30, 40) puts the tip at (40, 60), 50 away. The third
    // point must lie 10 × 1 × 0.9 × 2 = 18 from the tip for head 1 and 45 for head 2.5, although
    // the length stays 50.
    for (double head : {0.3, 1.0, 2.5}) {
        const QPainterPath p = ArrHelper::arrowPath(3, probe, 10, 20, 30, 40, head, 0.7);
        expectNear(at(p, 0), QPointF(40, 60));
        expectNear(at(p, 1), QPointF(10, 20));
        // A tip-half point keeps its distance from the tip: 10 units × head × 0.9 × dpr 2.
        EXPECT_NEAR(QLineF(at(p, 2), QPointF(40, 60)).length(), 10 * head * 0.9 * 2, 1e-9);
    }

    // The head alone keeps the commands of the tip half, and closes.
    const ArrHelper::Shape& band = ArrHelper::arrowShapes()[3];
    const QPainterPath head = ArrHelper::arrowHeadPath(2, band, 0, 0, 100, 0, 0, 1);
    int kept = 0;
    for (const auto& c : band) {
        // The x values stand at the even positions. A command belongs to the tip half if all of
        // them are above 50; the opening move is counted in any case, as the path needs a start.
        bool tipHalf = true;
        for (size_t i = 0; i < c.numbers.size(); i += 2)
            tipHalf = tipHalf && c.numbers[i] > 50;
        kept += tipHalf || c.letter == "M" ? (c.letter == "C" ? 3 : 1) : 0;
    }
    EXPECT_EQ(head.elementCount(), kept + 1); // and the closing line back to the start
    EXPECT_EQ(at(head, head.elementCount() - 1), at(head, 0));
    // The limit is 100 - 35 = 65: no point of the head may lie 35 or more behind the tip at x =
    // 100.
    for (int i = 0; i < head.elementCount(); ++i)
        EXPECT_GT(at(head, i).x(), 100 - 25 * 0.7 * 2);
}

TEST(ArrHelper, CircleCenterOfThreePoints)
{
    expectNear(ArrHelper::circleCenter({0, 0}, {10, 10}, {20, 0}), QPointF(10, 0));
    expectNear(ArrHelper::circleCenter({1, 5}, {4, 2}, {7, 5}), QPointF(4, 5));
    // Three points on one line have no circle through them. The result is then not finite, which a
    // caller can test for.
    const QPointF none = ArrHelper::circleCenter({0, 0}, {1, 1}, {2, 2});
    EXPECT_FALSE(std::isfinite(none.x()));
}

TEST(ArrHelper, ArrowBarbsFollowWidthRatioAndLength)
{
    // Width 4 at ratio 2 gives 0.7 × 4 + 0.4 + 14 = 17.2, and at ratio 1 it gives 17.0. The line
    // of length 19 is too short for that: its barbs take a quarter of the length, 4.75, and the
    // half angle falls from 50 to 45.
    struct Case {
        double dpr, width, length;
        double barb, halfAngle;
    } cases[] = {
        {2, 4, 100, 17.2, 50},
        {1, 4, 100, 0.7 * 4 + 0.2 + 14, 50},
        {2, 4, 19, 19 * 0.25, 45},
        {2, 9, 400, 0.7 * 9 + 0.4 + 21, 50},
    };
    for (const Case& c : cases) {
        const View view(c.dpr, 1);
        QPainterPath p;
        ArrHelper::drawLineEnd(p, "end", "arrow", 0, 0, c.length, 0, c.width, 0);
        ASSERT_EQ(p.elementCount(), 3);
        const QPointF tip = at(p, 1);
        EXPECT_EQ(tip, QPointF(c.length, 0));
        const QLineF barb(tip, at(p, 0));
        EXPECT_NEAR(barb.length(), c.barb, 1e-9) << c.dpr << " " << c.width << " " << c.length;
        // The barb runs back from the tip, so dx is negated to measure its angle against the line.
        EXPECT_NEAR(std::abs(std::atan2(barb.dy(), -barb.dx())) * 180 / M_PI, c.halfAngle, 1e-4);
        EXPECT_NEAR(at(p, 2).y(), -at(p, 0).y(), 1e-5); // π is taken as 3.1415926
    }
    // A start arrow points backwards; bullets are circles; "none" adds nothing.
    const View view(2, 1);
    QPainterPath start;
    ArrHelper::drawLineEnd(start, "start", "arrow", 0, 0, 100, 0, 4, 0);
    // The tip is at x = 0 and the barbs lie to its right, over the line.
    EXPECT_GT(at(start, 0).x(), 0);
    QPainterPath bullet;
    ArrHelper::drawLineEnd(bullet, "end", "bullet", 0, 0, 100, 0, 4, 0);
    EXPECT_NEAR(bullet.boundingRect().width(), 6, 1e-6);
    QPainterPath none;
    ArrHelper::drawLineEnd(none, "end", "none", 0, 0, 100, 0, 4, 0);
    EXPECT_TRUE(none.isEmpty());
}

TEST(ArrHelper, LineArrowShaftOffsetsRoundingAndCurves)
{
    // The offset plus half the width comes to whole device pixels: 0.5 + 1.5 = 2 for width 3 and
    // 0.75 + 1.25 = 2 for width 2.5. At ratio 2, width 3 needs no offset, since 1.5 is already 3
    // device pixels.
    struct Case {
        double dpr, zoom, width, dx;
        double offset, headX;
    } cases[] = {
        {1, 1, 3, 100, 0.5, 100},
        {1, 1, 2.5, 100, 0.75, 100},
        {1, 1, 2, 100, 0, 100},
        {2, 1, 3, 100, 0, 100},
        {2, 0.5, 2, 7, 0, 8}, // below zoom 1 the heads use the even-rounded vector
    };
    for (const Case& c : cases) {
        const View view(c.dpr, c.zoom);
        auto layer = layers::ShapeLayer::create();
        ArrHelper::drawLineArrow(*layer, Qt::red, 1, 10, 20, c.dx, 0, c.width, 0, 0, 0);
        const QPainterPath p = layer->path();
        // A square cap reaches half a width beyond the end of the line. The shaft is pulled in by
        // that much at both ends, so that the painted ends fall where the line was asked for.
        EXPECT_NEAR(at(p, 0).x(), 10 + c.offset + c.width / 2, 1e-9) << c.width;
        EXPECT_NEAR(at(p, 0).y(), 20 + c.offset, 1e-9) << c.width;
        EXPECT_NEAR(at(p, 1).x(), 10 + c.dx + c.offset - c.width / 2, 1e-9) << c.width;
        // Elements 0 and 1 are the shaft and 2 to 4 the head, so 3 is the tip. In the last row it
        // uses the rounded 8 while the shaft ends by the exact 7.
        EXPECT_NEAR(at(p, 3).x(), 10 + c.offset + c.headX, 1e-9) << c.width;
        EXPECT_EQ(p.elementCount(), 5); // shaft and one head
        EXPECT_EQ(layer->lineCap(), Qt::SquareCap);
        EXPECT_EQ(layer->lineWidth(), c.width);
        EXPECT_FALSE(layer->fillColor().isValid());
    }
    const View view(2, 1);
    auto two = layers::ShapeLayer::create();
    ArrHelper::drawLineArrow(*two, Qt::red, 2, 0, 0, 100, 0, 4, 0, 0, 0);
    EXPECT_EQ(two->path().elementCount(), 2 + 3 + 3);

    // Curve 0.005 is straight; 3.5 counts as 3.5 − 2π: the arc bulges the other way and runs with increasing angle.
    auto straight = layers::ShapeLayer::create();
    ArrHelper::drawLineArrow(*straight, Qt::red, 1, 0, 0, 100, 0, 4, 50, 30, 0.005);
    EXPECT_EQ(straight->path().elementCount(), 5);
    auto bent = layers::ShapeLayer::create();
    ArrHelper::drawLineArrow(*bent, Qt::red, 1, 0, 0, 100, 0, 4, 50, -30, 3.5);
    const QRectF box = bent->path().boundingRect();
    EXPECT_NEAR(box.top(), -30, 1.5);
    EXPECT_GT(bent->path().elementCount(), 5);
    // The arc starts half a width along the circle from the start point.
    const QPointF first = at(bent->path(), 0);
    // Half of width 4 is 2. That is measured along the arc and the straight distance is slightly
    // shorter, hence the wider tolerance.
    EXPECT_NEAR(QLineF(first, QPointF(0, 0)).length(), 2, 0.01);
    EXPECT_LT(first.y(), 0);
}

TEST(ArrHelper, JoinedOutlinesFillTheirOverlapWhicheverWayTheyTurn)
{
    QPainterPath outer;
    outer.addRect(0, 0, 100, 100);
    QPainterPath inner;
    inner.addRect(25, 25, 50, 50);
    // The inner square is tried in both directions, as one of them cancels the outer square's
    // winding unless joinFilled deals with it.
    for (const QPainterPath& extra : {inner, inner.toReversed()}) {
        const QPainterPath joined = ArrHelper::joinFilled(outer, extra);
        EXPECT_TRUE(joined.contains(QPointF(50, 50)));
        EXPECT_TRUE(joined.contains(QPointF(10, 10)));
        EXPECT_EQ(joined.fillRule(), Qt::WindingFill);
    }
    QPainterPath plain;
    plain.addPath(outer);
    plain.addPath(inner.toReversed());
    plain.setFillRule(Qt::WindingFill);
    // Under the winding rule the centre counts +1 from one square and -1 from the reversed one,
    // which makes 0 and leaves it unfilled.
    EXPECT_FALSE(plain.contains(QPointF(50, 50))) << "adding alone leaves a hole";
}
