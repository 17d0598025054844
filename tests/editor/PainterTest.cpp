/*
 * Checks how the shared Painter turns the screenshot and the view-port into a tree of layers, and
 * how ShotView follows the palette, filters dropped files and numbers mouse buttons. Drawing tests
 * build a Canvas, set the shared Framer's area, zoom and origin, and only then repaint, because
 * the layers take their geometry from it. Some read the layers' properties; others render the tree
 * and look at single pixels. View coordinates start at the bottom left and image rows at the top,
 * so those tests flip y before they read.
 */
#include "CanvasFixture.h"

#include "editor/ShotView.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Transaction.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace canvas_test;

TEST(Painter, StacksTheCanvasLayersInOrder)
{
    Canvas c;
    Painter& p = Painter::shared();
    const auto& subs = p.parent->sublayers();
    ObjectHandlers& o = ObjectHandlers::shared();
    // Listed from the back to the front. The border belongs to ObjectHandlers although it sits
    // among the painter's own layers, so both singletons have to be set up.
    const std::vector<layers::Layer::Ptr> expected = {p.lcheckers,       p.lbackdrop, o.lcanvasBorder, p.lobjects,
                                                      p.lobjectsControl, p.lcrop,     p.lzmarquee,     p.lruler};
    ASSERT_EQ(subs.size(), expected.size());
    for (size_t i = 0; i < subs.size(); ++i)
        EXPECT_EQ(subs[i], expected[i]) << i;
    EXPECT_EQ(p.lscr->superlayer(), o.lcanvas.get());
    EXPECT_EQ(o.lcanvas->superlayer(), o.layer.get());
    EXPECT_EQ(o.lcurtain->superlayer(), o.layer.get());
    // The lower z position keeps the canvas with the screenshot behind the curtain.
    EXPECT_EQ(o.lcanvas->zPosition(), -200);
    EXPECT_EQ(o.lcurtain->zPosition(), -10);
}

TEST(Painter, ScreenshotIsFilteredSmoothlyOnlyBelowActualSize)
{
    Canvas c;
    // Actual size belongs to the unfiltered side: smoothing stops at zoom 1 itself, not just above
    // it.
    struct Case {
        double zoom;
        layers::SamplingFilter filter;
    } cases[] = {{0.5, layers::SamplingFilter::Linear}, {1, layers::SamplingFilter::Nearest},
                 {4, layers::SamplingFilter::Nearest}};
    for (const Case& k : cases) {
        Framer::shared().setZoom(k.zoom);
        Painter::shared().repaint(false);
        EXPECT_EQ(Painter::shared().lscr->magnificationFilter(), k.filter) << k.zoom;
    }
}

TEST(Painter, AnimatesOnlyAnimatedRequestsAndNeverWhileTextIsEdited)
{
    Canvas c;
    Painter& p = Painter::shared();
    layers::Layer& objects = *p.lobjects;
    // Clears old animations and doubles the zoom, so that each round has a change that could be
    // animated. A request of 2 asks for animation and 1 for none; honouring it puts the field back
    // to 0.
    auto zoomAndHonour = [&](std::initializer_list<int> requests) {
        objects.removeAllAnimations();
        Framer::shared().setZoom(Framer::shared().zoom() * 2);
        for (int r : requests)
            p.repaintRequested = r;
        p.honourRequest();
        EXPECT_EQ(p.repaintRequested, 0);
        return objects.hasAnimations();
    };
    EXPECT_TRUE(zoomAndHonour({2}));
    // A later request in the same event overwrites an earlier one.
    EXPECT_FALSE(zoomAndHonour({2, 1}));
    // Set directly in place of a text edit. It has to win even over an animated request.
    p.animationForbidden = true;
    EXPECT_FALSE(zoomAndHonour({2}));
}

TEST(Painter, CheckerboardCoversTwiceTheCanvasAndFollowsTheAppearance)
{
    Canvas c;
    Framer& f = Framer::shared();
    f.area = Rect{0, 0, 1600, 1200};
    Painter::shared().updateCheckersFrame();
    EXPECT_EQ(Painter::shared().lcheckers->frame(), QRectF(0, 0, 1600, 1200));

    const QImage light = Painter::checkerPattern(false);
    const QImage dark = Painter::checkerPattern(true);
    // Also checks that each sampled pixel is opaque and a pure grey, so one channel is enough to
    // compare.
    auto grey = [](const QImage& img, int x, int y) {
        const QRgb p = img.pixel(x, y);
        EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qAlpha(p) == 255);
        return qRed(p);
    };
    // Squares that touch at a corner share a tone: (2, 2) and (10, 10) are both 242, while (12, 2)
    // and (2, 10) are 255.
    EXPECT_EQ(grey(light, 12, 2), 255);
    EXPECT_EQ(grey(light, 2, 2), 242);
    EXPECT_EQ(grey(light, 10, 10), 242);
    EXPECT_EQ(grey(light, 2, 10), 255);
    EXPECT_EQ(grey(dark, 12, 2), 42);
    EXPECT_EQ(grey(dark, 2, 2), 51);
}

TEST(Painter, DrawsTheImageWhereTheViewPortPutsIt)
{
    // A red image of 100 × 50 at zoom 2, ratio 1, origin (30, 40): it covers (30..230, 40..140)
    // in view pixels, counted from the bottom left.
    QImage img = solidImage(100, 50, Qt::red);
    Canvas c(img, 1);
    Framer& f = Framer::shared();
    f.area = Rect{0, 0, 300, 200};
    f.setZoom(2);
    f.placeOrigin(30, 40);
    Painter::shared().repaint(false);
    const QImage out = layers::LayerPainter::renderImage(*Painter::shared().parent, QSize(300, 200), 1.0, true);
    // The picture is 200 rows high, so view row 41 is read from row 199 - 41 = 158.
    auto colorAtView = [&](int x, int y) { return out.pixelColor(x, 199 - y); };
    // The first two points lie just inside opposite corners of the image. The other two lie 5
    // pixels outside its left and top edges, so a wrong origin or scale shows up in at least one
    // of them.
    EXPECT_EQ(colorAtView(31, 41), QColor(Qt::red));
    EXPECT_EQ(colorAtView(228, 138), QColor(Qt::red));
    EXPECT_NE(colorAtView(25, 41), QColor(Qt::red));
    EXPECT_NE(colorAtView(31, 145), QColor(Qt::red));
}

TEST(Painter, DrawsTheRightPixelsOfAnImageSeenClosely)
{
    // Four quadrants; at zoom 8 only part of the image lies on the canvas.
    QImage img = solidImage(100, 60, Qt::red);
    {
        QPainter q(&img);
        q.fillRect(50, 0, 50, 30, Qt::green);   // top right (Qt rows from the top)
        q.fillRect(0, 30, 50, 30, Qt::blue);    // bottom left
        q.fillRect(50, 30, 50, 30, Qt::yellow); // bottom right
    }
    Canvas c(img, 1);
    Framer& f = Framer::shared();
    f.area = Rect{0, 0, 300, 200};
    // The image becomes 800 × 480 view pixels with its origin at (-250, -140), so it reaches past
    // the canvas on all four sides.
    f.setZoom(8);
    // Image point (50, 30), the meeting of the quadrants, at view (150, 100).
    f.placeOrigin(150 - 50 * 8, 100 - 30 * 8);
    Painter::shared().repaint(false);
    const QImage out = layers::LayerPainter::renderImage(*Painter::shared().parent, QSize(300, 200), 1.0, true);
    auto colorAtView = [&](int x, int y) { return out.pixelColor(x, 199 - y); };
    // Image space has y upwards: the quadrant above the middle is the top of the image.
    EXPECT_EQ(colorAtView(140, 110), QColor(Qt::red));
    EXPECT_EQ(colorAtView(160, 110), QColor(Qt::green));
    EXPECT_EQ(colorAtView(140, 90), QColor(Qt::blue));
    EXPECT_EQ(colorAtView(160, 90), QColor(Qt::yellow));
    // One image pixel is 8 view pixels wide here. These two points are within 2 of the meeting
    // point, so even a shift by a single image pixel would give another colour.
    EXPECT_EQ(colorAtView(151, 101), QColor(Qt::green));
    EXPECT_EQ(colorAtView(148, 98), QColor(Qt::blue));
}

TEST(ShotView, FollowsTheLightAndDarkAppearance)
{
    Canvas c;
    const QPalette original = QApplication::palette();
    QWidget window;
    // The window owns the view and deletes it. The view is needed only for its reaction to the
    // palette, so the pointer goes unused.
    auto* view = new ShotView(&window);
    (void)view;
    auto tileOf = [] { return Painter::shared().lcheckers->backgroundBrush()->textureImage(); };

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // Lets palette change events that are still queued arrive before the tile is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(tileOf(), Painter::checkerPattern(true));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(30, 30, 30));

    // Doubles as the light case and as clean-up, since the application's palette is shared with
    // later tests.
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_EQ(tileOf(), Painter::checkerPattern(false));
    // In the light appearance the window gets a fixed near-white grey; in the dark one above it
    // kept the palette's own colour.
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgbF(0.97f, 0.97f, 0.97f));
}

// The test creates none of these files: the answer comes from the extension in the path, in either
// case of letters. A path without an extension is refused.
TEST(ShotView, DropsAcceptOnlyTheFourImageTypes)
{
    for (const auto& [path, accepted] : std::vector<std::pair<QString, bool>>{
             {"/tmp/a.png", true}, {"/tmp/A.PNG", true}, {"/tmp/b.jpeg", true}, {"/tmp/c.JPG", true},
             {"/tmp/d.gif", true}, {"/tmp/e.tiff", false}, {"/tmp/noext", false}})
        EXPECT_EQ(ShotView::acceptsFile(path), accepted) << path.toStdString();
}

// 0 for the left button is also the index that the handlers use in pressedMouseButtons.
TEST(ShotView, ButtonsReachTheRouterWithTheirNumbers)
{
    EXPECT_EQ(ShotView::buttonNumber(Qt::LeftButton), 0);
    EXPECT_EQ(ShotView::buttonNumber(Qt::RightButton), 1);
    EXPECT_EQ(ShotView::buttonNumber(Qt::MiddleButton), 2);
    EXPECT_EQ(ShotView::buttonNumber(Qt::BackButton), 3);
    EXPECT_EQ(ShotView::buttonNumber(Qt::ForwardButton), 4);
}

TEST(Painter, AnOpaqueCaptureIsShownWithoutBlendingAndATransparentOneKeepsItsAlpha)
{
    Canvas c;
    // The format has an alpha channel but each pixel is filled opaque, so the choice has to come
    // from the pixels and not from the format.
    QImage opaque(40, 30, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(QColor(10, 200, 30));
    Painter::shared().setScreenshot(opaque);
    const QImage& shown = Painter::shared().lscr->contents();
    EXPECT_EQ(shown.format(), QImage::Format_RGB32);
    // Both formats store a pixel in the same 32 bits, so with alpha at 255 throughout the buffer
    // can be shown as RGB32 without converting it.
    EXPECT_EQ(shown.constBits(), Painter::shared().screenshot->constBits()); // the same pixels, not a copy
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(10, 200, 30));

    // A deep copy, so that the hole doesn't reach the picture already shown. One transparent pixel
    // is enough to keep the alpha format.
    QImage holed = opaque.copy();
    holed.setPixelColor(3, 3, Qt::transparent);
    Painter::shared().setScreenshot(holed);
    EXPECT_EQ(Painter::shared().lscr->contents().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(Painter::shared().lscr->contents().pixelColor(3, 3).alpha(), 0);
}
