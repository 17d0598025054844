#include "canvas/Framer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FreshFramer {
    FreshFramer()
        : f((Framer::resetShared(), Framer::shared()))
    {
    }
    ~FreshFramer()
    {
        Framer::setBackdropPaneWidthSource(nullptr);
        Framer::setPaddingsSource(nullptr);
        Framer::resetShared();
    }
    Framer& f;
};

} // namespace

TEST(Framer, ZoomStepsWalkTheLadderBothWays)
{
    FreshFramer ff;
    Framer& f = ff.f;
    f.setZoom(0.03125);
    const std::vector<double> ladder = {0.0625, 0.125, 0.25, 0.5, 1, 2, 4, 6, 8, 12, 16, 22, 32, 46, 64, 64};
    const QPointF anchor(300, 200);
    for (double expected : ladder) {
        const QPointF before = f.viewToImage(anchor);
        f.zoomStep(true, anchor);
        EXPECT_DOUBLE_EQ(f.zoom(), expected);
        // The image point under the anchor stays under it (to the rounding of the origin).
        const QPointF after = f.imageToView(before);
        EXPECT_NEAR(after.x(), anchor.x(), 0.5);
        EXPECT_NEAR(after.y(), anchor.y(), 0.5);
    }
    std::vector<double> down;
    for (int i = 0; i < 16; ++i) {
        f.zoomStep(false, anchor);
        down.push_back(f.zoom());
    }
    EXPECT_EQ(down, (std::vector<double>{46, 32, 22, 16, 12, 8, 6, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.03125}));

    f.setZoom(0.7);
    f.zoomStep(true, anchor);
    EXPECT_DOUBLE_EQ(f.zoom(), 1);
    f.setZoom(0.7);
    f.zoomStep(false, anchor);
    EXPECT_DOUBLE_EQ(f.zoom(), 0.25);
}

TEST(Framer, FineZoomRoundsByTiers)
{
    struct Case {
        double from;
        bool in;
        double to;
    } cases[] = {{1, true, 1.25}, {0.5, false, 0.4}, {0.19, false, 0.19 / 1.189207115002721}, {8, true, 10}, {3, true, 3.5}};
    for (const auto& c : cases) {
        FreshFramer ff;
        ff.f.setZoom(c.from);
        ff.f.zoomSmooth(c.in, QPointF(0, 0));
        EXPECT_NEAR(ff.f.zoom(), c.to, 1e-9) << c.from;
    }
}

TEST(Framer, FitChoosesTheZoom)
{
    struct Case {
        double areaW, areaH, dpr, rectW, rectH;
        bool exact;
        double zoom;
    } cases[] = {
        {600, 400, 2, 1200, 800, false, 0.5},   // plain ratio exactly 0.5: no margin
        {600, 400, 2, 600, 400, false, 1},      // exactly 1: no margin, the ladder keeps 1
        {190, 10000, 1, 200, 100, false, 0.5},  // 0.85 joins the ladder below it
        {190, 10000, 1, 200, 100, true, 0.85},  // unless exact
        {160, 10000, 1, 200, 100, false, 0.7},  // below 0.8 the ladder is not used
        {7020, 7020, 1, 100, 100, false, 46},   // the ladder stops below 64
        {7020, 7020, 1, 100, 100, true, 70},
    };
    for (const auto& c : cases) {
        FreshFramer ff;
        Framer& f = ff.f;
        f.area = Rect{0, 0, c.areaW, c.areaH};
        f.setDpr(c.dpr);
        f.source = Rect{0, 0, c.rectW, c.rectH};
        f.fit(f.source, c.exact);
        EXPECT_NEAR(f.zoom(), c.zoom, 1e-9) << c.areaW << "x" << c.areaH << " " << c.rectW;
        // Centred in the area.
        EXPECT_NEAR(f.bpx, c.areaW / 2 - c.rectW / 2 * f.zoom(), 1e-9);
    }
    FreshFramer ff;
    const double before = ff.f.zoom();
    ff.f.fit(Rect{0, 0, 0, 100}, false); // an empty rectangle leaves the view-port alone
    EXPECT_EQ(ff.f.zoom(), before);
    // So do a canvas of no size and a zero scale: no zoom of zero or infinity comes out.
    for (const Rect& area : {Rect{0, 0, 0, 0}, Rect{0, 0, 800, 0}}) {
        ff.f.area = area;
        ff.f.fit(Rect{0, 0, 200, 100}, false);
        EXPECT_EQ(ff.f.zoom(), before) << area.width;
    }
    ff.f.area = Rect{0, 0, 600, 400};
    ff.f.setDpr(0);
    ff.f.fit(Rect{0, 0, 200, 100}, false);
    EXPECT_TRUE(std::isfinite(ff.f.zoom()) && ff.f.zoom() > 0) << ff.f.zoom();
}

TEST(Framer, DestinationRectangleAndConversions)
{
    FreshFramer ff;
    Framer& f = ff.f;
    f.setDpr(2);
    f.setZoom(0.5);
    f.source = Rect{0, 0, 333, 200};
    f.placeOrigin(101, 40);
    EXPECT_DOUBLE_EQ(f.destFull.x1, 50.5);
    EXPECT_DOUBLE_EQ(f.destFull.width, 83.5);
    EXPECT_DOUBLE_EQ(f.destFull.height, 50);

    f.setZoom(3.7);
    f.placeOrigin(-12.5, 7.25);
    EXPECT_EQ(f.bx(), -13); // halves away from zero
    EXPECT_EQ(f.by(), 7);
    const QPointF i(123.25, -7.5);
    const QPointF back = f.viewToImage(f.imageToView(i));
    EXPECT_NEAR(back.x(), i.x(), 1e-9);
    EXPECT_NEAR(back.y(), i.y(), 1e-9);
    const QRectF r = f.imageToView(Rect{10, 10, -4, -2}); // negative extents come out normalised
    EXPECT_NEAR(r.width(), 4 * 3.7, 1e-9);
    EXPECT_NEAR(r.x(), 6 * 3.7 - 13, 1e-9);

    // Widget points run down from the top; view device pixels run up from the bottom.
    f.area = Rect{0, 0, 1600, 800};
    EXPECT_EQ(f.widgetToView(QPointF(10, 0)), QPointF(20, 800));
    EXPECT_EQ(f.viewToWidget(QPointF(20, 800)), QPointF(10, 0));
}

TEST(Framer, EffectiveAreaLeavesRoomForTheBackdropPane)
{
    FreshFramer ff;
    ff.f.area = Rect{0, 0, 2000, 1000};
    ff.f.setDpr(2);
    EXPECT_EQ(ff.f.getEffectiveArea().width, 2000);
    Framer::setBackdropPaneWidthSource([] { return std::optional<double>(300); });
    EXPECT_EQ(ff.f.getEffectiveArea().width, 2000 - 640);
    EXPECT_EQ(ff.f.getEffectiveArea().height, 1000);
}

TEST(Framer, ConstrainPullsTheImageBack)
{
    FreshFramer ff;
    Framer& f = ff.f;
    f.area = Rect{0, 0, 600, 400};
    f.setDpr(1);
    // A wide image at zoom 4: gaps up to 20 × 4 device pixels are allowed at its edges.
    f.source = Rect{0, 0, 1000, 50};
    f.setZoom(4);
    f.placeOrigin(70, 100);
    f.constrain(true);
    EXPECT_EQ(f.bx(), 70);
    f.placeOrigin(100, 100);
    f.constrain(true);
    EXPECT_EQ(f.bx(), 80);
    // A narrow image hanging out on the left moves so its left edge is at 0, not centred.
    f.source = Rect{0, 0, 100, 100};
    f.setZoom(1);
    f.placeOrigin(-30, 10);
    f.constrain(false);
    EXPECT_EQ(f.bx(), 0);
    EXPECT_EQ(f.by(), 10);
}

TEST(Framer, RefitLocksTheLowerZoomLimit)
{
    FreshFramer ff;
    Framer& f = ff.f;
    f.area = Rect{0, 0, 600, 400};
    f.setDpr(2);
    f.source = Rect{0, 0, 1200, 800};
    refitFrameToBackdrop(false);
    EXPECT_EQ(f.zoom(), 0.5);
    EXPECT_EQ(f.minzoom, 0.5);
    const QPointF anchor(100, 100);
    const QPointF before = f.viewToImage(anchor);
    f.zoomStep(false, anchor);
    EXPECT_EQ(f.zoom(), 0.5);
    EXPECT_NEAR(f.imageToView(before).x(), 100, 0.5);

    f.minzoom = 0.5;
    f.lowerMinZoom(Rect{0, 0, 6000, 4000}); // 600 / 6000 = 0.1 → 0.0625
    EXPECT_EQ(f.minzoom, 0.0625);
}
