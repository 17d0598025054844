/*
 * Drives zooming and panning from each kind of input and checks the zoom, the origin and the
 * recorded method names. Wheel and pinch tests send real Qt events to a ShotView, while mouse and
 * key tests call the shared handlers directly. Both ways end in the one shared Framer, whose zoom
 * and origin place the image in the canvas. Positions are device pixels with y running upwards, in
 * a canvas 1600 by 1000 with an image of 400 by 300. Delayed corrections run only when the manual
 * clock is advanced.
 */
#include "CanvasFixture.h"

#include "editor/ShotView.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace canvas_test;
namespace keys = platform::keys;

namespace {

const QPointingDevice* touchpad()
{
    // Static, because events keep only a pointer to the device. Its touchpad type sets these
    // events apart from those of the primary pointing device, which the wheel helper uses by
    // default.
    static QPointingDevice device("test touchpad", 77, QInputDevice::DeviceType::TouchPad,
                                  QPointingDevice::PointerType::Finger,
                                  QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
    return &device;
}

// A canvas with a view that receives Qt's own events.
struct ViewCanvas : Canvas {
    // The view is built after the Canvas base and destroyed before it, so the fixture is in place
    // for the view's whole life.
    ShotView view;
    // A wheel event at a view point (device pixels).
    void wheel(const QPointF& v, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers mods = Qt::NoModifier,
               const QPointingDevice* device = QPointingDevice::primaryPointingDevice(),
               Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        // Qt wants widget coordinates, so the view point is converted with the framing of the
        // moment. The event is delivered before sendEvent returns, and callers can check the
        // result on their next line.
        const QPointF w = Framer::shared().viewToWidget(v);
        QWheelEvent e(w, w, pixels, angle, Qt::NoButton, mods, phase, false, Qt::MouseEventNotSynthesized, device);
        QCoreApplication::sendEvent(&view, &e);
    }
    void pinch(const QPointF& v, double value, Qt::NativeGestureType type = Qt::ZoomNativeGesture)
    {
        // For a zoom gesture the value is the change in magnification since the previous event,
        // not a total; the end of a gesture carries 0.
        const QPointF w = Framer::shared().viewToWidget(v);
        QNativeGestureEvent e(type, touchpad(), 2, w, w, w, value, QPointF());
        QCoreApplication::sendEvent(&view, &e);
    }
};

// Holds for the current zoom and origin only; take it again after either changes.
QPointF imageCentreInView()
{
    const Framer& f = Framer::shared();
    return f.imageToView(QPointF(f.source.width / 2, f.source.height / 2));
}

} // namespace

TEST(ZoomPan, ClassicWheelZoomsStepwiseAboutThePointer)
{
    ViewCanvas c;
    const QPointF p = imageCentreInView();
    std::vector<double> zooms;
    for (int i = 0; i < 3; ++i) {
        c.wheel(p, QPoint(0, 120));
        zooms.push_back(Framer::shared().zoom());
    }
    // An angle of 120 is one notch, and each notch is one step up from the starting zoom of 1.
    EXPECT_EQ(zooms, (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(Canvas::lastMethod("zoom"), "wheel");
    // The image point under the pointer stays there.
    const QPointF under = Framer::shared().viewToImage(p);
    EXPECT_NEAR(under.x(), 200, 0.5);
    EXPECT_NEAR(under.y(), 150, 0.5);

    // With the direction swapped, the same turn steps down from 6 to 4.
    Settings::shared().setAltZoomDirection(true);
    c.wheel(p, QPoint(0, 120));
    EXPECT_EQ(Framer::shared().zoom(), 4);
}

TEST(ZoomPan, AHighResolutionWheelStepsOncePerNotch)
{
    ViewCanvas c;
    const QPointF p = imageCentreInView();
    // One notch sent in eight parts of 15 is one step.
    for (int i = 0; i < 7; ++i)
        c.wheel(p, QPoint(0, 15));
    // Seven parts make 105, short of the 120 a step needs; the eighth completes it.
    EXPECT_EQ(Framer::shared().zoom(), 1);
    c.wheel(p, QPoint(0, 15));
    EXPECT_EQ(Framer::shared().zoom(), 2);
    // Two notches at once are two steps; a turn back drops the part of a notch left over.
    c.wheel(p, QPoint(0, 60));
    // The turn back first discards the 60 collected, so -240 is two full steps, from 2 to 1 to
    // 0.5. Had the 60 been kept, -180 would have given one step and a zoom of 1.
    c.wheel(p, QPoint(0, -240));
    EXPECT_EQ(Framer::shared().zoom(), 0.5);
    // Half a notch in the new direction is not enough for a step.
    c.wheel(p, QPoint(0, 60));
    EXPECT_EQ(Framer::shared().zoom(), 0.5);
}

TEST(ZoomPan, WheelZoomMayLeaveTheCanvasAndGlidesBackAfterwards)
{
    ViewCanvas c;
    Framer& f = Framer::shared();
    // Beside the image: it is first pulled so that its edge lies under the pointer.
    c.wheel(QPointF(1550, 500), QPoint(0, 120));
    EXPECT_EQ(f.zoom(), 2);
    // Image x 400 is the right edge, the one nearest to the pointer.
    EXPECT_NEAR(f.imageToView(QPointF(400, 0)).x(), 1550, 0.5);

    // Zooming about a point 100 device pixels below the top leaves a gap wider than the margin
    // (20 × zoom); it stays during the gesture and closes 0.4 s + 0.05 s after the last event.
    f.setZoom(1);
    f.center();
    // The centred image reaches up to 650, so it is first pulled until its top edge lies at 900.
    // Zooming about that point keeps the edge there.
    c.wheel(QPointF(800, 900), QPoint(0, 120));
    c.wheel(QPointF(800, 900), QPoint(0, 120));
    EXPECT_EQ(f.zoom(), 4);
    EXPECT_NEAR(f.imageToView(QPointF(0, 300)).y(), 900, 0.5);
    EXPECT_FALSE(FrameHandlers::shared().enforceConstraints);
    // Past the 0.4 s delay the constraints are in force again, but the image has not moved yet.
    c.clock->advance(0.41);
    EXPECT_TRUE(FrameHandlers::shared().enforceConstraints);
    EXPECT_NEAR(f.imageToView(QPointF(0, 300)).y(), 900, 0.5);
    c.clock->advance(0.05);
    // At zoom 4 the margin is 20 × 4 = 80, so the gap of 100 shrinks until the top edge is at 1000
    // - 80 = 920.
    EXPECT_NEAR(f.imageToView(QPointF(0, 300)).y(), 920, 0.5);
}

TEST(ZoomPan, TouchpadPansAndZoomsFinelyOnlyWithCommand)
{
    ViewCanvas c;
    Framer& f = Framer::shared();
    const double bx = f.bx(), by = f.by();
    c.wheel(imageCentreInView(), QPoint(), QPoint(3, 5), Qt::NoModifier, touchpad(), Qt::ScrollUpdate);
    EXPECT_EQ(f.zoom(), 1);
    // Scrolling by 3 and 5 points moves the image by 12 and 20 device pixels. The vertical part is
    // subtracted because y runs upwards in the view.
    EXPECT_EQ(f.bx(), bx + 2 * 3 * 2);
    EXPECT_EQ(f.by(), by - 2 * 5 * 2);
    EXPECT_EQ(Canvas::lastMethod("pan"), "trackpad");

    // Command alone: one fine step per 10 points of scrolling, and no pull-back is scheduled.
    for (int i = 0; i < 2; ++i)
        c.wheel(imageCentreInView(), QPoint(), QPoint(0, 4), Qt::ControlModifier, touchpad(), Qt::ScrollUpdate);
    EXPECT_EQ(f.zoom(), 1);
    // Two events add up to 8, below the 10 a step costs. The third makes 12: one step to 1.25,
    // with 2 carried over.
    c.wheel(imageCentreInView(), QPoint(), QPoint(0, 4), Qt::ControlModifier, touchpad(), Qt::ScrollUpdate);
    EXPECT_EQ(f.zoom(), 1.25);
    EXPECT_DOUBLE_EQ(FrameHandlers::shared().totalScrollDelta, 2);
    EXPECT_FALSE(FrameHandlers::shared().tmrScrollCheckConstraints.isValid());
    EXPECT_EQ(Canvas::lastMethod("zoom"), "Trackpad-wheel+Cmd");

    // Coasting after the fingers left does not zoom.
    c.wheel(imageCentreInView(), QPoint(), QPoint(0, 40), Qt::ControlModifier, touchpad(), Qt::ScrollMomentum);
    // As ordinary scrolling, 40 points would have been four steps.
    EXPECT_EQ(f.zoom(), 1.25);
}

TEST(ZoomPan, PinchStepsOncePerEventAndKeepsTheRemainder)
{
    ViewCanvas c;
    c.pinch(imageCentreInView(), 0.25);
    EXPECT_EQ(Framer::shared().zoom(), 1.25);
    // A step costs 0.1 of magnification. The first event brings 0.25 but makes one step, leaving
    // 0.15; the second adds 0.01, which is enough for another step and leaves 0.06.
    EXPECT_NEAR(FrameHandlers::shared().accMagnification, 0.15, 1e-9);
    c.pinch(imageCentreInView(), 0.01);
    EXPECT_EQ(Framer::shared().zoom(), 1.5);
    EXPECT_NEAR(FrameHandlers::shared().accMagnification, 0.06, 1e-9);
    EXPECT_EQ(Canvas::lastMethod("zoom"), "pinch");

    EXPECT_FALSE(FrameHandlers::shared().timerAdjustPosition.isValid());
    // The position is corrected after the fingers lift, so the timer must not start while the
    // pinch goes on.
    c.pinch(imageCentreInView(), 0, Qt::EndNativeGesture);
    EXPECT_TRUE(FrameHandlers::shared().timerAdjustPosition.isValid());
}

TEST(ZoomPan, ZoomKeyClickClimbsTheLadderAndDragFitsTheMarquee)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    PressedKeys::shared().press(keys::Z);
    Framer& f = Framer::shared();
    // Pairs of the zoom before the click and after it; 64 is the top and stays.
    const std::vector<std::pair<double, double>> ladder = {{2, 4}, {4, 16}, {16, 64}, {64, 64}};
    for (const auto& [from, to] : ladder) {
        f.setZoom(from);
        f.center();
        const QPointF p = imageCentreInView();
        // The release lies 3 and 4 pixels away from the press, a distance of 5. The checks follow
        // the release point, as that is the one the zoom holds in place.
        const QPointF q = p + QPointF(3, 4);
        const QPointF before = f.viewToImage(q);
        h.mouseDown(Canvas::mouse(p), 0);
        EXPECT_EQ(h.mmode, "pan");
        // With the zoom key held, pan mode does not drag the image.
        EXPECT_FALSE(FrameHandlers::shared().isDragging);
        EXPECT_EQ(c.host.cursor, "zoom");
        h.mouseUp(Canvas::mouse(q), 0); // 5 device pixels: a click
        EXPECT_EQ(f.zoom(), to) << from;
        // The clicked point stays under the pointer.
        EXPECT_NEAR(f.viewToImage(q).x(), before.x(), 1.0 / to);
        EXPECT_NEAR(f.viewToImage(q).y(), before.y(), 1.0 / to);
        PressedKeys::shared().press(keys::Z);
    }
    EXPECT_EQ(Canvas::lastMethod("zoom"), "z+click");

    // A drag of 6 device pixels is a marquee: the dragged rectangle is fitted.
    f.setZoom(1);
    // Z is still held from the last pass, so this drag belongs to the zoom key.
    f.center();
    const QPointF a = imageCentreInView();
    h.mouseDown(Canvas::mouse(a), 0);
    h.mouseDragged(Canvas::mouse(a + QPointF(100, 60)), 0);
    EXPECT_FALSE(FrameHandlers::shared().lmarquee->isHidden());
    h.mouseUp(Canvas::mouse(a + QPointF(100, 60)), 0);
    EXPECT_TRUE(FrameHandlers::shared().lmarquee->isHidden());
    // At zoom 1 the marquee covers 100 by 60 image pixels, which would fill the canvas at about
    // 16; 8 is a loose lower bound.
    EXPECT_GE(f.zoom(), 8);
    const auto drags = Canvas::events("zoom");
    ASSERT_FALSE(drags.empty());
    EXPECT_EQ(drags.back().value("method", std::string()), "z+drag");
    // The diagonal of 100 by 60 is 116.6, recorded as a rounded number with one decimal.
    EXPECT_EQ(drags.back().value("dragdistance", std::string()), "117.0");
}

TEST(ZoomPan, DragPansAndNamesTheButtonAndSpace)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    Framer& f = Framer::shared();
    const QPointF p = imageCentreInView();

    PressedKeys::shared().press(keys::Space);
    // The key was put into the set directly, without passing through the handlers, so the cursor
    // has to be refreshed by hand.
    h.updateCursor();
    EXPECT_EQ(c.host.cursor, "open-hand");
    const double bx = f.bx(), by = f.by();
    h.mouseDown(Canvas::mouse(p), 0);
    h.mouseDragged(Canvas::mouse(p + QPointF(30, -20)), 0);
    EXPECT_EQ(c.host.cursor, "closed-hand");
    EXPECT_EQ(f.bx(), bx + 30);
    EXPECT_EQ(f.by(), by - 20);
    EXPECT_EQ(Canvas::lastMethod("pan"), "mouse:Space+0");
    h.mouseUp(Canvas::mouse(p + QPointF(30, -20)), 0);
    EXPECT_EQ(h.mmode, "default");
    // Space must be gone before the next drag, or its name would appear in the method again.
    PressedKeys::shared().pressed.clear();

    h.mouseDown(Canvas::mouse(p), 1);
    h.mouseDragged(Canvas::mouse(p + QPointF(-10, 0)), 1);
    h.mouseUp(Canvas::mouse(p + QPointF(-10, 0)), 1);
    EXPECT_EQ(Canvas::lastMethod("pan"), "mouse:1");
}

TEST(ZoomPan, CommandsAndKeys)
{
    Canvas c;
    Framer& f = Framer::shared();
    FrameHandlers& fh = FrameHandlers::shared();

    // Shift+0: actual pixels, the small image centred; 0 alone does nothing here.
    f.setZoom(4);
    // Moves the image off centre, so that the centring below can be seen.
    f.placeOrigin(0, 0);
    fh.handleZoomKey(key(keys::Digit0));
    EXPECT_EQ(f.zoom(), 4);
    fh.handleZoomKey(key(keys::Digit0, true));
    EXPECT_EQ(f.zoom(), 1);
    EXPECT_EQ(f.bx(), (1600 - 400) / 2);
    EXPECT_EQ(f.by(), (1000 - 300) / 2);
    EXPECT_EQ(Canvas::lastMethod("zoom"), "hotkey:Shift+0");
    fh.handleZoomKey(key(keys::Digit1, true, true));
    EXPECT_EQ(Canvas::lastMethod("zoom"), "hotkey:Cmd+Shift+1");
    fh.handleZoomKey(key(keys::Equal, true));
    EXPECT_EQ(f.zoom(), 4);
    fh.handleZoomKey(key(keys::KeypadMinus, true));
    EXPECT_EQ(f.zoom(), 2);

    // Corner zooms need a selection; they animate from a low zoom and jump from a high one.
    fh.zoomToSelectionTopLeft();
    // No selection exists yet, so the command leaves the zoom alone.
    EXPECT_EQ(f.zoom(), 2);
    CropTool::shared().setSelection(Rect{150, 120, 100, 50});
    auto& objects = *Painter::shared().lobjects;
    // Animations left by earlier steps would make the next check pass by themselves.
    objects.removeAllAnimations();
    fh.zoomToSelectionTopLeft();
    EXPECT_EQ(f.zoom(), 16);
    EXPECT_TRUE(objects.hasAnimations());
    f.setZoom(12);
    objects.removeAllAnimations();
    fh.zoomToSelectionBottomRight();
    EXPECT_FALSE(objects.hasAnimations());
    // The selection spans x 150 to 250 and y 120 to 170. With y upwards its bottom right corner is
    // (250, 120), which lands in the middle of the canvas at (800, 500).
    EXPECT_NEAR(f.imageToView(QPointF(250, 120)).x(), 800, 0.5);
    EXPECT_NEAR(f.imageToView(QPointF(250, 120)).y(), 500, 0.5);

    // Zoom to selection fits the crop selection.
    fh.zoomToSelection();
    EXPECT_EQ(f.zoom(), 12);
    // The middle of the selection is (150 + 50, 120 + 25).
    EXPECT_NEAR(f.imageToView(QPointF(200, 145)).x(), 800, 1);
    EXPECT_NEAR(f.imageToView(QPointF(200, 145)).y(), 500, 1);
}
