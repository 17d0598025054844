/*
 * Checks how a magnifier, a source rectangle with an enlarged lens beside it, is created, laid
 * out, dragged and saved. The tests either draw one through the gesture path or add one directly
 * and feed it drag states. Changing the source rectangle does not move the lens by itself, so most
 * tests run updateCurtain() or layout() before reading lensRect. Image coordinates grow upward,
 * which is why the top row of a source is found by subtracting from the image height.
 */
#include "KindsFixture.h"

#include "objects/kinds/ObjMagnifier.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kinds_test;

namespace {

// A picture whose every pixel tells where it is: red the column, green the row from the top.
QImage located(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, 40));
    return img;
}

// Goes through the same creation path as the tool and takes the last object of the list. The
// result is null when nothing was created or the last object is of another kind, so callers assert
// it first.
ObjMagnifier* drawMagnifier(const QPointF& from, const QPointF& to)
{
    Kinds::objects().createOnClick = "ObjMagnifier";
    Kinds::gesture(from, to);
    auto& list = Kinds::objects().objects;
    return list.empty() ? nullptr : dynamic_cast<ObjMagnifier*>(list.back().get());
}

// A drag of a state from one image point to another, straight to the object.
void dragAs(ObjMagnifier& m, const QString& state, const QPointF& from, const QPointF& to)
{
    m.state = state;
    m.mouseDown(Kinds::view(from.x(), from.y()).x(), Kinds::view(from.x(), from.y()).y(), Kinds::mouse(from.x(), from.y()), 0);
    // Set again so that the drag runs in the wanted state whatever the press left there.
    m.state = state;
    m.mouseDrag(Kinds::view(to.x(), to.y()).x(), Kinds::view(to.x(), to.y()).y(), Kinds::mouse(to.x(), to.y()), 0);
    m.layout();
}

} // namespace

TEST(Magnifier, ASquareSourceGetsALensThreeTimesItsSizeDownToTheRight)
{
    Kinds k(located(400, 300));
    // Neither its own stored default nor the oval's may make a new magnifier hand-drawn.
    Kinds::setDefault("Glimra.ObjMagnifier: handdrawn", "true");
    Kinds::setDefault("Glimra.ObjOval: handdrawn", "true");
    // The drag spans 40 by 30, and the larger side gives a 40 by 40 source.
    ObjMagnifier* m = drawMagnifier(QPointF(100, 120), QPointF(140, 150));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->handdrawn);
    EXPECT_EQ(m->rect, (Rect{100, 120, 40, 40})) << "kept square on its larger side";
    Kinds::objects().updateCurtain();
    // Centre (120, 140); the lens centre 2.2 widths right and 1.4 heights down, three times as large.
    EXPECT_EQ(m->lensRect, (Rect{120 + 88 - 60, 140 - 56 - 60, 120, 120}));
    // The union of both parts: x from 100 to 148 + 120 = 268, y from 24 to 120 + 40 = 160.
    EXPECT_EQ(m->bounds(), (Rect{100, 24, 168, 136}));
    ASSERT_TRUE(m->lineEnd());
    EXPECT_GT(m->lineEnd()->x(), 120) << "the line leaves the source towards the lens";

    // The lens shows the clean capture under the source, one pixel per pixel until an export.
    const QImage lens = m->lmagnifier->contents();
    ASSERT_EQ(lens.size(), QSize(40, 40));
    EXPECT_EQ(lens.pixelColor(0, 0), QColor(100, 300 - 160, 40)) << "top left of the source";
    m->prepareForExport();
    EXPECT_EQ(m->lmagnifier->contents().size(), QSize(120, 120));
    // At factor 3, pixel (2, 2) still belongs to the first source pixel; smoothing would mix in
    // its neighbours.
    EXPECT_EQ(m->lmagnifier->contents().pixelColor(2, 2), QColor(100, 300 - 160, 40)) << "whole-pixel enlargement";
    m->rect.x1 += 10;
    Kinds::objects().updateCurtain();
    EXPECT_EQ(m->lmagnifier->contents().size(), QSize(40, 40)) << "a moved source shows its scaled crop again";
}

TEST(Magnifier, ACreationFromOutsideTheImageIsASmallSquareInside)
{
    Kinds k;
    // The press lies outside the image, so the far release point does not set the size.
    ObjMagnifier* m = drawMagnifier(QPointF(-40, -30), QPointF(300, 250));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rect.width, 40);
    EXPECT_EQ(m->rect.height, 40);
    EXPECT_GE(m->rect.x1, 0);
    EXPECT_GE(m->rect.y1, 0);
}

TEST(Magnifier, CornersKeepTheProportionsOfThePressAndSidesDoNot)
{
    Kinds k;
    auto* m = Kinds::add<ObjMagnifier>("ObjMagnifier", Rect{50, 50, 100, 50});
    ASSERT_TRUE(m);
    // The corner moves 40 right and 5 down. Unconstrained that gives 140 by 55, a ratio of about
    // 2.55 instead of 2.
    dragAs(*m, "br-resize", QPointF(150, 50), QPointF(190, 45));
    EXPECT_DOUBLE_EQ(m->rect.width / m->rect.height, 2.0);
    m->rect = Rect{50, 50, 100, 50};
    dragAs(*m, "r-resize", QPointF(150, 75), QPointF(190, 75));
    EXPECT_EQ(m->rect, (Rect{50, 50, 140, 50}));
}

TEST(Magnifier, TheLensMovesAndGrowsInWholeFactors)
{
    Kinds k;
    auto* m = Kinds::add<ObjMagnifier>("ObjMagnifier", Rect{100, 150, 40, 40});
    ASSERT_TRUE(m);
    Kinds::objects().updateCurtain();
    const QPointF centre(m->lensRect.x1 + 60, m->lensRect.y1 + 60);
    dragAs(*m, "lens-h-resize", QPointF(centre.x() + 60, centre.y()), QPointF(centre.x() - 30, centre.y()));
    EXPECT_EQ(m->factor, 2) << "never less than 2";
    // The pointer ends 81 from the lens centre: a width of 162 over a source of 40 is 4.05, so the
    // factor is 4. The unrelated press point plays no part in it.
    dragAs(*m, "lens-h-resize", QPointF(0, 0), QPointF(m->lensRect.x1 + m->lensRect.width / 2 + 81, centre.y()));
    EXPECT_EQ(m->factor, 4);

    // The lens dragged over the source: its centre inside the outline keeps the last line.
    const auto line = m->lmagline->path();
    const QPointF lens(m->lensRect.x1 + m->lensRect.width / 2, m->lensRect.y1 + m->lensRect.height / 2);
    // (120, 170) is the centre of the source, so both offsets become 0 and there is no direction
    // for a line.
    dragAs(*m, "move-lens", lens, QPointF(120, 170));
    EXPECT_DOUBLE_EQ(m->lensX, 0);
    EXPECT_DOUBLE_EQ(m->lensY, 0);
    EXPECT_FALSE(m->lineEnd());
    EXPECT_EQ(m->lmagline->path(), line);
}

TEST(Magnifier, ASourceWithoutWidthKeepsItsLastLens)
{
    Kinds k;
    auto* m = Kinds::add<ObjMagnifier>("ObjMagnifier", Rect{100, 150, 40, 40});
    ASSERT_TRUE(m);
    Kinds::objects().updateCurtain();
    const Rect lens = m->lensRect;
    // Lens offsets count in source widths, so a width of 0 must not reach a division: the drags
    // below have to leave finite numbers.
    m->rect.width = 0;
    Kinds::objects().updateCurtain();
    EXPECT_EQ(m->lensRect, lens);
    dragAs(*m, "move-lens", QPointF(200, 100), QPointF(220, 90));
    dragAs(*m, "lens-h-resize", QPointF(200, 100), QPointF(260, 90));
    EXPECT_TRUE(std::isfinite(m->lensX) && std::isfinite(m->lensY) && std::isfinite(m->factor));
    EXPECT_FALSE(m->magnifiedImage());
}

TEST(Magnifier, ShapeParameterAndSavedForm)
{
    Kinds k;
    auto* m = Kinds::add<ObjMagnifier>("ObjMagnifier", Rect{100, 150, 40, 40});
    ASSERT_TRUE(m);
    // Values other than the two known shapes, the empty one included, fall back to the oval.
    for (const auto& [value, shape] : {std::pair{"rect", "rect"}, {"oval", "oval"}, {"square", "oval"}, {"", "oval"}}) {
        m->setParam("shape", value);
        EXPECT_EQ(m->getParam("shape"), shape);
    }
    m->setParam("shape", "rect");
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjMagnifier: shape"), "rect");
    m->factor = 5;
    m->lensX = -1.5;
    const QString saved = m->dump();
    auto* copy = Kinds::add<ObjMagnifier>("ObjMagnifier", Rect{10, 10, 20, 20});
    copy->restore(saved);
    EXPECT_EQ(copy->dump(), saved);
    // 40 wide at factor 5, without an updateCurtain() in between.
    EXPECT_EQ(copy->lensRect.width, 200) << "laid out at once";
    // Both replacements depend on dump() writing the factor exactly as 5.0, the first also on the
    // comma after it.
    copy->restore(QString(saved).replace("\"factor\":5.0,", ""));
    copy->restore(QString(saved).replace("\"factor\":5.0", "\"factor\":0.0"));
    EXPECT_EQ(copy->factor, 5) << "a form without a usable factor restores nothing";
}
