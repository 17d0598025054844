#include "CanvasFixture.h"

#include <gtest/gtest.h>

using namespace canvas_test;
namespace keys = platform::keys;

namespace {

// The corner (left and top edges) of the device pixel that shows image pixel (100, 49) in the
// fixture's canvas, as a pointer over that pixel gives it.
const QPointF kInImage(700, 400);

struct CropSpy {
    // The crop tool of this build has no gesture of its own yet; its press state shows routing.
    static bool pressed() { return CropTool::shared().mousePressed; }
};

} // namespace

TEST(Router, ControlClickIsDroppedButControlShiftClickIsRouted)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    h.mouseDown(Canvas::mouse(kInImage, keys::ControlFlag), 0);
    EXPECT_EQ(h.mmode, "default");
    EXPECT_FALSE(h.pressedMouseButtons[0]);
    h.mouseDown(Canvas::mouse(kInImage, keys::ControlFlag | keys::ShiftFlag), 0);
    EXPECT_EQ(h.mmode, "croptool");
    EXPECT_TRUE(h.pressedMouseButtons[0]);
    h.mouseUp(Canvas::mouse(kInImage), 0);
    EXPECT_EQ(h.mmode, "default");
    EXPECT_FALSE(h.pressedMouseButtons[0]);
}

TEST(Router, ControlDragDragsTheImageOutAndNothingElse)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    h.mouseDown(Canvas::mouse(kInImage), 0);
    ASSERT_EQ(h.mmode, "croptool");
    const double before = h.mouseDX;
    h.mouseDragged(Canvas::mouse(kInImage + QPointF(40, 0), keys::ControlFlag), 0);
    EXPECT_TRUE(c.host.calls.contains("dragOut"));
    EXPECT_EQ(h.mouseDX, before); // the crop tool saw no drag
}

TEST(Router, ButtonsGoToTheirOwners)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    // Button 3, not wanted by the annotations: the crop tool, as a left click would.
    h.mouseDown(Canvas::mouse(kInImage), 3);
    EXPECT_EQ(h.mmode, "croptool");
    EXPECT_TRUE(CropSpy::pressed());
    h.mouseUp(Canvas::mouse(kInImage), 3);
    EXPECT_FALSE(CropSpy::pressed());
    // That press selected the region under it; the annotations get presses only while it is off.
    CropTool::shared().reset();

    // Button 4 reaches only the annotations, and only when they want it.
    h.mouseDown(Canvas::mouse(kInImage), 4);
    EXPECT_EQ(h.mmode, "default");
    ObjectHandlers::shared().createOnClick = "ObjArrow";
    h.mouseDown(Canvas::mouse(kInImage), 4);
    EXPECT_EQ(h.mmode, "objectHandlers");
    EXPECT_EQ(c.host.cursor, "crosshair");
    h.mouseUp(Canvas::mouse(kInImage), 4);
    EXPECT_EQ(h.mmode, "default");

    // Right and middle buttons pan.
    for (int b : {1, 2}) {
        h.mouseDown(Canvas::mouse(kInImage), b);
        EXPECT_EQ(h.mmode, "pan");
        EXPECT_TRUE(FrameHandlers::shared().isDragging);
        h.mouseUp(Canvas::mouse(kInImage), b);
        EXPECT_EQ(h.mmode, "default");
    }

    // With no image nothing is routed.
    c.host.image = false;
    h.mouseDown(Canvas::mouse(kInImage), 0);
    EXPECT_EQ(h.mmode, "default");
}

TEST(Router, AGestureStartedOverAnotherReturnsToIt)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    h.mouseDown(Canvas::mouse(kInImage), 0); // crop, its release never arrives
    h.mouseDown(Canvas::mouse(kInImage), 1); // pan
    EXPECT_EQ(h.mmodePrev, "croptool");
    h.mouseUp(Canvas::mouse(kInImage), 1);
    EXPECT_EQ(h.mmode, "croptool");
}

TEST(Router, DoubleClickCyclesTheActiveAnnotationsStyle)
{
    Canvas c;
    ObjectHandlers& objects = ObjectHandlers::shared();
    auto object = objects.addObject("ObjArrow", Rect{50, 20, 100, 60});
    ASSERT_TRUE(object);
    Handlers& h = Handlers::shared();
    h.mouseDown(Canvas::mouse(kInImage, 0, 2), 0);
    EXPECT_EQ(h.mmode, "objectHandlers");
    h.mouseUp(Canvas::mouse(kInImage, 0, 2), 0);
    EXPECT_EQ(static_cast<TestObject*>(object.get())->cycled, 1);

    // A double click with no active annotation writes the error line and nothing else.
    objects.deactivate();
    objects.createOnClick = "ObjArrow";
    const QPointF elsewhere(1300, 900);
    h.mouseDown(Canvas::mouse(elsewhere, 0, 2), 0);
    ASSERT_EQ(h.mmode, "objectHandlers");
    h.mouseUp(Canvas::mouse(elsewhere, 0, 2), 0);
    EXPECT_EQ(static_cast<TestObject*>(object.get())->cycled, 1);
    const auto oops = Canvas::events("oops");
    ASSERT_FALSE(oops.empty());
    EXPECT_EQ(oops.back().value("function", std::string()), "dblClick(event:point:button:)");
}

TEST(Router, ScrollWhileTheRulerIsOnTunesItsSensitivity)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    Ruler& r = Ruler::shared();
    h.mouseMoved(Canvas::mouse(kInImage));
    h.keyDown(nullptr, key(keys::UpArrow));
    ASSERT_TRUE(r.on);
    const double zoom = Framer::shared().zoom();
    struct Case {
        double from, delta, to;
    } cases[] = {{19.5, 2, 20}, {3.54, -25, 0}, {5, 1.5, 6.5}};
    for (const Case& k : cases) {
        r.sensitivity = k.from;
        ScrollEvt e;
        e.location = Canvas::at(kInImage);
        e.deltaY = k.delta;
        h.scrollWheel(e);
        EXPECT_DOUBLE_EQ(r.sensitivity, k.to);
    }
    EXPECT_EQ(Framer::shared().zoom(), zoom);
    EXPECT_FALSE(Canvas::events("ruler:sensitivity").empty());

    // A click while the ruler is on goes to the ruler only.
    h.mouseDown(Canvas::mouse(kInImage), 0);
    EXPECT_EQ(h.mmode, "default");
    EXPECT_FALSE(CropTool::shared().mousePressed);
}

TEST(Router, PointerMovesReadTheColourAndEndTheRulerWithoutItsKeys)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    // The read-out takes the middle of the pixel under the pointer.
    h.mouseMoved(Canvas::mouse(kInImage));
    EXPECT_EQ(c.host.calls.last(), "identifyColor(0,100.5,49.5)");
    h.mouseMoved(Canvas::mouse(kInImage, keys::ShiftFlag));
    EXPECT_EQ(c.host.calls.last(), "identifyColor(1,100.5,49.5)");
    EXPECT_EQ(h.mouseDX, 700);
    EXPECT_EQ(h.mouseDY, 400);

    Ruler::shared().on = true;
    Ruler::shared().sensitivity = 7;
    h.mouseMoved(Canvas::mouse(kInImage));
    EXPECT_FALSE(Ruler::shared().on);
    EXPECT_EQ(Ruler::shared().sensitivity, 3.54);
}

TEST(Router, ViewPointsAreThePointersOwnDevicePixel)
{
    Canvas c;
    // 10 points from the left, 20 from the top of a canvas 500 points high, at a ratio of 2.
    EXPECT_EQ(Handlers::viewPoint(QPointF(10, 20)), QPointF(20, 960));
}
