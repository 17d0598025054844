/*
 * Checks the measuring ruler object: its label text and unit, where the label stands, and how
 * dragging, clicking and saving change them. The field dpr is the divisor that turns image pixels
 * into the number shown, and 1 means the label counts pixels. The label's position is a pair:
 * tperc runs along the bar as a fraction of its length, tdist away from it in points. Text and
 * position reach the screen at a layout, so tests call updateCurtain() after writing fields
 * directly.
 */
#include "KindsFixture.h"

#include "editor/Ruler.h"
#include "foundation/Settings.h"
#include "objects/kinds/ObjRuler.h"

#include <gtest/gtest.h>

using namespace kinds_test;
namespace keys = platform::keys;

namespace {

// Lays the ruler out before returning it, so that textRect is filled in for labelCentre(). Rulers
// here have a thickness of 0, hence the explicit direction.
ObjRuler* addRuler(const Rect& r, bool vertical = true)
{
    auto* ruler = Kinds::add<ObjRuler>("ObjRuler", r);
    if (ruler) {
        ruler->setVertical(vertical);
        Kinds::objects().updateCurtain();
    }
    return ruler;
}

// Converts from image to view coordinates. The result is only as fresh as the last layout, so take
// it again after the label changes.
QPointF labelCentre(const ObjRuler& r)
{
    return Kinds::view(r.textRect.x1 + r.textRect.width / 2, r.textRect.y1 + r.textRect.height / 2);
}

} // namespace

TEST(MeasuringRuler, TheLabelGivesTheLengthInPixelsOrPoints)
{
    struct Case {
        bool vertical;
        double length, divisor;
        // Lengths are not rounded: 100 / 3 is written with the full digits of the double.
        const char* text;
    } cases[] = {
        {true, 120, 2.0, "60pt"}, {true, 120, 1.0, "120px"}, {true, 121, 2.0, "60.5pt"},
        {false, 121, 2.0, "60.5pt"}, {false, 90, 3.0, "30pt"}, {true, 100, 3.0, "33.333333333333336pt"},
    };
    Kinds k;
    for (const Case& c : cases) {
        ObjRuler* r = addRuler(c.vertical ? Rect{50, 50, 0, c.length} : Rect{50, 50, c.length, 0}, c.vertical);
        ASSERT_TRUE(r);
        r->dpr = c.divisor;
        EXPECT_EQ(r->measureText(), c.text);
        // measureText() follows the divisor at once, but the text layer gets its string in the
        // layout.
        Kinds::objects().updateCurtain();
        EXPECT_EQ(r->ltext->string(), c.text);
        EXPECT_EQ(r->getParam("rulerPixels"), c.divisor == 1.0 ? "px" : "pt");
    }
}

TEST(MeasuringRuler, AnImprintedRulerFollowsTheDisplayAndFlipsItsLabelOnce)
{
    for (double ratio : {2.0, 3.0}) {
        Kinds k(solidImage(400, 300), ratio);
        // Only 5 pixels remain to the right of the bar in an image 400 wide, too few for a label
        // 12 points away.
        ObjRuler* r = addRuler(Rect{395, 50, 0, 120});
        ASSERT_TRUE(r);
        r->imprinted(true);
        EXPECT_EQ(r->dpr, ratio) << "points follow the display's scale";
        Kinds::objects().updateCurtain();
        EXPECT_LT(r->tdist, -12) << "the label would pass the right edge";
        EXPECT_LE(r->textRect.x1 + r->textRect.width, 395) << "it stands left of the bar";
        // Puts the label back on the crowded side by hand. It has to stay there, as the first
        // layout has used up the permission to flip.
        r->tdist = 12;
        Kinds::objects().updateCurtain();
        EXPECT_EQ(r->tdist, 12) << "a later layout does not flip again";

        ObjRuler* inside = addRuler(Rect{50, 50, 0, 120});
        inside->imprinted(true);
        Kinds::objects().updateCurtain();
        EXPECT_EQ(inside->tdist, 12);
        // The permission ends with the first layout even when no flip was needed.
        EXPECT_FALSE(inside->flipIfNeeded);

        inside->setParam("rulerPixels", "px");
        EXPECT_EQ(inside->dpr, 1.0);
        inside->setParam("rulerPixels", "pt");
        EXPECT_EQ(inside->dpr, 2.0) << "points of the control divide by 2, whatever the display";
    }
    Kinds k;
    // With real pixels on, an imprinted ruler starts with a divisor of 1 despite the display's
    // scale.
    Settings::shared().setRealPixels(true);
    ObjRuler* r = addRuler(Rect{50, 50, 120, 0}, false);
    r->imprinted(false);
    EXPECT_EQ(r->dpr, 1.0);
    EXPECT_EQ(r->measureText(), "120px");
}

TEST(MeasuringRuler, ThePixelRulerLeavesAnImprintedRuler)
{
    Kinds k;
    Handlers::shared().mouseMoved(canvas_test::Canvas::mouse(Kinds::view(100.5, 50.5)));
    // The key turns the pixel ruler on at the pointer, which must therefore be placed first.
    Handlers::shared().keyDown(nullptr, key(keys::UpArrow));
    ASSERT_TRUE(Ruler::shared().on);
    Ruler::shared().imprint();
    ASSERT_EQ(Kinds::objects().objects.size(), 1u);
    auto* r = dynamic_cast<ObjRuler*>(Kinds::objects().objects[0].get());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->vertical);
    EXPECT_EQ(r->tdist, 12);
    EXPECT_EQ(r->dpr, 2.0);
    EXPECT_EQ(r->measureText(), "150pt") << "the whole 300-pixel column of a plain image";
}

TEST(MeasuringRuler, TheLabelDragsAlongAndAwayWithinItsLimits)
{
    Kinds k;
    ObjectHandlers& m = Kinds::objects();
    ObjRuler* r = addRuler(Rect{100, 50, 0, 100});
    ASSERT_TRUE(r);
    const QPointF from = labelCentre(*r);
    m.mouseDown(canvas_test::Canvas::mouse(from), from, 0);
    EXPECT_EQ(r->state, "move-text");
    // 2000 device pixels along the bar is far past the limit, while the 20 sideways are within it.
    const QPointF far(from.x() + 20, from.y() + 2000);
    m.mouseDrag(canvas_test::Canvas::mouse(far), far, 0);
    m.mouseUp(canvas_test::Canvas::mouse(far), far, 0);
    m.updateCurtain();
    // The limit of 30 points is 60 pixels at ratio 2, or 0.6 of the 100-pixel bar, giving 1.6.
    EXPECT_DOUBLE_EQ(r->tperc, 30 * 2.0 / 100 + 1) << "30 points past the end";
    EXPECT_DOUBLE_EQ(r->tdist, 20 + 10) << "20 device pixels right: 10 points";
    EXPECT_EQ(r->rect, (Rect{100, 50, 0, 100})) << "the bar stays";

    ObjRuler* h = addRuler(Rect{100, 200, 80, 0}, false);
    // A value written straight to the field is limited too, by the layout: 50 points before the
    // start are 100 pixels, so -1.25 of a bar 80 long.
    h->tperc = -10;
    m.updateCurtain();
    EXPECT_DOUBLE_EQ(h->tperc, -50 * 2.0 / 80);
}

TEST(MeasuringRuler, CommandClickOrDoubleClickOnTheLabelSwitchesTheUnit)
{
    Kinds k;
    ObjectHandlers& m = Kinds::objects();
    ObjRuler* r = addRuler(Rect{100, 50, 0, 120});
    ASSERT_TRUE(r);
    const QPointF bar = Kinds::view(100, 110);
    m.mouseDown(canvas_test::Canvas::mouse(bar, keys::CommandFlag), bar, 0);
    m.mouseUp(canvas_test::Canvas::mouse(bar, keys::CommandFlag), bar, 0);
    EXPECT_EQ(r->dpr, 2.0) << "the bar is not the label";

    m.updateCurtain();
    const QPointF label = labelCentre(*r);
    m.mouseDown(canvas_test::Canvas::mouse(label, keys::CommandFlag), label, 0);
    m.mouseUp(canvas_test::Canvas::mouse(label, keys::CommandFlag), label, 0);
    EXPECT_EQ(r->dpr, 1.0);
    EXPECT_EQ(r->ltext->string(), "120px") << "shown at once";

    // The shorter or longer text may have moved the label, so its centre is taken after a new
    // layout.
    m.updateCurtain();
    r->cycleStyle(labelCentre(*r), canvas_test::Canvas::mouse(labelCentre(*r)), 0);
    EXPECT_EQ(r->dpr, 2.0);
    // The point decides: cycleStyle() on the bar leaves the unit alone.
    r->cycleStyle(bar, canvas_test::Canvas::mouse(bar), 0);
    EXPECT_EQ(r->dpr, 2.0);
}

TEST(MeasuringRuler, DragsKeepALengthAndTheSavedFormRoundTrips)
{
    Kinds k;
    ObjRuler* r = addRuler(Rect{100, 50, 0, 100});
    ASSERT_TRUE(r);
    r->state = "t-resize";
    r->mouseDown(Kinds::view(100, 150).x(), Kinds::view(100, 150).y(), Kinds::mouse(100, 150), 0);
    // The top end is pulled to 20, below the bottom end at 50. The height stops at 1 instead of
    // turning negative.
    r->mouseDrag(Kinds::view(100, 20).x(), Kinds::view(100, 20).y(), Kinds::mouse(100, 20), 0);
    EXPECT_EQ(r->rect.height, 1) << "never below one pixel";

    r->rect = Rect{100, 50, 0, 100};
    r->dpr = 1.0;
    r->tperc = 0.25;
    r->tdist = -14;
    r->color = QColor(Qt::white);
    const QString saved = r->dump();
    // Starts out horizontal so that the restore has to change the direction, and with it the
    // knob's cursor.
    ObjRuler* copy = addRuler(Rect{0, 0, 10, 0}, false);
    copy->restore(saved);
    EXPECT_EQ(copy->dump(), saved);
    EXPECT_TRUE(copy->vertical);
    EXPECT_EQ(copy->knobs[0]->cursor, "b-resize");
    EXPECT_EQ(copy->ltext->foregroundColor(), QColor(Qt::black)) << "a bright plate takes a dark label";

    const Rect before = copy->rect;
    // Both edits need the exact text that dump() writes. Each form is refused as a whole, so
    // neither the rectangle nor the divisor changes.
    copy->restore(QString(saved).replace(R"("dpr":1.0)", R"("dpr":0.0)"));
    copy->restore(QString(saved).replace(R"("vertical":true,)", ""));
    EXPECT_EQ(copy->rect, before);
    EXPECT_EQ(copy->dpr, 1.0) << "a divisor of 0 or a missing key restores nothing";
}

TEST(MeasuringRuler, OnADisplayOfRatioOneTheLabelSwitchesToPointsToo)
{
    Kinds k(solidImage(400, 300), 1);
    ObjRuler* r = addRuler(Rect{100, 50, 0, 120});
    ASSERT_TRUE(r);
    r->dpr = 1.0;
    Kinds::objects().updateCurtain();
    // Points always divide by 2 here. Dividing by the display's ratio of 1 would leave the number
    // at 120 and make the two units look alike.
    r->cycleStyle(labelCentre(*r), canvas_test::Canvas::mouse(labelCentre(*r)), 0);
    EXPECT_EQ(r->getParam("rulerPixels"), "pt");
    EXPECT_EQ(r->ltext->string(), "60pt");
    r->setParam("rulerPixels", "pt");
    EXPECT_EQ(r->measureText(), "60pt");
}
