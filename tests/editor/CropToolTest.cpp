#include "CanvasFixture.h"

#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"

#include <QPainter>
#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace canvas_test;
namespace keys = platform::keys;

namespace {

CropTool& tool()
{
    return CropTool::shared();
}

// Puts a selection whose view rectangle starts at a view point and has a view size.
void selectInView(double vx, double vy, double vw, double vh)
{
    const Framer& f = Framer::shared();
    const QPointF a = f.viewToImage(QPointF(vx, vy));
    const QPointF b = f.viewToImage(QPointF(vx + vw, vy + vh));
    tool().on = true;
    tool().selection = Rect{a.x(), a.y(), b.x() - a.x(), b.y() - a.y()};
}

MouseEvt at(const QPointF& view, double time, quint32 flags = 0)
{
    MouseEvt e = Canvas::mouse(view, flags);
    e.timestamp = time;
    return e;
}

QPointF view(double ix, double iy)
{
    return Framer::shared().imageToView(QPointF(ix, iy));
}

// Press at one image point, drag to another, release at a time after the press.
void drag(QPointF from, QPointF to, double releaseAfter, quint32 flags = 0)
{
    tool().mouseDown(view(from.x(), from.y()), at(view(from.x(), from.y()), 10.0, flags), 0);
    tool().mouseDragged(view(to.x(), to.y()), at(view(to.x(), to.y()), 10.0 + releaseAfter / 2, flags));
    tool().mouseUp(view(to.x(), to.y()), at(view(to.x(), to.y()), 10.0 + releaseAfter, flags));
}

void setRealPixels(bool on)
{
    Settings::shared().setRealPixels(on);
}

// A white page with a dark box and the given margin from the box to where a selection is drawn.
QImage boxOnPage()
{
    QImage img = solidImage(200, 160, Qt::white);
    QPainter p(&img);
    p.fillRect(50, 40, 80, 60, QColor(20, 20, 20)); // top-left origin: rows 40..99
    return img;
}

} // namespace

TEST(CropTool, HandleZonesFollowTheSelectionsViewSize)
{
    Canvas c;
    struct Case {
        const char* name;
        double w, h;
        QPointF point; // relative to the selection's bottom-left corner in view pixels
        const char* mode;
    } cases[] = {
        {"30 outside the left edge", 300, 300, {-30, 150}, "l-resize"},
        {"a hair further out", 300, 300, {-30.01, 150}, "default"},
        {"30 inside the left edge", 300, 300, {30, 150}, "move"},
        {"just inside the left strip", 300, 300, {29.9, 150}, "l-resize"},
        {"100 wide: strip of 20", 100, 100, {19.9, 50}, "l-resize"},
        {"100 wide: past the strip", 100, 100, {20, 50}, "move"},
        {"36 wide: strip of 7.2", 36, 36, {7.1, 18}, "l-resize"},
        {"36 wide: past 7.2", 36, 36, {7.2, 18}, "move"},
        {"35 wide: no strip inside", 35, 35, {0.5, 17}, "move"},
        {"20x20 middle", 20, 20, {10, 10}, "move"},
        {"20x20 left", 20, 20, {-1, 10}, "l-resize"},
        {"20x20 right", 20, 20, {21, 10}, "r-resize"},
        {"20x20 bottom", 20, 20, {10, -10}, "b-resize"},
        {"20x20 top-left", 20, 20, {-10, 30}, "tl-resize"},
        {"20x20 top-right", 20, 20, {31, 31}, "tr-resize"},
        {"20x20 far right", 20, 20, {51, 10}, "default"},
    };
    for (const Case& k : cases) {
        selectInView(100, 100, k.w, k.h);
        EXPECT_EQ(tool().mouseMode(QPointF(100 + k.point.x(), 100 + k.point.y())), k.mode) << k.name;
    }
    // A selection dragged past its anchor is tested as the same positive rectangle.
    selectInView(120, 120, -20, -20);
    EXPECT_EQ(tool().mouseMode(QPointF(121, 110)), "r-resize");
    tool().on = false;
    EXPECT_EQ(tool().mouseMode(QPointF(110, 110)), "default");
}

TEST(CropTool, CursorIsPlainOverTheLabelsAndWhileDrawing)
{
    Canvas c;
    tool().setSelection(Rect{100, 100, 100, 80});
    Painter::shared().repaint(false);
    const double dpr = Framer::shared().dpr();
    const QRectF label = tool().ltextbg->frame();
    ASSERT_FALSE(label.isEmpty());
    const QPointF onLabel = label.center() * dpr;
    EXPECT_EQ(tool().cursorName(onLabel), "default");
    EXPECT_EQ(tool().cursorName(view(150, 140)), "move");
    tool().mmode = "select";
    EXPECT_EQ(tool().cursorName(view(150, 140)), "default");
}

TEST(CropTool, NormalisingRoundsAndKeepsEvenSizesInPoints)
{
    Canvas c;
    // A bottom-left drag leaving 101 x 57: points mode keeps the right and top edges.
    tool().mmode = "bl-resize";
    tool().selection = Rect{10.4, 20.6, 101, 57};
    tool().normalizeSelection();
    EXPECT_EQ(tool().selection, (Rect{11, 22, 100, 56}));
    setRealPixels(true);
    tool().selection = Rect{10.4, 20.6, 101, 57};
    tool().normalizeSelection();
    EXPECT_EQ(tool().selection, (Rect{10, 21, 101, 57}));
}

TEST(CropTool, MovedSelectionStaysOnTheImage)
{
    Canvas c; // 400 x 300
    struct Case {
        Rect in, out;
    } cases[] = {
        {{-20, 10, 50, 50}, {0, 10, 50, 50}},
        {{380, 10, 50, 50}, {350, 10, 50, 50}},
        {{-50, 0, 500, 40}, {0, 0, 400, 40}},
        {{60, 10, -80, 50}, {80, 10, -80, 50}},
    };
    for (const Case& k : cases) {
        tool().selection = k.in;
        tool().keepSelectionInside();
        EXPECT_EQ(tool().selection, k.out);
    }
}

TEST(CropTool, ShiftDrawsEvenSquares)
{
    Canvas c;
    PressedKeys::shared();
    for (double toX : {50.0, 51.0}) {
        tool().reset();
        tool().mouseDown(view(10, 10), at(view(10, 10), 1), 0);
        tool().mouseDragged(view(toX, 30), at(view(toX, 30), 1.2, keys::ShiftFlag));
        EXPECT_EQ(tool().selection, (Rect{10, 10, 40, 40})) << toX;
        tool().mouseUp(view(toX, 30), at(view(toX, 30), 1.3, keys::ShiftFlag));
    }
}

TEST(CropTool, ReleaseKeepsOrDismissesTheSelection)
{
    Canvas c; // dpr 2
    // A quick small drag is a click that dismisses; the same drag held longer stays.
    drag({100, 100}, {110, 110}, 0.05);
    EXPECT_FALSE(tool().on);
    tool().reset();
    drag({100, 100}, {110, 110}, 0.2);
    EXPECT_TRUE(tool().on);
    EXPECT_EQ(tool().selection, (Rect{100, 100, 10, 10}));
    // Dragged past the anchor: made positive at the release.
    tool().reset();
    drag({200, 100}, {120, 150}, 0.5);
    EXPECT_EQ(tool().selection, (Rect{120, 100, 80, 50}));
    EXPECT_EQ(Canvas::events("setCutter").back().value("width", 0), 80);
    // One pixel wide in points mode becomes nothing.
    tool().reset();
    drag({100, 100}, {101, 160}, 0.5);
    EXPECT_FALSE(tool().on);
    // A click outside the selection without dragging starts an empty selection: off.
    tool().reset();
    drag({100, 100}, {150, 150}, 0.5);
    ASSERT_TRUE(tool().on);
    drag({300, 250}, {300, 250}, 0.5);
    EXPECT_FALSE(tool().on);
}

TEST(CropTool, QuickClickOnAnEdgeTrimsThatEdge)
{
    Canvas c(boxOnPage());
    setRealPixels(true);
    // Box in image space: x 50..130, y 60..120 (rows 40..99 from the top of 160).
    tool().setSelection(Rect{30, 40, 120, 100});
    const QPointF left = view(31, 90);
    tool().mouseDown(left, at(left, 5), 0);
    ASSERT_EQ(tool().mmode, "l-resize");
    tool().mouseUp(left, at(left, 5.1));
    EXPECT_EQ(tool().selection, (Rect{50, 40, 100, 100}));
    EXPECT_EQ(Canvas::events("adjust:left").size(), 1u);

    // Held for 0.3 s: no adjustment, a resize event of the handle instead.
    tool().setSelection(Rect{30, 40, 120, 100});
    tool().mouseDown(left, at(left, 8), 0);
    tool().mouseUp(left, at(left, 8.3));
    EXPECT_EQ(tool().selection, (Rect{30, 40, 120, 100}));
    EXPECT_EQ(Canvas::lastMethod("cutterMoveResize"), "mouse:l-resize");
}

TEST(CropTool, SmartAdjustSnapsToTheContentAndReports)
{
    Canvas c(boxOnPage());
    setRealPixels(true);
    tool().smartAdjust(); // off: nothing at all
    EXPECT_TRUE(Canvas::events("adjust").empty());

    // Drawn with a 12-pixel margin and released with Option held.
    tool().mouseDown(view(38, 48), at(view(38, 48), 1), 0);
    tool().mouseDragged(view(142, 132), at(view(142, 132), 1.2, keys::OptionFlag));
    ASSERT_TRUE(tool().suggestion.has_value());
    EXPECT_EQ(*tool().suggestion, (Rect{50, 60, 80, 60}));
    tool().mouseUp(view(142, 132), at(view(142, 132), 1.5, keys::OptionFlag));
    EXPECT_EQ(tool().selection, (Rect{50, 60, 80, 60}));
    EXPECT_FALSE(tool().suggestion.has_value());
    const auto adjust = Canvas::events("adjust");
    ASSERT_EQ(adjust.size(), 1u);
    EXPECT_EQ(adjust[0].value("width", 0.0), 80.0);
    EXPECT_EQ(c.host.calls.count("undoSnapshot"), 1);

    // Option let go before the button: the rectangle as drawn.
    tool().reset();
    tool().mouseDown(view(38, 48), at(view(38, 48), 3), 0);
    tool().mouseDragged(view(142, 132), at(view(142, 132), 3.2, keys::OptionFlag));
    tool().mouseDragged(view(142, 132), at(view(142, 132), 3.3));
    EXPECT_FALSE(tool().suggestion.has_value());
    tool().mouseUp(view(142, 132), at(view(142, 132), 3.5));
    EXPECT_EQ(tool().selection, (Rect{38, 48, 104, 84}));
    EXPECT_EQ(Canvas::events("adjust").size(), 1u);
}

TEST(CropTool, FloodFillSelectsARegionOrGivesUp)
{
    Canvas c(boxOnPage());
    setRealPixels(true);
    const QPointF inBox = view(90, 90);
    tool().mouseDown(inBox, at(inBox, 1, keys::CommandFlag), 0);
    EXPECT_TRUE(tool().on);
    EXPECT_EQ(tool().selection, (Rect{50, 60, 80, 60}));

    // Outside the capture nothing changes.
    const Rect before = tool().selection;
    tool().mouseDown(view(-20, 50), at(view(-20, 50), 2, keys::CommandFlag), 0);
    EXPECT_EQ(tool().selection, before);
    EXPECT_TRUE(tool().on);

    // With no pixel copy the fill gives up: the tool goes off.
    PixelMagic::setImageSource([] { return CurrentImage{}; });
    tool().mouseDown(inBox, at(inBox, 3), 3);
    EXPECT_FALSE(tool().on);
}

TEST(CropTool, KeysMoveGrowAndShrinkInSteps)
{
    Canvas c; // dpr 2, points mode
    struct Case {
        const char* name;
        bool realPixels;
        Rect start;
        KeyEvt k;
        Rect end;
    } cases[] = {
        {"right, points", false, {100, 100, 40, 40}, key(keys::RightArrow), {102, 100, 40, 40}},
        {"shift right, points", false, {100, 100, 40, 40}, key(keys::RightArrow, true), {120, 100, 40, 40}},
        {"right, pixels", true, {100, 100, 40, 40}, key(keys::RightArrow), {101, 100, 40, 40}},
        {"shift right, pixels", true, {100, 100, 40, 40}, key(keys::RightArrow, true), {110, 100, 40, 40}},
        {"down at the bottom", false, {100, 0, 40, 40}, key(keys::DownArrow), {100, 0, 40, 40}},
        {"cmd left on 2 wide", false, {100, 100, 2, 40}, key(keys::LeftArrow, false, true), {100, 100, 2, 40}},
        {"cmd down grows downwards", false, {100, 100, 40, 40}, key(keys::DownArrow, false, true), {100, 98, 40, 42}},
        {"] on the whole image", false, {0, 0, 400, 300}, key(keys::RightBracket), {0, 0, 400, 300}},
        {"[ on 4 x 4", false, {100, 100, 4, 4}, key(keys::LeftBracket), {100, 100, 4, 4}},
        {"[ shrinks", false, {100, 100, 40, 40}, key(keys::LeftBracket), {102, 102, 36, 36}},
    };
    for (const Case& k : cases) {
        setRealPixels(k.realPixels);
        tool().setSelection(k.start);
        const size_t events = Canvas::events("cutterMoveResize").size();
        tool().keyDown(nullptr, k.k);
        EXPECT_EQ(tool().selection, k.end) << k.name;
        EXPECT_EQ(Canvas::events("cutterMoveResize").size(), events + 1) << k.name;
    }
    // Return crops, Escape switches off and keeps the rectangle.
    tool().keyDown(nullptr, key(keys::Return));
    EXPECT_TRUE(c.host.calls.contains("cropToSelection(0)"));
    tool().keyDown(nullptr, key(keys::Escape));
    EXPECT_FALSE(tool().on);
    EXPECT_EQ(tool().selection, (Rect{102, 102, 36, 36}));
    EXPECT_EQ(Canvas::lastMethod("resetCutter"), ("hotkey:" + keyLabel(keys::Escape, false, false)).toStdString());
}

TEST(CropTool, ContrastShowsOnlyTheNewestMeasurement)
{
    QImage img = solidImage(200, 100, Qt::white);
    QPainter(&img).fillRect(0, 0, 100, 100, Qt::black);
    Canvas c(img);
    auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    // Black and white, then only white: the first result is stale by the time it lands.
    tool().setSelection(Rect{50, 10, 100, 80});
    tool().selection = Rect{120, 10, 60, 60};
    tool().updateContrast();
    settle();
    ASSERT_TRUE(tool().contrast.has_value());
    EXPECT_EQ(tool().contrast->first, 1.0);

    // Switched off while measuring: no read-out appears.
    tool().selection = Rect{50, 10, 100, 80};
    tool().updateContrast();
    tool().reset();
    settle();
    EXPECT_FALSE(tool().contrast.has_value());
    EXPECT_TRUE(tool().ltextContrast->isHidden() || !tool().on);
}
