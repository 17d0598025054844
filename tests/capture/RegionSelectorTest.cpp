/*
 * Checks how a drag on the selection overlay becomes a rectangle and then a picture, first through
 * static geometry helpers, then through a live overlay on a fake screen. In the overlay tests
 * SelectorDesk supplies the desktop and collects the rectangles handed back; a test presses, drags
 * and releases, and may pass the result on to Capturer::onAreaSelected. Three spaces meet here:
 * window points counted up from the bottom, global points counted down from the top, and image
 * pixels at the display's scale. The open overlay and Capturer's remembered area are static state,
 * which SelectorDesk clears when it goes.
 */
#include "CaptureTestUtil.h"

#include "capture/Capturer.h"
#include "capture/RegionSelector.h"
#include "platform/screen/FakeScreen.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using platform::FakeScreen;
using platform::FakeScreenGuard;

// The result of guideOffset feeds snap, and only x differs between the scales here: 100.7 becomes
// 100 at scale 2 but 101 at scale 1, while 40.6 becomes 40 at both. An unknown scale gives the
// same -1 as scale 2.
TEST(RegionSelectorMath, PressSnapsByTheScreensScale)
{
    const double atScale2 = RegionSelector::guideOffset(2.0);
    const double atScale1 = RegionSelector::guideOffset(1.0);
    EXPECT_EQ(atScale2, -1);
    EXPECT_EQ(RegionSelector::guideOffset(std::nullopt), -1);
    EXPECT_EQ(RegionSelector::snap({100.7, 40.6}, atScale2), QPointF(100, 40));
    EXPECT_EQ(RegionSelector::snap({100.7, 40.6}, atScale1), QPointF(101, 40));
}

TEST(RegionSelectorMath, CutoutsOfDragsInEachDirection)
{
    const QSizeF screen(1512, 982);
    struct Case {
        QPointF from, to;
        QRectF cutout;
    };
    // y counts upwards, and a drag towards larger y starts one point higher: 10 to 60 gives y 11,
    // while 60 to 10 gives y 10, both 50 high. A drag to the left loses a column, so 110 to 10 is
    // 99 wide. Ending on column 1511 of 1512 gains one: 1511 - 1400 + 1 = 112.
    const std::vector<Case> cases = {
        {{10, 10}, {110, 60}, {10, 11, 100, 50}},
        {{10, 60}, {110, 10}, {10, 10, 100, 50}},
        {{110, 10}, {10, 60}, {10, 11, 99, 50}},
        {{1400, 10}, {1511, 60}, {1400, 11, 112, 50}}, // the last column is reachable
        {{10, 900}, {10, 900}, {10, 900, 0, 0}},       // a click
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionSelector::cutoutFor(c.from, c.to, screen), c.cutout) << c.to.x() << "," << c.to.y();
    EXPECT_EQ(RegionSelector::cutoutFor({10, 10}, {-1, 60}, std::nullopt), QRectF(-1, 11, 10, 50))
        << "without a screen -1 counts as the last column";
}

// The vertical axis is flipped: 800 - 30 - 50 = 720 from the top. Across, the display's own origin
// is added and the fraction dropped, 1440 + 20.4 giving 1460.
TEST(RegionSelectorMath, HandedRectangleIsGlobalFromTheTop)
{
    // A cutout 100 × 50 whose bottom edge is 30 points above the bottom of a 1000 × 800 screen
    // placed right of the main display.
    EXPECT_EQ(RegionSelector::handedRect({20.4, 30, 100, 50}, {1440, 0, 1000, 800}), QRectF(1460, 720, 100, 50));
}

TEST(RegionSelectorMath, LabelGoesAboveASelectionNearTheBottom)
{
    // The label is centred, 100 + (200 - 80) / 2 = 160. Below the selection it needs its 15 points
    // and a gap of 10, so 200 - 25 = 175; when that would fall under 6 it moves above, to 20 + 100
    // + 10 = 130.
    const QSizeF label(80, 15);
    EXPECT_EQ(RegionSelector::labelFrame({100, 200, 200, 100}, label), QRectF(160, 175, 80, 15));
    EXPECT_EQ(RegionSelector::labelFrame({100, 20, 200, 100}, label), QRectF(160, 130, 80, 15)) << "20 - 25 < 6";
}

namespace {

// One display of 400 × 300 points at scale 2, hence a desktop of 800 × 600 pixels. The dark blue
// block covers points (100, 50) to (250, 150), so the colours in a crop tell where it began.
struct SelectorDesk {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    FakeScreenGuard fake {FakeScreen::withDisplay({400, 300}, 2.0)};
    std::vector<QRectF> handed;
    SelectorDesk()
    {
        Capturer::resetState();
        QImage desk(800, 600, QImage::Format_ARGB32_Premultiplied);
        desk.fill(Qt::white);
        for (int y = 100; y < 300; ++y)
            for (int x = 200; x < 500; ++x)
                desk.setPixelColor(x, y, Qt::darkBlue);
        fake->desktop = desk;
        fake->pointer = {50, 50};
    }
    // Closing the overlay can still call the callback from open(), which writes to `handed`
    // through `this`. It must therefore happen in the destructor body, before the members are
    // destroyed.
    ~SelectorDesk()
    {
        RegionSelector::closeCurrent();
        QCoreApplication::processEvents();
        Capturer::resetState();
    }
    // Overlays opened by one desk share `handed`, so the latest answer is handed.back().
    RegionSelector* open(bool freeze)
    {
        return RegionSelector::present(freeze, [this](QRectF r) { handed.push_back(r); });
    }
};

} // namespace

TEST(RegionSelectorOverlay, DragHandsTheAreaAndCropsTheFrozenPicture)
{
    SelectorDesk d;
    RegionSelector* sel = d.open(true);
    ASSERT_EQ(sel, RegionSelector::current());
    EXPECT_EQ(sel->frozenImg().size(), QSize(800, 600));
    EXPECT_EQ(sel->currentScreenStamp(), "0.0 0.0 400.0 300.0");
    EXPECT_FALSE(sel->lguideH1->isHidden());

    // Window coordinates run up from the bottom: global y 50..150 is window y 250..150.
    sel->pressAt({99.2, 250});
    EXPECT_EQ(sel->state(), RegionSelector::State::dragging);
    EXPECT_TRUE(sel->lguideV1->isHidden());
    EXPECT_EQ(sel->lshape->fillColor().alphaF(), 0.4f);
    sel->dragTo({249.2, 150});
    sel->releaseAt();
    EXPECT_EQ(sel->state(), RegionSelector::State::scrolling);
    ASSERT_EQ(d.handed.size(), 1u);
    // x snaps to 99 and 249, which leaves 150 columns. Window y 250 is 300 - 250 = 50 from the
    // top, and the height is 250 - 150 = 100.
    EXPECT_EQ(d.handed[0], QRectF(99, 50, 150, 100));

    const QImage cut = RegionSelector::crop();
    ASSERT_EQ(cut.size(), QSize(300, 200));
    // The cut starts at pixel (198, 100); the blue block at (200, 100).
    EXPECT_EQ(cut.pixelColor(1, 1), QColor(Qt::white));
    // Pixel (2, 2) is desktop pixel (200, 102), inside the block, while (1, 1) is (199, 101), just
    // left of it. Together they catch a cut that is one pixel off sideways.
    EXPECT_EQ(cut.pixelColor(2, 2), QColor(Qt::darkBlue));

    // After the release Escape does nothing.
    sel->escapePressed();
    EXPECT_EQ(d.handed.size(), 1u);
    sel->setMessage(QString("Scroll now"));
    EXPECT_FALSE(sel->ltext->isHidden());
    EXPECT_EQ(sel->ltext->string(), "Scroll now");
}

TEST(RegionSelectorOverlay, EscapeBeforeTheReleaseHandsTheZeroRectangle)
{
    SelectorDesk d;
    RegionSelector* sel = d.open(false);
    EXPECT_TRUE(sel->frozenImg().isNull());
    // Escape answers before a press as well as during a drag, and the overlay still takes a press
    // after the first one, hence two zero rectangles in the list.
    sel->escapePressed();
    sel->pressAt({10, 10});
    sel->dragTo({40, 40});
    sel->escapePressed();
    EXPECT_EQ(d.handed, (std::vector<QRectF> {QRectF(), QRectF()}));
    EXPECT_TRUE(RegionSelector::crop().isNull()) << "no frozen picture without freeze";
}

TEST(RegionSelectorOverlay, OpeningAnotherAnswersAndClosesTheFirst)
{
    SelectorDesk d;
    QPointer<RegionSelector> first = d.open(true);
    RegionSelector* second = d.open(false);
    EXPECT_EQ(d.handed, std::vector<QRectF> {QRectF()});
    EXPECT_EQ(RegionSelector::current(), second);
    // The overlay is deleted later, not on the spot, and processEvents() would leave such an event
    // in the queue here. Sending it explicitly lets the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST(AreaSelected, SmallAreasAndMissingPicturesCloseTheOverlayAndAnswer)
{
    SelectorDesk d;
    struct Answer {
        bool called = false;
        QImage img;
    };
    // The answer is shared with the callback, so one that arrives after the wait has ended still
    // writes to live memory. Callers check `called`, because a null image alone could also mean
    // that nothing came.
    auto select = [](const QRectF& r, bool dontRemember) {
        auto a = std::make_shared<Answer>();
        Capturer::onAreaSelected(r, dontRemember, [a](QImage img, QRectF) {
            a->called = true;
            a->img = img;
        });
        spinUntil([&] { return a->called; });
        return a;
    };

    d.open(true);
    // A width of 4.9 is enough to refuse the area, although it is 300 high.
    auto small = select(QRectF(10, 10, 4.9, 300), false);
    EXPECT_TRUE(small->called);
    EXPECT_TRUE(small->img.isNull());
    EXPECT_EQ(RegionSelector::current(), nullptr);

    // Without freeze there is no picture: the overlay still closes and the caller hears of it.
    d.open(false)->pressAt({0, 299});
    auto none = select(QRectF(0, 0, 50, 50), false);
    EXPECT_TRUE(none->called);
    EXPECT_TRUE(none->img.isNull());
    EXPECT_EQ(RegionSelector::current(), nullptr);

    // A real selection: the picture, the remembered area and the window under its centre.
    platform::WindowInfo w;
    w.number = 3;
    w.ownerName = "Viewer";
    w.name = "photo";
    // The window fills the display and so contains the centre of the area, (99 + 75, 50 + 50) =
    // (174, 100).
    w.bounds = QRectF(0, 0, 400, 300);
    w.layer = 0;
    d.fake->windows = {w};
    RegionSelector* sel = d.open(true);
    sel->pressAt({99.2, 250});
    sel->dragTo({249.2, 150});
    sel->releaseAt();
    auto got = select(d.handed.back(), false);
    EXPECT_EQ(got->img.size(), QSize(300, 200));
    EXPECT_EQ(Capturer::lastArea(), QRectF(99, 50, 150, 100));
    EXPECT_EQ(Capturer::lastWindowApp(), "Viewer");
    EXPECT_EQ(RegionSelector::current(), nullptr);

    // Text recognition of an area leaves the remembered area alone.
    d.open(true)->pressAt({10, 250});
    RegionSelector::current()->dragTo({60, 200});
    RegionSelector::current()->releaseAt();
    select(d.handed.back(), true);
    EXPECT_EQ(Capturer::lastArea(), QRectF(99, 50, 150, 100));
}

TEST(Displays, QtScreenOfADisplayByNameElseByItsPlaceInTheRoot)
{
    platform::Display right;
    right.name = "HDMI-2";
    right.bounds = QRectF(0, 0, 960, 600); // the main display: global points start at its corner
    right.pixelBounds = QRect(960, 0, 960, 600);
    const std::vector<std::pair<QString, QRect>> screens = {{"HDMI-1", QRect(0, 0, 960, 600)},
                                                            {"HDMI-2", QRect(960, 0, 960, 600)}};
    // The name decides first: going by `bounds`, with its corner at (0, 0), would give HDMI-1 at
    // index 0. Without a name, pixelBounds at (960, 0) leads to HDMI-2, and at (0, 600) it fits
    // neither screen.
    EXPECT_EQ(Capturer::screenIndexFor(right, screens), 1);
    platform::Display unnamed = right;
    unnamed.name.clear();
    EXPECT_EQ(Capturer::screenIndexFor(unnamed, screens), 1) << "by its place in the root window";
    unnamed.pixelBounds.moveTo(0, 600);
    EXPECT_EQ(Capturer::screenIndexFor(unnamed, screens), -1);
}

TEST(RegionSelectorOverlay, CoversTheDisplayUnderThePointerWhereTheRootHasIt)
{
    SelectorDesk d;
    // The main display sits right of another one: its global points start at root pixel 960.
    platform::Display main;
    main.id = 1;
    main.name = "right";
    main.bounds = QRectF(0, 0, 960, 600);
    main.pixelBounds = QRect(960, 0, 960, 600);
    platform::Display left = main;
    left.id = 2;
    left.name = "left";
    left.bounds = QRectF(-960, 0, 960, 600);
    left.pixelBounds = QRect(0, 0, 960, 600);
    d.fake->displayList = {main, left};
    struct Case {
        QPointF pointer;
        QRect expected;
    } cases[] = {{{100, 100}, QRect(960, 0, 960, 600)}, {{-500, 100}, QRect(0, 0, 960, 600)}};
    // The pointer is looked up in `bounds`, but the overlay is placed by `pixelBounds`: x -500
    // lies between -960 and 0, in the left display, whose root position is x 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer.x());
        d.fake->pointer = c.pointer;
        RegionSelector* sel = d.open(false);
        EXPECT_EQ(sel->geometry(), c.expected);
    }
}
