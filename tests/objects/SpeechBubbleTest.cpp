#include "KindsFixture.h"

#include "objects/kinds/ElFit.h"
#include "objects/kinds/OTHelper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kinds_test;

TEST(SpeechBubble, DraggedTipChoosesTheEdgeAndItsPlace)
{
    const Rect box{100, 100, 200, 50}; // top 150, right 300
    struct Case {
        QPointF at;
        const char* side;
        double dist, perc;
    } cases[] = {
        {{330, 250}, "t", 100, 1.15},       // above and a little to the right: still the top
        {{600, 250}, "r", 300, 3.0},        // far to the right: the right edge
        {{150, 60}, "b", 40, 0.25},
        {{60, 125}, "l", 40, 0.5},
        {{200, 150 + 5000}, "t", 2000, 0.5}, // never farther than 2000
    };
    for (const Case& c : cases) {
        const ElFit::Pointer p = ElFit::fitPointer(box, c.at);
        EXPECT_EQ(p.side, c.side) << c.at.x() << "," << c.at.y();
        EXPECT_DOUBLE_EQ(p.dist, c.dist) << c.side;
        EXPECT_DOUBLE_EQ(p.perc, c.perc) << c.side;
    }
    // The place along the edge is bounded by how far a tip may reach.
    EXPECT_DOUBLE_EQ(ElFit::fitPointer(box, QPointF(100000, 100000)).perc, 1 + 2000.0 / 200);
    const ElFit::Pointer gone = ElFit::fitPointer(box, QPointF(200, 125));
    EXPECT_EQ(gone.side, "t");
    EXPECT_EQ(gone.dist, 0);
    EXPECT_EQ(gone.perc, 0.5);
}

TEST(SpeechBubble, TailOutlineForItsSidesAndSizes)
{
    Kinds k; // a ratio of 2
    const Rect box{100, 100, 300, 100};
    const double fs = 20;
    // No pointer: the outline lies on the edge and encloses nothing.
    const QPainterPath none = OTHelper::pointerPath("t", box, 0.5, 0, fs);
    EXPECT_NEAR(none.boundingRect().height(), 0, 1e-9);
    EXPECT_NEAR(none.boundingRect().top(), 200, 1e-9);
    // Narrow boxes have none at all.
    EXPECT_TRUE(OTHelper::pointerPath("b", Rect{0, 0, 14, 40}, 0.5, 30, fs).isEmpty());

    // A short pointer over the middle of the top is lengthened to half the short width and gets
    // a base of 1.8 times it, centred under its tip.
    const double bw = 12 * 2 * (0.6 * std::sqrt(20.0 / 14) + 0.4 * 20.0 / 14);
    const QRectF shortTail = OTHelper::pointerPath("t", box, 0.5, 5, fs).boundingRect();
    const double r = 0.33 * 2 * std::sqrt(fs);
    EXPECT_GT(shortTail.bottom(), 200 + bw / 2) << "tip lengthened to bw / 2";
    EXPECT_LT(shortTail.bottom(), 200 + bw / 2 + r);
    EXPECT_NEAR(shortTail.center().x(), 250, 1.0);
    EXPECT_NEAR(shortTail.width(), 1.8 * bw, 1.0);

    // Each side reaches out from its own edge to the tip.
    struct Case {
        const char* side;
        double perc;
        QPointF tip;
        QPointF outward; // a step off the edge
    } cases[] = {
        {"t", 0.3, {190, 260}, {0, 2}},
        {"b", 0.7, {310, 40}, {0, -2}},
        {"r", 0.5, {460, 150}, {2, 0}},
        {"l", 0.5, {40, 150}, {-2, 0}},
    };
    for (const Case& c : cases) {
        const QPainterPath tail = OTHelper::pointerPath(c.side, box, c.perc, 60, fs);
        const QRectF b = tail.boundingRect();
        EXPECT_TRUE(b.adjusted(-1, -1, 1, 1).contains(c.tip)) << c.side;
        // Its base sits on the edge, and it reaches a little into the box (no seam).
        const bool horizontal = c.outward.x() == 0;
        const QPointF onEdge(horizontal ? b.center().x() : (c.outward.x() > 0 ? 400 : 100),
                             horizontal ? (c.outward.y() > 0 ? 200 : 100) : b.center().y());
        EXPECT_TRUE(tail.contains(onEdge + c.outward)) << c.side;
        EXPECT_TRUE(b.contains(onEdge - c.outward)) << c.side;
    }
    // A short side pointer of a low box always leaves from its vertical middle.
    const QRectF side = OTHelper::pointerPath("r", Rect{100, 100, 300, 60}, 0.6, 5, fs).boundingRect();
    EXPECT_NEAR(side.center().y(), 130, 1.0);
}
