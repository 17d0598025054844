#include "platform/layers/GradientLayer.h"
#include "platform/layers/GroupMask.h"
#include "platform/layers/ImageEffects.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Strips.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/Transaction.h"
#include "support/ManualClock.h"
#include "support/PixelCompare.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace layers;

namespace {

// A root of 100 × 100 points whose changes are "on show", so implicit animations apply.
struct Scene {
    Layer::Ptr root = Layer::create();
    int changes = 0;
    Scene()
    {
        Transaction::Scope still;
        root->setAnchorPoint({0, 0});
        root->setFrame(QRectF(0, 0, 100, 100));
        root->setChangeHandler([this](const Layer&) { ++changes; });
    }
    QImage render(bool flipped = false) const { return LayerPainter::renderImage(*root, QSize(100, 100), 1.0, flipped); }
};

Layer::Ptr box(const QRectF& frame, const QColor& color)
{
    Transaction::Scope still;
    auto l = Layer::create();
    l->setFrame(frame);
    l->setBackgroundColor(color);
    return l;
}

QColor at(const QImage& img, int x, int y)
{
    return img.pixelColor(x, y);
}

// What the blur tests blur: a translucent body with fractional edges, a white spot in it, and a
// coloured line across the whole picture at row lineY.
QImage blurSubject(QSize size, QRectF body, int bodyAlpha, QRectF spot, int lineY)
{
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(body, QColor(0, 0, 0, bodyAlpha));
    p.fillRect(spot, Qt::white);
    p.fillRect(QRectF(0, lineY, size.width(), 1), QColor(90, 20, 10));
    p.end();
    return shape;
}

} // namespace

TEST(Layers, GeometryFollowsPositionAnchorAndTransform)
{
    Transaction::Scope still;
    auto parent = Layer::create();
    parent->setFrame(QRectF(10, 20, 200, 100));
    auto child = Layer::create();
    child->setBounds(QRectF(0, 0, 40, 20));
    child->setPosition(QPointF(50, 50));
    parent->addSublayer(child);
    EXPECT_EQ(child->frame(), QRectF(30, 40, 40, 20));
    child->setAnchorPoint(QPointF(0, 0));
    EXPECT_EQ(child->frame(), QRectF(50, 50, 40, 20));
    // A 2× scale about the anchor point.
    child->setTransform(QTransform::fromScale(2, 2));
    EXPECT_EQ(child->frame(), QRectF(50, 50, 80, 40));
    EXPECT_EQ(child->convertPoint(QPointF(10, 5), parent.get()), QPointF(70, 60));
    EXPECT_EQ(parent->convertPoint(QPointF(70, 60), child.get()), QPointF(10, 5));
}

TEST(Layers, SublayersDrawInZOrderAndClipToBounds)
{
    Scene s;
    auto red = box(QRectF(10, 10, 50, 50), Qt::red);
    auto blue = box(QRectF(30, 30, 50, 50), Qt::blue);
    red->setZPosition(5);
    s.root->addSublayer(red);
    s.root->addSublayer(blue);
    QImage img = s.render();
    EXPECT_EQ(at(img, 40, 40), QColor(Qt::red)); // higher z on top although added first
    EXPECT_EQ(at(img, 70, 70), QColor(Qt::blue));
    EXPECT_EQ(at(img, 5, 5).alpha(), 0);

    auto clipper = box(QRectF(0, 0, 50, 100), Qt::transparent);
    clipper->setMasksToBounds(true);
    s.root->addSublayer(clipper);
    clipper->addSublayer(box(QRectF(40, 90, 40, 10), Qt::green));
    img = s.render();
    EXPECT_EQ(at(img, 45, 95), QColor(Qt::green));
    EXPECT_EQ(at(img, 55, 95).alpha(), 0);
}

TEST(Layers, MaskLayerCutsOutItsShape)
{
    Scene s;
    auto square = box(QRectF(0, 0, 100, 100), Qt::black);
    auto circle = ShapeLayer::create();
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, 100, 100));
    circle->setPath(path);
    square->setMask(circle);
    s.root->addSublayer(square);
    const QImage img = s.render();
    EXPECT_EQ(at(img, 50, 50), QColor(Qt::black));
    EXPECT_EQ(at(img, 3, 3).alpha(), 0);

    // A plain rectangle mask clips without an off-screen pass.
    auto rect = box(QRectF(0, 0, 30, 30), Qt::black);
    square->setMask(rect);
    const QImage clipped = s.render();
    EXPECT_EQ(at(clipped, 20, 20), QColor(Qt::black));
    EXPECT_EQ(at(clipped, 40, 40).alpha(), 0);
}

TEST(Layers, GroupOpacityShadowAndCompositing)
{
    Scene s;
    auto group = box(QRectF(20, 20, 40, 40), Qt::white);
    group->addSublayer(box(QRectF(10, 10, 20, 20), Qt::white));
    group->setOpacity(0.5);
    s.root->addSublayer(group);
    QImage img = s.render();
    // The group fades as one: overlapping white layers are not brighter where they overlap.
    EXPECT_NEAR(at(img, 35, 35).alphaF(), 0.5, 0.02);
    EXPECT_NEAR(at(img, 22, 22).alphaF(), 0.5, 0.02);

    {
        Transaction::Scope still;
        group->setOpacity(1);
        group->setShadowOpacity(1);
        group->setShadowRadius(0);
        group->setShadowOffset(QPointF(10, 10));
    }
    img = s.render();
    EXPECT_EQ(at(img, 65, 65), QColor(Qt::black)); // the shadow, shifted by its offset
    EXPECT_EQ(at(img, 30, 30), QColor(Qt::white)); // the layer above it

    Scene m;
    m.root->addSublayer(box(QRectF(0, 0, 100, 100), QColor(200, 200, 200)));
    auto marker = box(QRectF(0, 0, 50, 50), QColor(255, 255, 0));
    marker->setCompositingMode(QPainter::CompositionMode_Multiply);
    m.root->addSublayer(marker);
    const QImage multiplied = m.render();
    EXPECT_EQ(at(multiplied, 10, 10), QColor(200, 200, 0));
}

TEST(Layers, PicturesAndTextStayUprightInFlippedCoordinates)
{
    QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::red);
    picture.setPixelColor(0, 1, Qt::blue);
    picture.setPixelColor(1, 1, Qt::blue);
    for (bool flipped : {false, true}) {
        Scene s;
        auto l = Layer::create();
        {
            Transaction::Scope still;
            l->setFrame(QRectF(0, 0, 100, 100));
            l->setContents(picture);
            l->setMagnificationFilter(SamplingFilter::Nearest);
        }
        s.root->addSublayer(l);
        const QImage img = s.render(flipped);
        EXPECT_EQ(at(img, 50, 10), QColor(Qt::red)) << flipped;
        EXPECT_EQ(at(img, 50, 90), QColor(Qt::blue)) << flipped;
    }

    // Text: the ink of a capital "T" is heavier at its top in either coordinate system.
    for (bool flipped : {false, true}) {
        Scene s;
        auto t = TextLayer::create();
        {
            Transaction::Scope still;
            t->setFrame(QRectF(0, 0, 100, 100));
            t->setString("T");
            t->setFont(QFont("DejaVu Sans"));
            t->setFontSize(90);
            t->setForegroundColor(Qt::black);
        }
        s.root->addSublayer(t);
        const QImage img = s.render(flipped);
        int topRow = -1;
        for (int y = 0; y < 100 && topRow < 0; ++y)
            for (int x = 0; x < 100; ++x)
                if (img.pixelColor(x, y).alpha() > 128) {
                    topRow = y;
                    break;
                }
        int inkTop = 0, inkBottom = 0;
        for (int x = 0; x < 100; ++x) {
            inkTop += img.pixelColor(x, topRow + 3).alpha() > 128;
            inkBottom += img.pixelColor(x, topRow + 40).alpha() > 128;
        }
        EXPECT_GT(inkTop, 2 * inkBottom) << flipped;
    }
}

TEST(Layers, ShapesAndGradients)
{
    Scene s;
    auto shape = ShapeLayer::create();
    {
        Transaction::Scope still;
        shape->setFrame(QRectF(0, 0, 100, 100));
        QPainterPath p;
        p.addRect(QRectF(20, 20, 60, 60));
        shape->setPath(p);
        shape->setFillColor(QColor());
        shape->setStrokeColor(Qt::red);
        shape->setLineWidth(4);
    }
    s.root->addSublayer(shape);
    QImage img = s.render();
    EXPECT_EQ(at(img, 20, 50), QColor(Qt::red));
    EXPECT_EQ(at(img, 50, 50).alpha(), 0);

    Scene g;
    auto grad = GradientLayer::create();
    {
        Transaction::Scope still;
        grad->setFrame(QRectF(0, 0, 100, 100));
        grad->setColors({Qt::black, Qt::white});
        grad->setStartPoint({0, 0.5});
        grad->setEndPoint({1, 0.5});
    }
    g.root->addSublayer(grad);
    img = g.render();
    EXPECT_LT(at(img, 2, 50).red(), 10);
    EXPECT_GT(at(img, 97, 50).red(), 245);
    EXPECT_NEAR(at(img, 50, 50).red(), 128, 6);
}

TEST(Layers, ImplicitAnimationsFollowTheTransaction)
{
    auto clock = ManualClock::install();
    Scene s;
    auto l = box(QRectF(0, 0, 10, 10), Qt::red);
    s.root->addSublayer(l);

    bool done = false;
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setTimingFunction(TimingFunction::linear());
    Transaction::setCompletionBlock([&done] { done = true; });
    l->setPosition(QPointF(105, 5));
    Transaction::commit();
    EXPECT_EQ(l->position(), QPointF(105, 5)); // the model value is set at once
    clock->advance(0.5);
    EXPECT_NEAR(std::get<QPointF>(l->presented("position")).x(), 55, 1e-6);
    EXPECT_FALSE(done);
    clock->advance(0.6);
    EXPECT_TRUE(done);
    EXPECT_EQ(std::get<QPointF>(l->presented("position")), QPointF(105, 5));
    EXPECT_FALSE(s.root->advanceAnimations(Clock::monotonicSeconds()));

    {
        Transaction::Scope still;
        l->setOpacity(0.2);
    }
    EXPECT_FALSE(l->hasAnimations());

    BasicAnimation pulse;
    pulse.keyPath = "opacity";
    pulse.from = 0.0;
    pulse.to = 1.0;
    pulse.duration = 1.0;
    pulse.timing = TimingFunction::linear();
    pulse.autoreverses = true;
    l->addAnimation(pulse, "pulse");
    clock->advance(1.5);
    EXPECT_NEAR(std::get<double>(l->presented("opacity")), 0.5, 1e-6);
    clock->advance(1.0);
    EXPECT_NEAR(std::get<double>(l->presented("opacity")), 0.2, 1e-6);
}

TEST(Layers, TimingCurvesAndBlur)
{
    EXPECT_NEAR(TimingFunction::linear().valueAt(0.3), 0.3, 1e-6);
    EXPECT_NEAR(TimingFunction::easeInEaseOut().valueAt(0.5), 0.5, 1e-3);
    EXPECT_LT(TimingFunction::easeIn().valueAt(0.25), 0.25);
    EXPECT_GT(TimingFunction::easeOut().valueAt(0.25), 0.25);

    QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixelColor(10, 10, Qt::white);
    const QImage blurred = gaussianBlur(dot, 4);
    EXPECT_LT(blurred.pixelColor(10, 10).alpha(), 255);
    EXPECT_GT(blurred.pixelColor(12, 10).alpha(), 0);
    EXPECT_EQ(blurred.pixelColor(12, 10).alpha(), blurred.pixelColor(8, 10).alpha());

    QImage halves(4, 2, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::black);
    halves.setPixelColor(0, 0, Qt::white);
    const QImage blocks = pixellate(halves, 2);
    EXPECT_EQ(blocks.pixelColor(1, 1), blocks.pixelColor(0, 0));
    EXPECT_EQ(blocks.pixelColor(2, 0), QColor(Qt::black));
}

// A silhouette's straight sides repeat rows and columns, which the blur works out once; a mirrored
// picture blurs to the mirrored blur, so a repeat taken from the wrong side would show.
TEST(Layers, BlurOfRepeatedRowsAndColumnsIsMirrorSymmetric)
{
    const QImage shape = blurSubject(QSize(60, 44), QRectF(6.5, 5.25, 40, 30), 200, QRectF(30, 12, 1, 1), 40);
    for (const double radius : {2.0, 5.0, 12.0}) {
        const QImage blurred = gaussianBlur(shape, radius);
        for (const auto& [horizontal, vertical] : {std::pair{true, false}, std::pair{false, true}}) {
            const QImage mirroredFirst = gaussianBlur(shape.mirrored(horizontal, vertical), radius);
            EXPECT_EQ(mirroredFirst, blurred.mirrored(horizontal, vertical)) << radius << (horizontal ? " across" : " up");
        }
    }
}

// A blur told which pixels the caller covers afterwards gives every other pixel as the whole blur
// does, wherever the covered part lies (inside, against an edge, all of it) and whatever lies under it.
TEST(Layers, ABlurThatLeavesOutCoveredPixelsGivesTheRestAsTheWholeBlur)
{
    const QImage shape = blurSubject(QSize(90, 70), QRectF(8.5, 6.25, 70, 50), 230, QRectF(40, 30, 3, 2), 64);
    const QColor tint(20, 40, 60, 180);
    const QRect zones[] = {QRect(20, 15, 45, 30), QRect(0, 0, 60, 40), QRect(30, 20, 60, 50), QRect(-5, -5, 100, 80),
                           QRect(44, 10, 1, 50), QRect(10, 33, 70, 1)};
    for (const double radius : {1.0, 2.6, 6.0, 15.0}) {
        const QImage whole = gaussianBlur(tintedAlpha(shape, tint), radius);
        for (const QRect& zone : zones) {
            const QImage part = blurredShadow(shape, tint, radius, zone);
            ASSERT_EQ(part.size(), whole.size());
            int wrong = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    wrong += !zone.contains(x, y) && part.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(wrong, 0) << "radius " << radius << ", covered " << zone.x() << "," << zone.y() << " " << zone.width()
                                << "x" << zone.height();
        }
    }
}

TEST(Layers, PatternBackgroundsTileInLayerCoordinatesAtAnyScaleAndFlip)
{
    // A 4 × 4 tile whose top-left quarter (in the tile's own rows) is red, the rest blue.
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            tile.setPixelColor(x, y, Qt::red);
    auto layer = box(QRectF(0, 0, 8, 8), QColor());
    layer->setBackgroundBrush(QBrush(tile));
    for (bool flipped : {false, true}) {
        for (double scale : {1.0, 2.0}) {
            const int n = static_cast<int>(8 * scale);
            const QImage out = LayerPainter::renderImage(*layer, QSize(n, n), scale, flipped);
            for (int row = 0; row < n; ++row) {
                // The layer coordinate of this device row, and its row in the tile.
                const int y = static_cast<int>((flipped ? n - 1 - row : row) / scale);
                for (int column = 0; column < n; ++column) {
                    const int x = static_cast<int>(column / scale);
                    ASSERT_EQ(out.pixelColor(column, row), tile.pixelColor(x % 4, y % 4))
                        << "flipped " << flipped << " scale " << scale << " at " << column << "," << row;
                }
            }
        }
    }
}

TEST(Layers, AChildViewDrawsItsGroupedLayersInPlace)
{
    // A view below a bar in its window: layers drawn off screen (here a shadowed one) must land
    // where the view is, not shifted by the view's place in the window.
    QWidget window;
    window.resize(100, 144);
    layers::LayerView view(&window);
    view.setGeometry(0, 44, 100, 100);
    view.setGeometryFlipped(true);
    auto l = box(QRectF(0, 0, 100, 50), Qt::red); // the lower half in y-up coordinates
    {
        Transaction::Scope still;
        l->setShadowOpacity(0.5);
        l->setShadowRadius(0);
        l->setShadowOffset(QPointF(0, 0));
    }
    view.rootLayer()->addSublayer(l);
    // Points to pixels of the grab (the screen's ratio: 1 here, 2 under QT_SCALE_FACTOR=2).
    const QImage shot = window.grab().toImage();
    const double r = shot.devicePixelRatio();
    auto px = [r](const QImage& img, int x, int y) { return img.pixelColor(int(x * r), int(y * r)); };
    EXPECT_EQ(px(shot, 50, 44 + 75), QColor(Qt::red));
    EXPECT_EQ(px(shot, 50, 44 + 98), QColor(Qt::red));
    EXPECT_NE(px(shot, 50, 44 + 25), QColor(Qt::red));

    // A picture over the whole view is drawn to its last row.
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    auto full = Layer::create();
    {
        Transaction::Scope still;
        full->setFrame(QRectF(0, 0, 100, 100));
        full->setContents(picture);
    }
    view.rootLayer()->addSublayer(full);
    const QImage covered = window.grab().toImage();
    EXPECT_EQ(px(covered, 50, 44 + 99), QColor(Qt::blue));
    EXPECT_EQ(px(covered, 99, 44 + 99), QColor(Qt::blue));
    EXPECT_EQ(px(covered, 50, 44), QColor(Qt::blue));
}

namespace {

// Paints a tree the way a window of a device-pixel ratio does: a picture of the given points in
// points·dpr pixels, through the painter's own ratio scaling, upside down when flipped.
QImage paintTree(const Layer& root, QSize points, double dpr, bool flipped,
                 QPainter::RenderHints hints = QPainter::Antialiasing | QPainter::SmoothPixmapTransform,
                 QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage img(points * dpr, format);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(hints);
    if (flipped) {
        p.translate(0, points.height());
        p.scale(1, -1);
    }
    LayerPainter::render(p, root);
    p.end();
    return img;
}

// The same for 100 × 100 points, as plain pixels.
QImage paintAtRatio(const Layer& root, double dpr, bool flipped = false)
{
    QImage img = paintTree(root, QSize(100, 100), dpr, flipped);
    img.setDevicePixelRatio(1);
    return img;
}

} // namespace

TEST(Layers, ClipsMasksShadowsAndPatternsLandInPlaceAtEveryPixelRatio)
{
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            tile.setPixelColor(x, y, Qt::red);

    for (double dpr : {1.0, 2.0}) {
        Scene s;
        // Clipped: a child that reaches past its parent's right edge (x 40..60, parent 0..50).
        auto clipper = box(QRectF(0, 0, 50, 20), Qt::transparent);
        clipper->setMasksToBounds(true);
        clipper->addSublayer(box(QRectF(40, 0, 20, 20), Qt::green));
        s.root->addSublayer(clipper);
        // Masked: a square cut to a circle.
        auto masked = box(QRectF(60, 0, 40, 40), Qt::black);
        auto circle = ShapeLayer::create();
        QPainterPath round;
        round.addEllipse(QRectF(0, 0, 40, 40));
        circle->setPath(round);
        masked->setMask(circle);
        s.root->addSublayer(masked);
        // Shadowed: a white box with a hard black shadow 10 points right and down.
        auto shadowed = box(QRectF(10, 50, 20, 20), Qt::white);
        {
            Transaction::Scope still;
            shadowed->setShadowOpacity(1);
            shadowed->setShadowRadius(0);
            shadowed->setShadowOffset(QPointF(10, 10));
        }
        s.root->addSublayer(shadowed);
        // Patterned: 4-point tiles from (60, 60).
        auto patterned = box(QRectF(60, 60, 8, 8), QColor());
        patterned->setBackgroundBrush(QBrush(tile));
        s.root->addSublayer(patterned);

        const QImage img = paintAtRatio(*s.root, dpr);
        auto pt = [&](double x, double y) { return at(img, int(x * dpr), int(y * dpr)); };
        const std::string ratio = "dpr " + std::to_string(dpr);
        EXPECT_EQ(pt(45, 10), QColor(Qt::green)) << ratio;
        EXPECT_EQ(pt(55, 10).alpha(), 0) << ratio;
        EXPECT_EQ(pt(80, 20), QColor(Qt::black)) << ratio;
        EXPECT_EQ(pt(62, 2).alpha(), 0) << ratio;
        EXPECT_EQ(pt(20, 60), QColor(Qt::white)) << ratio;
        EXPECT_EQ(pt(35, 75), QColor(Qt::black)) << ratio;
        EXPECT_EQ(pt(5, 55).alpha(), 0) << ratio;
        EXPECT_EQ(pt(60.5, 60.5), QColor(Qt::red)) << ratio;
        EXPECT_EQ(pt(62.5, 60.5), QColor(Qt::blue)) << ratio;
        EXPECT_EQ(pt(64.5, 64.5), QColor(Qt::red)) << ratio;
        EXPECT_EQ(pt(70, 70).alpha(), 0) << ratio;
    }
}

TEST(Layers, AMaskLetsGoOfAnOwnerThatIsGone)
{
    auto mask = ShapeLayer::create();
    {
        auto owner = Layer::create();
        owner->setMask(mask);
        EXPECT_EQ(mask->superlayer(), owner.get());
    }
    EXPECT_EQ(mask->superlayer(), nullptr);
    QPainterPath p;
    p.addRect(QRectF(0, 0, 10, 10));
    mask->setPath(p); // reports the change up the tree: must not reach the gone owner
    EXPECT_EQ(mask->root(), mask.get());
}

namespace {

Layer::Ptr stroke(const QPainterPath& path, const QColor& color, double width)
{
    Transaction::Scope still;
    auto s = ShapeLayer::create();
    s->setPath(path);
    s->setFillColor(QColor());
    s->setStrokeColor(color);
    s->setLineWidth(width);
    s->setLineCap(Qt::SquareCap);
    return s;
}

void castShadow(Layer& l, double radius, QPointF offset, double opacity = 0.8)
{
    Transaction::Scope still;
    l.setShadowOpacity(opacity);
    l.setShadowRadius(radius);
    l.setShadowOffset(offset);
    l.setShadowColor(QColor(20, 0, 60));
}

// Paints a tree as paintTree does, or, with a hole, as an output does that leaves out the pixels
// something opaque covers later (which it takes at a ratio of 1 only: the painter scales).
QImage paintCovered(const Layer& root, QSize points, double dpr, bool flipped, const QRect& hole)
{
    if (hole.isEmpty())
        return paintTree(root, points, dpr, flipped);
    QImage img(points * dpr, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(dpr, dpr);
    LayerPainter::render(p, root, hole);
    return img;
}

} // namespace

// Grouped layers are drawn off screen only as far as they and their sublayers reach: the picture
// is the one a group of the whole device's size gives, also where what they draw reaches out of
// their bounds (paths, unwrapped text, sublayers, their shadows and blurs) or is cut by a mask.
TEST(Layers, GroupsDrawnAtTheirOwnReachGiveThePictureOfWholeDeviceGroups)
{
    const auto scenes = std::vector<std::pair<const char*, std::function<Layer::Ptr()>>>{
        {"a text: a shadowed group of zero bounds with a box, a pointer and an unwrapped text",
         [] {
             Transaction::Scope still;
             auto text = Layer::create();
             text->setFrame(QRectF(60, 50, 0, 0));
             castShadow(*text, 6, QPointF(0, -4));
             auto box = Layer::create();
             box->setFrame(QRectF(-30, -10, 120, 40));
             box->setBackgroundColor(QColor(250, 240, 120));
             box->setCornerRadius(8);
             text->addSublayer(box);
             QPainterPath pointer;
             pointer.moveTo(0, 0);
             pointer.lineTo(-50, 60);
             text->addSublayer(stroke(pointer, QColor(200, 30, 30), 5));
             auto words = TextLayer::create();
             words->setFrame(QRectF(-20, -5, 40, 20));
             words->setFont(QFont(QStringLiteral("DejaVu Sans")));
             words->setFontSize(18);
             words->setForegroundColor(Qt::black);
             words->setString(QStringLiteral("a note that runs well past its box"));
             text->addSublayer(words);
             return text;
         }},
        {"a highlighter: a multiplying group whose strokes cast shadows of their own",
         [] {
             Transaction::Scope still;
             auto marker = Layer::create();
             marker->setFrame(QRectF(100, 100, 10, 10));
             marker->setCompositingMode(QPainter::CompositionMode_Multiply);
             QPainterPath line;
             line.moveTo(-60, 0);
             line.cubicTo(0, 60, 60, -60, 120, 30);
             auto s = stroke(line, QColor(255, 220, 0, 200), 14);
             castShadow(*s, 9, QPointF(3, 8));
             marker->addSublayer(s);
             marker->addSublayer(stroke(line.translated(0, 25), QColor(0, 200, 255), 10));
             return marker;
         }},
        {"a mask larger than the group's sublayers, over a blurred sublayer",
         [] {
             Transaction::Scope still;
             auto group = Layer::create();
             group->setFrame(QRectF(150, 20, 40, 40));
             auto blurred = Layer::create();
             blurred->setFrame(QRectF(-20, 10, 60, 30));
             blurred->setBackgroundColor(QColor(40, 160, 60));
             blurred->setFilters({Effect{Effect::Kind::GaussianBlur, 8}});
             group->addSublayer(blurred);
             auto shape = ShapeLayer::create();
             QPainterPath round;
             round.addEllipse(QRectF(-40, -30, 130, 110));
             shape->setPath(round);
             group->setMask(shape);
             castShadow(*group, 4, QPointF(-5, 5));
             return group;
         }},
        {"a turned, half-transparent group of nested shadowed groups",
         [] {
             Transaction::Scope still;
             auto outer = Layer::create();
             outer->setFrame(QRectF(200, 120, 30, 30));
             outer->setOpacity(0.6);
             outer->setTransform(QTransform().rotate(25));
             auto inner = Layer::create();
             inner->setFrame(QRectF(40, -20, 10, 10));
             castShadow(*inner, 5, QPointF(0, 6));
             inner->addSublayer(box(QRectF(-15, -15, 50, 25), QColor(90, 90, 230)));
             outer->addSublayer(inner);
             outer->addSublayer(box(QRectF(-30, 30, 20, 20), QColor(230, 90, 90)));
             return outer;
         }},
        {"lone layers with wide shadows, by their own shape and by a shadow path",
         [] {
             Transaction::Scope still;
             auto holder = Layer::create();
             holder->setFrame(QRectF(0, 0, 300, 200));
             auto plain = box(QRectF(20, 120, 90, 50), Qt::black);
             plain->setCornerRadius(10);
             castShadow(*plain, 18, QPointF(0, -12), 0.5);
             holder->addSublayer(plain);
             auto pathShadow = box(QRectF(140, 140, 40, 40), QColor(255, 255, 255, 180));
             QPainterPath bigger;
             bigger.addEllipse(QRectF(-10, -10, 60, 60));
             pathShadow->setShadowPath(bigger);
             castShadow(*pathShadow, 12, QPointF(6, 6));
             holder->addSublayer(pathShadow);
             return holder;
         }},
    };

    for (const auto& [what, make] : scenes) {
        for (double dpr : {1.0, 2.0}) {
            for (bool flipped : {false, true}) {
                Layer::Ptr root = box(QRectF(0, 0, 300, 200), QColor(210, 200, 190));
                root->addSublayer(make());
                const auto paint = [&] {
                    return paintTree(*root, QSize(300, 200), dpr, flipped,
                                     QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
                };
                LayerPainter::setGroupsSpanDevice(true);
                const QImage whole = paint();
                LayerPainter::setGroupsSpanDevice(false);
                const QImage bounded = paint();
                EXPECT_LE(largestDifference(bounded, whole), 2)
                    << what << ", dpr " << dpr << (flipped ? ", flipped" : "");
            }
        }
    }
}

// Opaque layers drawn over their own shadows leave the hidden part of each shadow out of the blur;
// the picture is the one with every shadow blurred whole, at every size of blur, either way up,
// drawn straight or into a masked group's picture.
TEST(Layers, ShadowsHiddenUnderTheirLayersLeaveThePictureAsItWas)
{
    const auto scene = [](bool masked) {
        Transaction::Scope still;
        Layer::Ptr root = box(QRectF(0, 0, 420, 100), QColor(210, 200, 190));
        auto group = Layer::create();
        group->setFrame(QRectF(0, 0, 420, 100));
        if (masked) {
            auto mask = box(QRectF(2, 2, 416, 96), QColor(0, 0, 0, 200));
            mask->setCornerRadius(6);
            group->setMask(mask);
        }
        for (const auto& [radius, offset] : {std::pair{1.2, 0.0}, std::pair{3.0, -2.5}, std::pair{9.0, -6.0}}) {
            auto l = box(QRectF(20.3 + radius, 20.6, 70 - 2 * radius, 50), Qt::black);
            l->setCornerRadius(5);
            castShadow(*l, radius, QPointF(0.5, offset), 0.6);
            group->addSublayer(l);
        }
        // A wide one, whose shadow is painted in columns.
        auto wide = box(QRectF(110.4, 30.2, 290, 40), Qt::black);
        wide->setCornerRadius(8);
        castShadow(*wide, 6, QPointF(0, -3), 0.6);
        group->addSublayer(wide);
        root->addSublayer(group);
        return root;
    };
    for (const bool masked : {false, true}) {
        for (const double dpr : {1.0, 2.0, 3.0}) {
            for (const bool flipped : {false, true}) {
                const Layer::Ptr root = scene(masked);
                const auto paint = [&] {
                    LayerPainter::clearCaches();
                    return paintTree(*root, QSize(420, 100), dpr, flipped);
                };
                LayerPainter::setShadowsBlurredWhole(true);
                const QImage whole = paint();
                LayerPainter::setShadowsBlurredWhole(false);
                EXPECT_EQ(paint(), whole) << "dpr " << dpr << (masked ? ", masked" : "") << (flipped ? ", flipped" : "");
            }
        }
    }
}

// A masked group is its picture times the mask's alpha, laid over what is under it: the picture
// that drawing the mask over the group in destination-in mode gives.
TEST(Layers, AMaskedGroupIsItsPictureInTheMasksAlpha)
{
    const auto content = [] {
        Transaction::Scope still;
        auto group = Layer::create();
        group->setFrame(QRectF(0, 0, 120, 100));
        group->addSublayer(box(QRectF(10.5, 12.25, 70, 60), QColor(200, 30, 30, 220)));
        auto round = box(QRectF(40.3, 30.6, 60, 55), QColor(20, 40, 200, 150));
        round->setCornerRadius(12);
        group->addSublayer(round);
        return group;
    };
    const auto mask = [] {
        Transaction::Scope still;
        auto m = box(QRectF(5.5, 8.5, 100, 80), QColor(0, 0, 0, 170));
        m->setCornerRadius(20);
        m->addSublayer(box(QRectF(30.25, 20.75, 40, 30), QColor(0, 0, 0, 90)));
        return m;
    };
    const QColor under(210, 200, 190);
    Layer::Ptr root = box(QRectF(0, 0, 120, 100), under);
    const Layer::Ptr group = content();
    group->setMask(mask());
    root->addSublayer(group);
    // Small, and large enough that the picture is shared out over threads.
    for (const int scale : {1, 12}) {
        const QSize size = QSize(120, 100) * scale;
        LayerPainter::clearCaches();
        const QImage masked = LayerPainter::renderImage(*root, size, scale);
        // The second time the group's picture is the one kept from the first.
        const QImage again = LayerPainter::renderImage(*root, size, scale);

        QImage expected = LayerPainter::renderImage(*content(), size, scale);
        {
            QPainter p(&expected);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, LayerPainter::renderImage(*mask(), size, scale));
        }
        QImage composed(size, QImage::Format_ARGB32_Premultiplied);
        composed.fill(under);
        {
            QPainter p(&composed);
            p.drawImage(0, 0, expected);
        }
        EXPECT_EQ(masked, composed) << "scale " << scale;
        EXPECT_EQ(again, composed) << "scale " << scale;
    }
}

// A picture takes a mask's alpha as the painter's destination-in gives it, but for the pixels left
// out, which keep the mask's own; small pictures and ones shared out by rows, left-out parts inside,
// at the edges, empty or covering all.
TEST(Layers, APictureTakesTheMasksAlphaButWhereLeftOut)
{
    quint32 seed = 11;
    const auto noise = [&seed](QSize size) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const int a = int((seed >> 8) & 255);
                img.setPixel(x, y, qPremultiply(qRgba(int(seed >> 16) & 255, int(seed >> 20) & 255, int(seed >> 4) & 255, a)));
            }
        return img;
    };
    for (const QSize size : {QSize(37, 23), QSize(1100, 700)}) {
        const QImage picture = noise(size), mask = noise(size);
        for (const QRect hidden : {QRect(), QRect(5, 3, 20, 10), QRect(0, 0, 9, size.height()),
                                   QRect(size.width() - 7, 2, 7, 15), QRect(QPoint(0, 0), size)}) {
            QImage expected = picture;
            {
                QPainter p(&expected);
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.drawImage(0, 0, mask);
            }
            QImage out = mask;
            takeMaskAlpha(picture, out, hidden);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb want = hidden.contains(x, y) ? mask.pixel(x, y) : expected.pixel(x, y);
                    ASSERT_EQ(out.pixel(x, y), want) << size.width() << " wide, left out " << hidden.x() << ","
                                                     << hidden.y() << " " << hidden.width() << "x" << hidden.height()
                                                     << ", at " << x << "," << y;
                }
        }
    }
}

namespace {

// A box with a smaller one in it, masked by the disc the box's frame holds.
Layer::Ptr discOf(const QRectF& frame, const QColor& color, const QRectF& innerFrame, const QColor& innerColor)
{
    Transaction::Scope still;
    auto outer = box(frame, color);
    outer->addSublayer(box(innerFrame, innerColor));
    auto round = ShapeLayer::create();
    QPainterPath disc;
    disc.addEllipse(QRectF(QPointF(0, 0), frame.size()));
    round->setPath(disc);
    outer->setMask(round);
    return outer;
}

} // namespace

// Groups (masked, filtered, shadowed) are made on another thread while the painter draws what lies
// under them, also those further down the tree: the picture is the one they give drawn at their
// turn, nested or side by side, either way up, at every pixel ratio and with a part left out as
// covered.
TEST(Layers, GroupsMadeAheadGiveThePictureDrawnInTurn)
{
    QImage grain(9, 7, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x) {
            const int a = 120 + (x * 53 + y * 29) % 136;
            grain.setPixel(x, y, qRgba(a, a, a, a));
        }
    const auto scene = [&grain] {
        Transaction::Scope still;
        Layer::Ptr root = box(QRectF(0, 0, 160, 120), QColor(200, 190, 180));
        auto card = box(QRectF(4.5, 3.25, 150, 110), QColor(40, 120, 230));
        card->setCornerRadius(12);
        card->setMasksToBounds(true);
        auto shadows = Layer::create();
        shadows->setFrame(QRectF(2.5, 1.75, 140, 100));
        for (const double inset : {10.0, 18.5}) {
            auto l = box(QRectF(20 + inset, 20, 90 - 2 * inset, 60), Qt::black);
            l->setCornerRadius(6);
            castShadow(*l, inset / 2, QPointF(0, -inset / 3), 0.5);
            shadows->addSublayer(l);
        }
        auto grainMask = Layer::create();
        grainMask->setFrame(QRectF(0, 0, 140, 100));
        grainMask->setBackgroundBrush(QBrush(grain));
        shadows->setMask(grainMask);
        // A masked group inside the masked group, and a blurred and a pixellated one beside it.
        shadows->addSublayer(discOf(QRectF(100, 60, 40, 40), QColor(250, 200, 20), QRectF(5, 5, 20, 20), QColor(0, 120, 60, 200)));
        card->addSublayer(shadows);
        auto blurred = box(QRectF(10, 70, 50, 30), QColor(230, 60, 90));
        blurred->addSublayer(box(QRectF(10, 10, 20, 10), QColor(255, 255, 255)));
        blurred->setFilters({Effect{Effect::Kind::GaussianBlur, 4}});
        card->addSublayer(blurred);
        auto blocks = box(QRectF(70, 8, 40, 30), QColor(20, 20, 20));
        blocks->addSublayer(box(QRectF(3, 3, 17, 13), QColor(240, 240, 240)));
        blocks->setFilters({Effect{Effect::Kind::Pixellate, 5}});
        card->addSublayer(blocks);
        root->addSublayer(card);
        // Further down, under a layer drawn straight onto the painter: a masked group and a
        // shadowed group of a box and a line (a note).
        auto holder = Layer::create();
        holder->setFrame(QRectF(0, 0, 160, 120));
        holder->addSublayer(discOf(QRectF(110, 10, 36, 36), QColor(90, 200, 250), QRectF(4, 20, 30, 8), QColor(200, 20, 20)));
        auto note = Layer::create();
        note->setFrame(QRectF(20, 40, 0, 0));
        castShadow(*note, 3, QPointF(1, -2));
        note->addSublayer(box(QRectF(0, 0, 50, 20), QColor(255, 240, 150)));
        QPainterPath tail;
        tail.moveTo(0, 0);
        tail.lineTo(-15, 25);
        note->addSublayer(stroke(tail, QColor(40, 40, 40), 2));
        holder->addSublayer(note);
        root->addSublayer(holder);
        return root;
    };
    const Layer::Ptr root = scene();
    for (const double dpr : {1.0, 2.0}) {
        for (const bool flipped : {false, true}) {
            for (const QRect& hole : {QRect(), QRect(40, 30, 60, 40)}) {
                const auto paint = [&] {
                    LayerPainter::clearCaches();
                    return paintCovered(*root, QSize(160, 120), dpr, flipped, hole);
                };
                LayerPainter::setGroupsAhead(false);
                const QImage inTurn = paint();
                LayerPainter::setGroupsAhead(true);
                const int before = LayerPainter::groupsMadeAhead();
                const QImage ahead = paint();
                // All five: the card's masked shadows, blurred and pixellated groups, and the lens and
                // the note further down.
                EXPECT_GE(LayerPainter::groupsMadeAhead() - before, 5);
                EXPECT_EQ(ahead, inTurn) << "dpr " << dpr << (flipped ? ", flipped" : "") << (hole.isEmpty() ? "" : ", covered");
            }
        }
    }
}

// A pattern overlaid on a picture is worked out directly where the painter would draw it whole; the
// picture is the painter's own, inside a rounded clip or none, over half-transparent parts, at every opacity
// and pixel ratio.
TEST(Layers, AnOverlaidPatternIsThePaintersOverlay)
{
    QImage grain(7, 5, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x)
            grain.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * 37 + y * 91) % 256, (x * 37 + y * 91) % 256));
    const auto scene = [&grain](double opacity, bool clipped) {
        Transaction::Scope still;
        Layer::Ptr root = box(QRectF(0, 0, 120, 100), QColor(30, 30, 30, 0));
        auto card = box(QRectF(6.5, 5.25, 105, 88), QColor(40, 120, 230));
        card->setCornerRadius(14);
        card->setMasksToBounds(clipped);
        card->addSublayer(box(QRectF(0, 0, 50, 88), QColor(250, 190, 20)));
        card->addSublayer(box(QRectF(70, 10, 20, 20), QColor(0, 0, 0, 120)));
        auto noise = Layer::create();
        noise->setFrame(QRectF(0.5, 0, 104, 88));
        noise->setBackgroundBrush(QBrush(grain));
        noise->setCompositingMode(QPainter::CompositionMode_Overlay);
        noise->setOpacity(opacity);
        card->addSublayer(noise);
        root->addSublayer(card);
        return root;
    };
    // On a picture with transparency, and on an opaque one as a window's is.
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const auto& [opacity, clipped] : {std::pair{0.03, true}, std::pair{0.14, true}, std::pair{0.5, false},
                                                std::pair{1.0, true}, std::pair{1.0, false}}) {
            for (const double dpr : {1.0, 2.0}) {
                const Layer::Ptr root = scene(opacity, clipped);
                const auto paint = [&] {
                    return paintTree(*root, QSize(120, 100), dpr, true, QPainter::Antialiasing | QPainter::SmoothPixmapTransform,
                                     format);
                };
                LayerPainter::setOverlaysByPainter(true);
                const QImage painter = paint();
                LayerPainter::setOverlaysByPainter(false);
                const int before = LayerPainter::overlaysWorkedOut();
                EXPECT_EQ(paint(), painter) << "format " << format << ", opacity " << opacity << ", dpr " << dpr
                                            << (clipped ? ", clipped" : "");
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
                if (__builtin_cpu_supports("avx2") && opacity < 1)
                    EXPECT_GT(LayerPainter::overlaysWorkedOut(), before) << "format " << format << ", opacity " << opacity;
#endif
            }
        }
    }
}

// Steps shared out in strips of rows, each drawn by a painter of its own, give the picture one
// painter draws: a backdrop-like scene of a rounded card with a scaled picture, a gradient, an
// overlaid pattern and a masked group of shadowed layers, at whole and fractional pixel ratios,
// either way up, with a covered part left out, and in a view at its place in a window.
TEST(Layers, StepsDrawnInStripsGiveThePictureOnePainterDraws)
{
    QImage mesh(9, 6, QImage::Format_RGB32);
    for (int y = 0; y < mesh.height(); ++y)
        for (int x = 0; x < mesh.width(); ++x)
            mesh.setPixel(x, y, qRgb(30 + x * 25, 200 - y * 30, (x * y * 17) % 256));
    QImage grain(13, 11, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x) {
            const int v = (x * 71 + y * 43) % 256, a = 200 + (x * 7 + y * 13) % 56;
            grain.setPixel(x, y, qRgba(v * a / 255, v * a / 255, v * a / 255, a));
        }
    const auto scene = [&](bool gradient) {
        Transaction::Scope still;
        Layer::Ptr root = box(QRectF(0, 0, 800, 500), QColor(236, 236, 236));
        auto card = box(QRectF(20.5, 15.25, 760, 470), QColor(204, 204, 204));
        card->setCornerRadius(24);
        card->setMasksToBounds(true);
        card->setContents(mesh);
        card->setContentsGravity(Gravity::ResizeAspectFill);
        card->setMagnificationFilter(SamplingFilter::Linear);
        if (gradient) {
            auto g = GradientLayer::create();
            g->setFrame(QRectF(0, 0, 760, 470));
            g->setType(GradientLayer::Type::Radial);
            g->setStartPoint(QPointF(0.4, 0.6));
            g->setEndPoint(QPointF(1, 0));
            g->setColors({QColor(250, 90, 60), QColor(40, 60, 200), QColor(20, 160, 90)});
            g->setLocations({0, 0.5, 1});
            card->addSublayer(g);
        }
        auto noise = Layer::create();
        noise->setFrame(QRectF(0, 0, 760, 470));
        noise->setBackgroundBrush(QBrush(grain));
        noise->setCompositingMode(QPainter::CompositionMode_Overlay);
        noise->setOpacity(0.14);
        card->addSublayer(noise);
        auto shadows = Layer::create();
        shadows->setFrame(QRectF(0, 0, 760, 470));
        for (int k = 1; k <= 3; ++k) {
            auto l = box(QRectF(60 + 4 * k, 50, 640 - 8 * k, 370), Qt::black);
            l->setCornerRadius(10);
            castShadow(*l, 3.0 * k, QPointF(0, -2.5 * k), 0.3);
            shadows->addSublayer(l);
        }
        auto mask = Layer::create();
        mask->setFrame(QRectF(0, 0, 760, 470));
        mask->setBackgroundBrush(QBrush(grain));
        shadows->setMask(mask);
        card->addSublayer(shadows);
        // Annotations apart from each other, one of them running out of the card's rounded corner:
        // a stroke and a filled shape each, one multiplying.
        for (int k = 0; k < 4; ++k) {
            auto note = Layer::create();
            note->setFrame(QRectF(-12 + 190 * k, 300 - 95 * k, 170, 150));
            auto stroke = ShapeLayer::create();
            QPainterPath curve;
            curve.moveTo(10, 20);
            curve.cubicTo(60, 140, 110, -30, 160, 120);
            stroke->setPath(curve);
            stroke->setStrokeColor(QColor(220, 40 * k, 60, 230));
            stroke->setLineWidth(7.5);
            stroke->setLineJoin(Qt::RoundJoin);
            stroke->setLineCap(Qt::RoundCap);
            stroke->setFillColor(Qt::transparent);
            auto blot = ShapeLayer::create();
            QPainterPath disc;
            disc.addEllipse(QRectF(40.25, 30.5, 70, 55));
            blot->setPath(disc);
            blot->setFillColor(QColor(250, 230, 40, 160));
            if (k == 2)
                blot->setCompositingMode(QPainter::CompositionMode_Multiply);
            note->addSublayer(blot);
            note->addSublayer(stroke);
            card->addSublayer(note);
        }
        root->addSublayer(card);
        return root;
    };
    for (const bool gradient : {false, true}) {
        const Layer::Ptr root = scene(gradient);
        for (const double dpr : {1.0, 1.5, 2.0}) {
            for (const bool flipped : {false, true}) {
                for (const QRect& hole : {QRect(), QRect(150, 120, 500, 260)}) {
                    const auto paint = [&] {
                        LayerPainter::clearCaches();
                        return paintCovered(*root, QSize(800, 500), dpr, flipped, hole);
                    };
                    LayerPainter::setStripsUsed(false);
                    const QImage whole = paint();
                    LayerPainter::setStripsUsed(true);
                    LayerPainter::setBandsUsed(false);
                    const int before = LayerPainter::stepsInStrips(), placesBefore = LayerPainter::stepsInPlaces();
                    const qint64 offScreenBefore = LayerPainter::offScreenPixels();
                    const QImage strips = paint();
                    const qint64 offScreenWhole = LayerPainter::offScreenPixels() - offScreenBefore;
                    EXPECT_GT(LayerPainter::stepsInStrips(), before);
                    EXPECT_GT(LayerPainter::stepsInPlaces(), placesBefore) << "the annotations drawn at once";
                    EXPECT_EQ(strips, whole) << (gradient ? "gradient, " : "") << "dpr " << dpr
                                             << (flipped ? ", flipped" : "") << (hole.isEmpty() ? "" : ", covered");
                    // At 2, the picture holds a million pixels and more: drawn in bands of rows.
                    LayerPainter::setBandsUsed(true);
                    const int bandsBefore = LayerPainter::stepsInBands();
                    const qint64 offScreenBands = LayerPainter::offScreenPixels();
                    const QImage bands = paint();
                    if (dpr == 2 && hole.isEmpty()) {
                        EXPECT_GT(LayerPainter::stepsInBands(), bandsBefore);
                        // A band's pictures hold its rows and what their own blurs read around them:
                        // the masked shadows' picture is not made for what its shadows read beyond.
                        const qint64 cost = LayerPainter::offScreenPixels() - offScreenBands;
                        EXPECT_LT(cost, offScreenWhole * 3 / 2) << (gradient ? "gradient" : "mesh");
                    }
                    EXPECT_EQ(bands, whole) << (gradient ? "gradient, " : "") << "in bands, dpr " << dpr
                                            << (flipped ? ", flipped" : "") << (hole.isEmpty() ? "" : ", covered") << ": by up to "
                                            << largestDifference(bands, whole);
                }
            }
        }
        // A view below a bar in its window, drawn into the window's picture at its place.
        QWidget window;
        window.resize(800, 544);
        layers::LayerView view(&window);
        view.setGeometry(0, 44, 800, 500);
        view.setGeometryFlipped(true);
        view.rootLayer()->addSublayer(root);
        LayerPainter::setStripsUsed(false);
        LayerPainter::clearCaches();
        const QImage whole = window.grab().toImage();
        LayerPainter::setStripsUsed(true);
        LayerPainter::clearCaches();
        const int before = LayerPainter::stepsInStrips();
        const QImage strips = window.grab().toImage();
        EXPECT_GT(LayerPainter::stepsInStrips(), before);
        EXPECT_EQ(strips, whole) << (gradient ? "gradient, " : "") << "in a view";
    }
}

// What a layer drawn later leaves opaque is not drawn under it: the picture is the one every layer
// drawn whole gives, byte for byte, at every pixel ratio and either way up, for the editor's stack
// (a checkerboard over the view, drawn only around the backdrop card with its picture, grain and
// masked shadows, and the annotations' layer clipping the canvas with the capture and annotations
// at its edges over both); a layer wholly under the canvas is left out, and so is what the canvas
// covers of the masked shadows' picture, made ahead from the render's start.
TEST(Layers, WhatALaterLayerLeavesOpaqueIsLeftOutAndThePictureStaysTheSame)
{
    QImage checker(16, 16, QImage::Format_RGB32);
    checker.fill(QColor(250, 250, 250));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.setPixelColor(x, y, QColor(205, 205, 205)), checker.setPixelColor(x + 8, y + 8, QColor(205, 205, 205));
    QImage grain(64, 64, QImage::Format_ARGB32_Premultiplied);
    QImage mesh(40, 25, QImage::Format_RGB32);
    QImage capture(600, 380, QImage::Format_RGB32);
    quint32 seed = 5;
    for (QImage* img : {&grain, &mesh, &capture})
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const int v = int((seed >> 16) & 255);
                img->setPixel(x, y, img == &grain ? qRgba(v, v, v, 255) : qRgb((x * 5 + v / 8) & 255, (y * 3) & 255, v));
            }
    Layer::Ptr root;
    {
        Transaction::Scope still;
        root = Layer::create();
        root->setFrame(QRectF(0, 0, 800, 500));
        auto checkers = Layer::create();
        checkers->setFrame(QRectF(0, 0, 800, 500));
        checkers->setBackgroundBrush(QBrush(checker));
        root->addSublayer(checkers);
        auto card = box(QRectF(40.5, 30.25, 720, 440), QColor(204, 204, 204));
        card->setCornerRadius(24);
        card->setMasksToBounds(true);
        card->setContents(mesh);
        card->setMagnificationFilter(SamplingFilter::Linear);
        auto noise = Layer::create();
        noise->setFrame(QRectF(0, 0, 720, 440));
        noise->setBackgroundBrush(QBrush(grain));
        noise->setCompositingMode(QPainter::CompositionMode_Overlay);
        noise->setOpacity(0.14);
        card->addSublayer(noise);
        auto shadows = Layer::create();
        shadows->setFrame(QRectF(0, 0, 720, 440));
        auto cast = box(QRectF(58, 28, 604, 384), Qt::black);
        cast->setCornerRadius(10);
        castShadow(*cast, 9, QPointF(0, -7), 0.3);
        shadows->addSublayer(cast);
        auto shadowMask = Layer::create();
        shadowMask->setFrame(QRectF(0, 0, 720, 440));
        shadowMask->setBackgroundBrush(QBrush(grain));
        shadows->setMask(shadowMask);
        card->addSublayer(shadows);
        root->addSublayer(card);
        // Wholly under the canvas: never seen.
        root->addSublayer(box(QRectF(300, 200, 120, 80), QColor(200, 0, 0)));
        auto objects = Layer::create();
        objects->setFrame(QRectF(0, 0, 800, 500));
        auto clip = box(QRectF(100.25, 60.5, 600, 380), Qt::black);
        clip->setCornerRadius(12);
        objects->setMask(clip);
        auto canvas = box(QRectF(100.25, 60.5, 600, 380), QColor(240, 240, 240));
        canvas->setCornerRadius(12);
        canvas->setMasksToBounds(true);
        auto shot = Layer::create();
        shot->setFrame(QRectF(0, 0, 600, 380));
        shot->setContents(capture);
        shot->setMagnificationFilter(SamplingFilter::Linear);
        canvas->addSublayer(shot);
        objects->addSublayer(canvas);
        auto note = box(QRectF(80, 90, 140, 50), QColor(255, 230, 120));
        note->setCornerRadius(8);
        castShadow(*note, 6, QPointF(2, -4));
        objects->addSublayer(note);
        QPainterPath line;
        line.moveTo(300, 420);
        line.cubicTo(400, 480, 500, 380, 720, 430);
        auto marker = stroke(line, QColor(255, 220, 0, 200), 16);
        marker->setCompositingMode(QPainter::CompositionMode_Multiply);
        objects->addSublayer(marker);
        root->addSublayer(objects);
    }
    for (const double dpr : {1.0, 2.0}) {
        for (const bool flipped : {false, true}) {
            const auto paint = [&] {
                LayerPainter::clearCaches();
                return paintTree(*root, QSize(800, 500), dpr, flipped);
            };
            LayerPainter::setHiddenDrawn(true);
            const QImage whole = paint();
            LayerPainter::setHiddenDrawn(false);
            // In bands at a ratio of 2 (below), and drawn whole first.
            LayerPainter::setBandsUsed(false);
            const int before = LayerPainter::layersLeftOut();
            const int placesBefore = LayerPainter::stepsInPlaces();
            const int aheadBefore = LayerPainter::groupsMadeAhead();
            const qint64 coveredBefore = LayerPainter::coveredPixelsLeftOut();
            const QImage leftOut = paint();
            LayerPainter::setBandsUsed(true);
            const QImage inBands = paint();
            EXPECT_EQ(inBands, whole) << "in bands, dpr " << dpr << (flipped ? ", flipped" : "") << ": by up to "
                                      << largestDifference(inBands, whole);
            EXPECT_GT(LayerPainter::layersLeftOut(), before) << "dpr " << dpr;
            // The masked shadows' picture, made ahead from the start, leaves out what the canvas covers.
            EXPECT_GT(LayerPainter::groupsMadeAhead(), aheadBefore) << "dpr " << dpr;
            EXPECT_GT(LayerPainter::coveredPixelsLeftOut() - coveredBefore, qint64(400 * 250 * dpr * dpr)) << "dpr " << dpr;
            // The checkerboard's bands around the card are drawn at the same time.
            EXPECT_GT(LayerPainter::stepsInPlaces(), placesBefore) << "dpr " << dpr;
            EXPECT_EQ(leftOut, whole) << "dpr " << dpr << (flipped ? ", flipped" : "") << ": by up to "
                                      << largestDifference(leftOut, whole);
        }
    }
}
