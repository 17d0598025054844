// Pins: their opening size, zoom steps, snapping, keys, transparency, scroll zoom and Edit.
#include "app/EditorFixture.h"

#include "editor/ShotView.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlMouseListener.h"
#include "output/ImageView.h"
#include "output/PinViewController.h"
#include "output/PinWindowController.h"

#include <QAction>
#include <QTest>

namespace {

// Checks pins on two levels. The PinGeometry tests pass plain numbers to the static sizing, zoom
// and snapping functions and open no window, while the Pins tests put a pin on screen through
// logic().pinImage and drive it with keys, menu actions, scroll events and the mouse. Results are
// read from the state of the pin and its controller and, in many tests, also from the telemetry
// events sent along the way. The helpers keep one order: set the ratio, pin the picture, settle,
// and only then hand the pin to the test.
struct Pins : EditorFixture {
    // A pin of a picture of that size in pixels at a ratio of 1, mid-screen.
    PinWindowController* pin(QSize pixels = {400, 300}, double dpr = 1)
    {
        // Set before pinning, so that the pin is sized at this ratio: at 1, a picture of 400 × 300
        // pixels opens at 400 × 300 points.
        Framer::shared().setDpr(dpr);
        logic().pinImage(solid(pixels.width(), pixels.height()), QPointF(700, 500));
        settle();
        // ASSERT_* returns without a value and so cannot stand in a function that returns a
        // pointer. A failure is noted here, null is returned, and callers can stop on it with
        // ASSERT_NE.
        EXPECT_FALSE(logic().pins.empty());
        // Takes the last entry, so with several pins open it is the one at the end of the map. The
        // cast gives null for a widget of another class.
        return logic().pins.empty() ? nullptr : qobject_cast<PinWindowController*>(logic().pins.rbegin()->second.data());
    }
    void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(w, key, mods);
        settle();
    }
    // Builds a scroll event with subtype 1, whose deltas add up until they make a step. The wheel
    // events below keep the default subtype and step at once.
    static ScrollEvt trackpad(double dy)
    {
        ScrollEvt s;
        s.subtype = 1;
        s.deltaY = dy;
        return s;
    }
};

} // namespace

TEST(PinGeometry, LargePicturesOpenAtHalfSizeAndSmallOnesScaleUniformly)
{
    // An empty screen means that none is known, and a built-in limit then decides: 900 × 500 stays
    // whole, but 900 × 580 is already halved to 450 × 290.
    struct Case {
        QSizeF points;
        std::optional<QSizeF> screen;
        QSizeF size;
    } cases[] = {
        {{1500, 1000}, QSizeF(1440, 900), {750, 500}},
        {{1000, 100}, QSizeF(1440, 900), {1000, 100}},
        {{900, 500}, std::nullopt, {900, 500}},
        {{900, 580}, std::nullopt, {450, 290}},
        {{960, 100}, std::nullopt, {480, 50}},
        // Never under 44 points on a side, and the picture's shape is kept.
        {{20, 10}, QSizeF(1440, 900), {88, 44}},
        {{30, 30}, std::nullopt, {44, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points.width()) + "x" + std::to_string(c.points.height()));
        // The short side sets the smallest scale: for 20 × 10 it is 44 / 10 = 4.4, which gives 88
        // × 44.
        const QSizeF got = PinWindowController::initialSize(c.points, c.screen);
        EXPECT_NEAR(got.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.size.height(), 1e-9);
    }
}

TEST(PinGeometry, ZoomStepsSnapAndStopAtTheirLimits)
{
    // Neighbours in the list are one step apart. A step in multiplies by about 1.26 and then
    // snaps: 100 becomes 126 and lands on 125, 125 becomes 157.5 and lands on 150.
    const std::vector<int> in = {100, 125, 150, 200};
    for (size_t i = 0; i + 1 < in.size(); ++i)
        EXPECT_EQ(PinWindowController::zoomStep(400, in[i], true, 1920), in[i + 1]);
    // A step out multiplies by about 0.794: 100 gives 79.4, expected as 80, and 80 gives 63.5,
    // expected as 65.
    const std::vector<int> out = {100, 80, 65, 50};
    for (size_t i = 0; i + 1 < out.size(); ++i)
        EXPECT_EQ(PinWindowController::zoomStep(400, out[i], false, 1920), out[i + 1]);
    // Out stops at a shown width of 100 points, in at twice the screen width (3840 without one).
    EXPECT_EQ(PinWindowController::zoomStep(100, 100, false, 1920), std::nullopt);
    // 1000 points at 400 % are shown 4000 wide, past 2 × 1920 = 3840, so there is no further step.
    EXPECT_EQ(PinWindowController::zoomStep(1000, 400, true, 1920), std::nullopt);
    EXPECT_EQ(PinWindowController::zoomStep(1000, 384, true, std::nullopt), std::nullopt);
    // The limit is held against the width before the step. At 383 % the pin is 3830 wide, still
    // under 3840, so one more step is granted although 475 % is 4750 points.
    EXPECT_EQ(PinWindowController::zoomStep(1000, 383, true, std::nullopt), 475);
}

TEST(PinGeometry, DraggedEdgesSnapToHalfWholeAndDouble)
{
    const QSizeF base(400, 300);
    struct Case {
        double proposedWidth;
        QSizeF size;
    } cases[] = {
        {412, {400, 300}},  // 1.03 snaps to 100 %
        {200, {200, 150}},  // 0.5
        {820, {800, 600}},  // 2.05
        {300, {300, 225}},  // no snap
        {5000, {3840, 2880}}, // at most twice the screen's width
        {20, {58.666666666666664, 44}}, // at least 44 points on a side, shape kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposedWidth);
        // The proposal already has the base's shape, as 300 / 400 = 0.75, so the width alone tells
        // which case applies. For a width of 20 the height of 15 is raised to 44, and the width
        // follows to 44 / 0.75 = 58.67.
        const QSizeF got = PinWindowController::snappedSize(QSizeF(c.proposedWidth, c.proposedWidth * 0.75), base, 1920);
        EXPECT_NEAR(got.width(), c.size.width(), 1e-6);
        EXPECT_NEAR(got.height(), c.size.height(), 1e-6);
    }
}

TEST_F(Pins, ATinyCaptureOpensAt44PointsAndReportsItsZoom)
{
    PinWindowController* p = pin({20, 10});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size(), QSize(88, 44));
    // The zoom is a percentage of the picture's own size, not of the opening size: 44 / 10 = 4.4,
    // hence 440.
    EXPECT_EQ(p->currentZoom, 440);
    ASSERT_EQ(events("pin").size(), 1u);
    EXPECT_EQ(events("pin").front().value("count", 0), 1);
    pin();
    EXPECT_EQ(events("pin").back().value("count", 0), 2) << "a second pin is counted with the first";
}

TEST_F(Pins, KeysZoomMoveAndClose)
{
    PinWindowController* p = pin({400, 300});
    ASSERT_NE(p, nullptr);
    for (int expected : {125, 150, 200}) {
        press(p, Qt::Key_Equal);
        EXPECT_EQ(p->currentZoom, expected);
    }
    EXPECT_EQ(p->size(), QSize(800, 600));
    EXPECT_EQ(events("pin:zoomIn").back().value("scale", 0), 200);
    press(p, Qt::Key_Minus);
    EXPECT_EQ(p->currentZoom, 150) << "one step back out: 200 × 0.7937 = 158.7, snapped to 150";

    // Read after the zooming, so that the differences below come from the arrow keys alone: 10
    // points with Shift, 1 without. The second check still carries the -10 of the first move.
    const QPoint at = p->pos();
    press(p, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(p->pos(), at + QPoint(-10, 0));
    press(p, Qt::Key_Down);
    EXPECT_EQ(p->pos(), at + QPoint(-10, 1));

    press(p, Qt::Key_Q);
    EXPECT_TRUE(p->isVisible()) << "Q alone does nothing";
    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory.
    QPointer<PinWindowController> alive(p);
    // Qt reports the Command key of macOS as ControlModifier.
    press(p, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(logic().pins.empty());
    ASSERT_EQ(events("pin:close").size(), 1u);
    EXPECT_TRUE(events("pin:close").front().contains("duration"));
    // An object released with deleteLater lives until its DeferredDelete event is delivered, so
    // those events are sent here by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "closing lets the pin go";
}

TEST_F(Pins, TransparencyTogglesOpacityShadowAndTheMenuCheck)
{
    PinWindowController* p = pin();
    PinViewController* vc = p->controller;
    // Triggering the action takes the same road as a click in the menu, so the event names
    // pin:context. The digit keys further down report pin:shortcut.
    vc->miTransparency->trigger();
    EXPECT_DOUBLE_EQ(vc->viewImage->opacity, 0.5);
    EXPECT_FALSE(p->hasShadow());
    EXPECT_TRUE(vc->miTransparency->isChecked());
    EXPECT_EQ(events("pin:transparency").back().value("method", std::string()), "pin:context");
    vc->miTransparency->trigger();
    EXPECT_DOUBLE_EQ(vc->viewImage->opacity, 1.0);
    EXPECT_TRUE(p->hasShadow());
    EXPECT_FALSE(vc->miTransparency->isChecked());

    press(p, Qt::Key_5);
    EXPECT_EQ(vc->transparency, 50);
    EXPECT_EQ(events("pin:transparency").back().value("method", std::string()), "pin:shortcut");
    EXPECT_EQ(events("pin:transparency").back().value("transparency", 0), 50);
    // Digits stand for tens of percent, except that 0 means fully opaque: 5 gives 50, 0 gives 100.
    press(p, Qt::Key_0);
    EXPECT_EQ(vc->transparency, 100);
}

TEST_F(Pins, PixelsStaySharpFromTwiceTheSize)
{
    PinWindowController* p = pin({100, 100});
    PinViewController* vc = p->controller;
    // On a base of 100 points a width of 199 is 199 %, the last whole percentage before the filter
    // switches at 200.
    p->resizeCentred(QSizeF(199, 199));
    EXPECT_EQ(p->currentZoom, 199);
    EXPECT_FALSE(vc->viewImage->nearestFilter);
    vc->menu200();
    EXPECT_EQ(p->currentZoom, 200);
    EXPECT_TRUE(vc->viewImage->nearestFilter);
    EXPECT_EQ(events("pin:zoomTo200").back().value("method", std::string()), "pin:context");
}

TEST_F(Pins, TrackpadScrollZoomsEveryTwentyPoints)
{
    PinWindowController* p = pin({400, 300});
    PinViewController* vc = p->controller;
    // The deltas add up to 45: the first step comes at 20 (125 %), the second at 40 (150 %), and
    // the remaining 5 wait in totalScrollDelta for the next event.
    for (int i = 0; i < 45; ++i)
        vc->scrollWheel(trackpad(1));
    EXPECT_EQ(p->currentZoom, 150) << "two steps in";
    EXPECT_DOUBLE_EQ(vc->totalScrollDelta, 5);
    EXPECT_EQ(events("pin:zoomIn").back().value("method", std::string()), "scroll");

    // The glide after the fingers left does nothing; a wheel steps at every notch.
    ScrollEvt glide = trackpad(-50);
    // The momentum phase alone marks the glide. Without it, a delta of -50 would be enough for two
    // steps out.
    glide.momentumPhase = GesturePhase::Changed;
    vc->scrollWheel(glide);
    EXPECT_EQ(p->currentZoom, 150);
    ScrollEvt wheel;
    wheel.deltaY = -1;
    vc->scrollWheel(wheel);
    EXPECT_EQ(p->currentZoom, 125);

    // The other direction when asked: scrolling down zooms in, up zooms out.
    Settings::shared().setAltZoomDirection(true);
    // The same event of -1 that has just zoomed out now zooms in, from 125 to 150.
    vc->scrollWheel(wheel);
    EXPECT_EQ(p->currentZoom, 150);
    wheel.deltaY = 1;
    vc->scrollWheel(wheel);
    EXPECT_EQ(p->currentZoom, 125);
}

TEST_F(Pins, EditMovesThePictureIntoTheEditorAndOnlyThenCloses)
{
    ASSERT_TRUE(logic().loadImage(solid(50, 50, Qt::red), false));
    PinWindowController* p = pin({400, 300});
    // The editor cannot take the picture: the pin stays with it.
    QPointer<QWidget> editor = logic().winMain;
    // Without its main window the editor cannot take the picture. Closing the pin at this point
    // would lose the picture, so neither the closing nor the event may happen.
    logic().winMain = nullptr;
    p->controller->menuEdit();
    EXPECT_EQ(logic().pins.size(), 1u);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(events("pin:edit").empty());

    logic().winMain = editor;
    p->controller->clickEdit();
    settle();
    EXPECT_TRUE(logic().pins.empty());
    // The red 50 × 50 picture loaded at the start has been replaced by the pin's.
    EXPECT_EQ(logic().imgSource->size(), QSize(400, 300));
    EXPECT_EQ(logic().metadata.at("mode"), "pin");
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(events("pin:edit").size(), 1u);
    EXPECT_EQ(events("pin:edit").front().value("method", std::string()), "pin:button");
}

TEST_F(Pins, TheToolbarShowsWhileThePointerIsOverThePin)
{
    PinWindowController* p = pin();
    PinViewController* vc = p->controller;
    EXPECT_TRUE(vc->viewToolbar->isHidden());
    // Called directly, so that the test does not depend on where the real pointer is.
    vc->mainView->mouseInside(true);
    EXPECT_FALSE(vc->viewToolbar->isHidden());
    vc->mainView->mouseInside(false);
    // The fixture's clock is moved by hand: 0.3 s is still short of the 0.4 s delay, and 0.2 s
    // more makes 0.5 s and passes it.
    clock->advance(0.3);
    EXPECT_FALSE(vc->viewToolbar->isHidden());
    clock->advance(0.2);
    EXPECT_TRUE(vc->viewToolbar->isHidden()) << "gone 0.4 s after the pointer left";
}

TEST_F(Pins, DraggingAnEdgeResizesWithThePicturesShapeAndSnaps)
{
    PinWindowController* p = pin({400, 300});
    ASSERT_NE(p, nullptr);
    // Two points inside the right edge at half height, where a press takes hold of the edge and
    // not of a corner.
    const QPoint edge(p->QWidget::width() - 2, p->QWidget::height() / 2);
    QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, edge);
    // About 3 % wider: the pin snaps back to its whole size.
    QTest::mouseMove(p, edge + QPoint(12, 0));
    EXPECT_EQ(p->size(), QSize(400, 300));
    EXPECT_EQ(p->currentZoom, 100);
    // A quarter wider: the height follows.
    QTest::mouseMove(p, edge + QPoint(100, 0));
    QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, edge + QPoint(100, 0));
    // Both moves are given from the same press point, so the pin is 100 wider in all: 500 / 400 =
    // 1.25, too far from 1 to snap, and the height becomes 300 × 1.25 = 375.
    EXPECT_EQ(p->size(), QSize(500, 375));
    EXPECT_EQ(p->currentZoom, 125);
    ASSERT_FALSE(events("pin:resize").empty());
    EXPECT_EQ(events("pin:resize").back().value("scale", 0), 125);
}
