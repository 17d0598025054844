/*
 * Runs scrolling captures on an X11 desktop against a window that shows a generated page, then
 * compares the joined image with that page. The automatic tests start ScrollCapturer and wait for
 * its completion; the manual ones go through ManualRun, whose start, scroll and escape must be
 * called in that order. Capture state is static or shared, so every test resets it before opening
 * its window. The manual tests take the expected height from the page's own offset rather than
 * from a count of wheel turns.
 */
#include "CaptureTestUtil.h"
#include "PageWindow.h"
#include "X11Desk.h"

#include "capture/Capturer.h"
#include "capture/RegionSelector.h"
#include "capture/ScrollCapturer.h"
#include "capture/VisionStitcher.h"
#include "foundation/Notifier.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWidget>

#include <X11/keysym.h>

namespace {

void saveShot(const QString& name, const QImage& img)
{
    if (!qEnvironmentVariableIsEmpty("GLIMRA_SHOT_DIR"))
        img.save(qEnvironmentVariable("GLIMRA_SHOT_DIR") + "/" + name);
}

QImage inner(const QImage& img)
{
    return img.copy(1, 1, img.width() - 2, img.height() - 2);
}

// The manual capture as a user runs it: a drag over the window's rectangle in the overlay, turns
// of the wheel over it at a hand's pace, and Escape held for a moment.
struct ManualRun {
    X11Input x;
    QRect r;
    std::optional<QImage> result;
    QRectF handed;

    bool start(const QRect& rect)
    {
        r = rect;
        x.move(r.left(), r.top());
        // The completion keeps a pointer to this object, so a ManualRun must stay where it is
        // until the capture has ended.
        VisionStitcher::startInteractive([this](QImage img, QRectF region) {
            result = img;
            handed = region;
        });
        // Input sent before the overlay is visible and has the keyboard could go to another
        // window. The grab may be held through X or by a Qt widget, and either will do.
        if (!waitFor([] { return RegionSelector::current() && RegionSelector::current()->isVisible(); })
            || !waitFor([&] { return x.keyboardTaken() || QWidget::keyboardGrabber() != nullptr; }))
            return false;
        x.press();
        x.move(r.left() + 200, r.top() + 150);
        // The end point is one past QRect::right(): for a width of 400 starting at x 100 the drag
        // ends at 500, giving the full 400, where right() would be 499.
        x.move(r.left() + r.width(), r.top() + r.height());
        // Releasing before the cutout has caught up with the last move would hand over a narrower
        // rectangle.
        if (!waitFor([&] { return RegionSelector::current()->currentCutout().width() == r.width(); }))
            return false;
        x.release();
        if (!waitFor([] { return VisionStitcher::shared().capturing; }))
            return false;
        x.move(r.center().x(), r.center().y());
        // The condition is never true, so this is a plain pause and its result is ignored; scroll
        // and escape pause the same way.
        waitFor([] { return false; }, 0.7);
        return true;
    }
    void scroll(int turns)
    {
        for (int i = 0; i < turns && !result; ++i) {
            x.press(5);
            x.release(5);
            waitFor([] { return false; }, 0.5);
        }
    }
    bool escape()
    {
        x.fake(XCB_KEY_PRESS, x.keycode(XK_Escape));
        waitFor([] { return false; }, 0.15);
        x.fake(XCB_KEY_RELEASE, x.keycode(XK_Escape));
        return waitFor([&] { return result.has_value(); }, 5);
    }
};

} // namespace

TEST(ScrollCaptureOnX11, AutomaticCaptureReproducesThePageInBothDirections)
{
    for (int header : {40, 0}) {
        for (int direction : {-1, 1}) {
            SCOPED_TRACE(testing::Message() << "header " << header << " direction " << direction);
            TempHome home;
            Capturer::resetState();
            ScrollCapturer::reset();
            PageWindow w(header, direction == 1);
            ASSERT_TRUE(shown(w));
            const QPointF before(900, 700);
            platform::screen().warpPointer(before);
            std::optional<QImage> result;
            ScrollCapturer::startScrollCapture(direction, w.region(), [&](QImage img) { result = img; });
            ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 60));
            saveShot(QStringLiteral("scrolling-%1-%2.png").arg(header).arg(direction), *result);
            // whole() paints the header once above the content, so a header repeated at a join or
            // a lost row makes the images differ.
            EXPECT_EQ(*result, w.page.whole());
            EXPECT_EQ(platform::screen().pointerPosition(), before);
            EXPECT_EQ(Capturer::lastWindowTitle(), "Glimra test: scrolling page");
        }
    }
}

// A document of evenly spaced lines looks alike at every multiple of the spacing; a wheel click
// that moves more than the capture first guesses must still be measured, in any window height.
TEST(ScrollCaptureOnX11, AutomaticCaptureOfEvenlySpacedLinesLosesNoRowsInAnyWindowHeight)
{
    for (int height : {300, 700, 900}) {
        SCOPED_TRACE(testing::Message() << "window height " << height);
        TempHome home;
        Capturer::resetState();
        ScrollCapturer::reset();
        ScrollPage doc;
        doc.width = 900;
        doc.contentHeight = 4000;
        doc.viewHeight = height;
        doc.lineSpacing = 20;
        // Six lines of 20 rows: after a click the lines fall on the places of earlier ones, so
        // only their text tells 120 from 100 or 140.
        doc.clickPx = 120;
        doc.runHeight = 0;
        PageWindow w(0, false, doc);
        ASSERT_TRUE(shown(w));
        std::optional<QImage> result;
        ScrollCapturer::startScrollCapture(-1, w.region(), [&](QImage img) { result = img; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 90));
        saveShot(QStringLiteral("scrolling-document-%1.png").arg(height), *result);
        ASSERT_EQ(result->size(), w.page.whole().size());
        EXPECT_EQ(*result, w.page.whole());
    }
}

// The page holds a stretch of identical rows: one shorter than the window is followed through
// its edges; one taller than the window can't be, and the capture says so and keeps what it has.
TEST(ScrollCaptureOnX11, ManualCaptureFollowsAStretchOfIdenticalRowsOrSaysWhyItStopped)
{
    for (int run : {160, 250, 450}) {
        SCOPED_TRACE(testing::Message() << "identical rows " << run);
        TempHome home;
        VisionStitcher::resetShared();
        ScrollPage page;
        page.runHeight = run;
        PageWindow w(0, false, page);
        ASSERT_TRUE(shown(w));
        QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
        ManualRun m;
        ASSERT_TRUE(m.start(w.region().toRect()));
        // 22 clicks of 37 rows move the page by 814; the 160-row stretch covers content rows 620
        // to 779, so it has left the view by then.
        m.scroll(22); // through the whole stretch and past it
        ASSERT_TRUE(m.escape());
        const std::optional<QImage>& result = m.result;
        saveShot(QStringLiteral("manual-identical-%1.png").arg(run), *result);
        ASSERT_GT(result->height(), w.page.viewHeight);
        // Cut to the height the capture reached, so that one which stopped early is still checked
        // for the rows it kept.
        const QImage expected = w.content.copy(0, 0, w.page.width, result->height());
        EXPECT_EQ(inner(*result), inner(expected));
        // With a view of 300 rows the limit is 280: stretches of 160 and 250 must be followed to
        // the page's final offset, while 450 must stop short with one notice.
        if (run < w.page.viewHeight - 20) {
            EXPECT_EQ(result->height(), w.page.offset + w.page.viewHeight);
            EXPECT_EQ(notices.size(), 0);
        } else {
            EXPECT_LT(result->height(), w.page.offset + w.page.viewHeight);
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices[0][0].toString(), "Scrolling capture stopped");
        }
    }
}

TEST(ScrollCaptureOnX11, ManualCaptureJoinsWhatIsScrolled)
{
    TempHome home;
    VisionStitcher::resetShared();
    PageWindow w(0, false);
    ASSERT_TRUE(shown(w));
    ManualRun m;
    ASSERT_TRUE(m.start(w.region().toRect()));
    EXPECT_EQ(m.handed, QRectF());
    // 12 clicks of 37 rows give an offset of 444, so 744 rows are expected from a 300-row view.
    m.scroll(12);
    saveShot(QStringLiteral("manual-scrolling.png"), platform::screen().captureRect({0, 0, 1920, 1080}));
    ASSERT_TRUE(m.escape());
    const std::optional<QImage>& result = m.result;
    EXPECT_EQ(m.handed, QRectF(m.r));
    EXPECT_EQ(RegionSelector::current(), nullptr);
    const QImage expected = w.content.copy(0, 0, w.page.width, w.page.offset + w.page.viewHeight);
    ASSERT_EQ(result->size(), expected.size());
    // The overlay's frame lies on the outermost pixels of the rectangle.
    EXPECT_EQ(inner(*result), inner(expected));
}
