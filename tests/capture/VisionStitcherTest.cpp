/*
 * Drives the stitcher that joins a page while the user scrolls it by hand, without a real screen
 * or real time. ManualDesk paints the page onto a fake desktop, selects its window, and advances a
 * manual clock so that the stitcher takes its next grab. A test therefore repeats one order:
 * scroll the page, draw, tick. Finished pictures arrive through the callback and are compared with
 * the page's full content.
 */
#include "CaptureTestUtil.h"
#include "ScrollPage.h"

#include "capture/RegionSelector.h"
#include "capture/VisionStitcher.h"
#include "platform/screen/FakeScreen.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using platform::FakeScreen;
using platform::FakeScreenGuard;

namespace {

// Red tells which image a row came from, green and blue which row it is: row 300 has green 44 and
// blue 40. Rows stay distinct up to a height of 1792, after which blue would pass 255.
QImage bands(int w, int h, int shade)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(shade, y % 256, (y / 256) * 40));
    return img;
}

// The page in a window at (100, 100) of a 1000 × 800 desktop; the user scrolls it by hand.
struct ManualDesk {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    FakeScreenGuard fake {FakeScreen::withDisplay({1000, 800})};
    ScrollPage page;
    QImage content;
    std::optional<QImage> result;
    QRectF handedRegion;

    ManualDesk()
    {
        page.headerHeight = 0;
        content = page.content();
        VisionStitcher::resetShared();
        fake->pointer = {50, 50};
        draw();
    }
    // Runs before the members are destroyed, so the stitcher and the selector are taken down while
    // the fake screen and the manual clock are still installed.
    ~ManualDesk()
    {
        VisionStitcher::resetShared();
        RegionSelector::closeCurrent();
        QCoreApplication::processEvents();
    }
    // Scrolling changes just the page's offset. Until this repaints the desktop, a grab still sees
    // the old position.
    void draw()
    {
        QImage desk(1000, 800, QImage::Format_ARGB32_Premultiplied);
        desk.fill(QColor(90, 90, 90));
        QPainter p(&desk);
        p.drawImage(QPoint(100, 100), page.view(content, QImage()));
        p.end();
        fake->desktop = desk;
    }
    // Starts and drags out the window's rectangle (window coordinates run up from the bottom).
    void startAndSelect(QPointF from = {99, 700}, QPointF to = {499, 400})
    {
        VisionStitcher::startInteractive([this](QImage img, QRectF r) {
            result = img;
            handedRegion = r;
        });
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        RegionSelector* sel = RegionSelector::current();
        ASSERT_TRUE(sel);
        sel->pressAt(from);
        sel->dragTo(to);
        sel->releaseAt();
    }
    void tick() { clock->advance(0.3); }
    QString message() { return RegionSelector::current() ? RegionSelector::current()->ltext->string() : QString(); }
};

} // namespace

TEST(ManualScrolling, JoiningKeepsTheNewestSeventyPercentAndNeverLeavesAGap)
{
    const QImage before = bands(50, 1000, 10), frame = bands(50, 1000, 200);
    struct Case {
        int shift;
        int height;
        int frameFrom;  // the rows of the frame that make the growing end
        int frameRows;
        bool atBottom;
    };
    // The frame supplies 700 of its 1000 rows, or as many as the shift if that is more. At 50,
    // rows 0–349 of the old picture meet frame rows 300–999. At 800, 700 rows would leave 100
    // uncovered, so 800 are taken.
    for (const Case c : {Case {50, 1050, 300, 700, true}, Case {-50, 1050, 0, 700, false},
                         Case {800, 1800, 200, 800, true}, Case {-999, 1999, 0, 999, false}}) {
        SCOPED_TRACE(c.shift);
        const QImage out = VisionStitcher::stitchFrames(before, frame, c.shift);
        ASSERT_EQ(out.height(), c.height);
        const int at = c.atBottom ? c.height - c.frameRows : 0;
        EXPECT_EQ(out.copy(0, at, 50, c.frameRows), frame.copy(0, c.frameFrom, 50, c.frameRows));
        const int rest = c.atBottom ? 0 : c.frameRows;
        const int keptRows = c.height - c.frameRows;
        EXPECT_EQ(out.copy(0, rest, 50, keptRows), before.copy(0, c.atBottom ? 0 : 1000 - keptRows, 50, keptRows));
    }
}

TEST(ManualScrolling, JoinsWhatTheUserScrollsUntilEscape)
{
    ManualDesk d;
    d.startAndSelect();
    EXPECT_EQ(d.handedRegion, QRectF());
    EXPECT_EQ(d.message(), "Start Scrolling (Up or Down)");
    d.tick(); // the first grab
    for (int i = 0; i < 4; ++i) {
        d.page.wheel(-1);
        d.draw();
        d.tick();
    }
    EXPECT_EQ(d.message(), "Keep Scrolling DOWN, then hit Esc");
    d.page.wheel(-3); // 111 rows, more than a third of the window
    d.draw();
    d.tick();
    EXPECT_EQ(d.message(), "You're Going Too Fast!");
    // Scrolling back is not joined: the next shift is measured from before it.
    d.page.wheel(1);
    d.draw();
    d.tick();
    // The joined picture ends at offset 4 × 37 + 111 = 259. Scrolling back gave 222 and these 74
    // rows lead to 296, so 37 new rows are joined.
    d.page.wheel(-2);
    d.draw();
    d.tick();
    d.fake->held.keys[1] = 0x02;
    d.fake->held.escape = true;
    // A held Esc is noticed at the next poll, not at once: 0.05 s is too short for one.
    d.clock->advance(0.05);
    EXPECT_FALSE(d.result);
    d.tick();
    ASSERT_TRUE(d.result);
    EXPECT_EQ(d.handedRegion, QRectF(100, 100, 400, 300));
    EXPECT_EQ(RegionSelector::current(), nullptr);
    EXPECT_EQ(*d.result, d.content.copy(0, 0, 400, d.page.offset + 300));
    EXPECT_EQ(VisionStitcher::shared().shifts, (std::vector<int> {37, 37, 37, 37, 111, -37, 37}));
}

TEST(ManualScrolling, WithoutScrollingTheFirstGrabComesAfterTenSeconds)
{
    ManualDesk d;
    d.startAndSelect();
    // 33 ticks are 9.9 s; the three further ones reach 10.8 s and so pass the limit without Esc.
    for (int i = 0; i < 33 && !d.result; ++i)
        d.tick();
    EXPECT_FALSE(d.result) << "not before ten seconds";
    for (int i = 0; i < 3 && !d.result; ++i)
        d.tick();
    ASSERT_TRUE(d.result);
    EXPECT_EQ(*d.result, d.content.copy(0, 0, 400, 300));
}

TEST(ManualScrolling, ATooSmallSelectionStartsNothing)
{
    ManualDesk d;
    // Four points wide but 200 high: one short side is enough to reject the selection.
    d.startAndSelect({99, 700}, {103, 500});
    EXPECT_EQ(RegionSelector::current(), nullptr);
    EXPECT_FALSE(VisionStitcher::shared().capturing);
    d.tick();
    EXPECT_FALSE(d.result);
}
