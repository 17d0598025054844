#include "BackdropFixture.h"

#include "output/HiddenSetting.h"

TEST_F(BackdropFixture, CanvasPaddingsMakeRoomForObjectsOutsideTheImage)
{
    load(solid(1000, 1000), 2);
    Backdrop& b = bd();
    b.updateCanvasPadding();
    EXPECT_EQ(b.canvasRect(), (Rect{0, 0, 1000, 1000})) << "nothing outside, automatic inset";

    addBox(QRectF(-30, 100, 60, 50), Qt::red);
    b.updateCanvasPadding();
    EXPECT_EQ(b.padCL, 70) << "the overhang plus 20 points";
    EXPECT_EQ(b.padCR, 40);
    EXPECT_EQ(b.padCT, 40);
    EXPECT_EQ(b.padCB, 40);

    addBox(QRectF(6000, 0, 10, 10), Qt::red);
    b.updateCanvasPadding();
    EXPECT_EQ(b.padCR, 1920 * 2) << "capped";

    setHiddenSetting(QStringLiteral("expandableCanvas"), false);
    b.updateCanvasPadding();
    EXPECT_EQ(b.canvasRect(), (Rect{0, 0, 1000, 1000}));
}

TEST_F(BackdropFixture, AFixedRatioGrowsTheShorterSide)
{
    load(solid(1000, 1000), 2);
    Backdrop& b = bd();
    b.c.minWidth = 0;
    b.updateBackdropPadding(1.777777778, 0);
    EXPECT_EQ(b.padBT, 40) << "a ratio always gets a margin";
    EXPECT_EQ(b.padBB, 40);
    EXPECT_EQ(b.padBL, 460);
    EXPECT_EQ(b.padBR, 460);

    b.updateBackdropPadding(0, 50);
    EXPECT_EQ(b.backdropRect(), (Rect{-50, -50, 1100, 1100})) << "free: the padding on all sides";

    load(solid(600, 400), 1);
    b.c.minWidth = 1200;
    b.updateBackdropPadding(1.5, 10);
    EXPECT_EQ(b.padBL, 300) << "the minimum width first";
    EXPECT_EQ(b.padBT, 200);
}

TEST_F(BackdropFixture, MegapixelsRoundToOneDecimal)
{
    EXPECT_EQ(Backdrop::megapixels(15049999), 15.0);
    EXPECT_EQ(Backdrop::megapixels(15050000), 15.1);
    EXPECT_EQ(Backdrop::megapixels(9950000), 10.0);
    load(solid(100, 100), 1);
    bd().padCR = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(bd().canvasPixels(), std::numeric_limits<qint64>::max()) << "no NaN reaches the integer";
}

TEST_F(BackdropFixture, InnerRadiusFollowsTheOuterCorner)
{
    load(solid(1000, 800), 1);
    Backdrop& b = bd();
    b.reset();
    EXPECT_EQ(b.innerRadiusPx(), b.outerRadiusPx());
    EXPECT_EQ(b.innerRadiusPx(), 0);
    b.c.innerRadius = 10;
    b.c.outerRadius = 5000;
    b.updateBackdropPadding(0, 20);
    EXPECT_EQ(b.outerRadiusPx(), 420) << "half the shorter side of the backdrop";
    const struct {
        double inner, outer, padding, expected;
    } cases[] = {
        {10, 0, 20, 10},                           // no outer corner: the inner radius
        {2, 30, 20, 10},                           // concentric: the outer radius less the margin
        {20, 30, 20, 30 - std::pow(20.0, 0.9)},    // never more than the outer corner leaves
        {10, 30, 40, 10},                          // a margin wider than the corner: at most half of it
        {40, 30, 40, 15},
        {600, 0, 20, 400},                         // half the canvas at most
    };
    for (const auto& c : cases) {
        b.c.innerRadius = c.inner;
        b.c.outerRadius = c.outer;
        b.updateBackdropPadding(0, c.padding);
        EXPECT_NEAR(b.innerRadiusPx(), c.expected, 1e-9) << c.inner << " " << c.outer << " " << c.padding;
    }
}

TEST_F(BackdropFixture, TheAnnotationsAreClippedToTheCanvasWithItsInnerCorners)
{
    enableWith(solid(1000, 800), 1, [](Backdrop::Config& c) {
        c.innerRadius = 10;
        c.outerRadius = 30;
    });
    addBox(QRectF(-30, 100, 60, 50), Qt::red);
    Backdrop& b = bd();
    b.updateCanvasPadding();
    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.updateCurtain();
    const Rect canvas = b.canvasRect();
    const QRectF frame(canvas.x1, canvas.y1, canvas.width, canvas.height);
    ASSERT_GT(b.padCL, 0) << "the overhanging box widens the canvas";
    ASSERT_GT(b.innerRadiusPx(), 0);
    ASSERT_TRUE(objects.layer->mask());
    EXPECT_EQ(objects.layer->mask()->frame(), frame);
    EXPECT_EQ(objects.layer->mask()->cornerRadius(), b.innerRadiusPx());
    EXPECT_EQ(objects.lcanvas->frame(), frame);
    EXPECT_TRUE(objects.lcanvasBorder->isHidden()) << "the backdrop frames the canvas itself";

    b.reset();
    objects.updateCurtain();
    EXPECT_EQ(objects.layer->mask()->cornerRadius(), 0);
    // Off: a hairline of one device pixel just outside the canvas, covering none of its pixels.
    const Framer& f = Framer::shared();
    const double px = 1 / f.dpr();
    const QRectF shown = f.imageToView(b.canvasRect());
    const QRectF onScreen(shown.x() / f.dpr(), shown.y() / f.dpr(), shown.width() / f.dpr(), shown.height() / f.dpr());
    EXPECT_FALSE(objects.lcanvasBorder->isHidden());
    EXPECT_DOUBLE_EQ(objects.lcanvasBorder->borderWidth(), px);
    EXPECT_EQ(objects.lcanvasBorder->frame(), onScreen.adjusted(-px, -px, px, px));
    EXPECT_EQ(objects.lcanvas->borderWidth(), 0);
}
