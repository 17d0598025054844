/*
 * Runs scrolling captures against a simulated window and checks that the joined picture equals the
 * page row for row. ScrollDesk closes the loop: the capturer posts wheel turns to the fake screen,
 * the handler scrolls the page and repaints the desktop, and the next grab sees the new rows. Time
 * moves only when a test advances the manual clock, so a test can step in between two ticks with a
 * key, a click or other content. The remaining tests cover the step arithmetic, the checksum,
 * permissions and the choice of the region. ScrollCapturer keeps static state, which is reset
 * around captures.
 */
#include "CaptureTestUtil.h"
#include "ScrollPage.h"

#include "capture/Capturer.h"
#include "capture/RegionSelector.h"
#include "platform/capturetool/CaptureTool.h"
#include "capture/ScrollCapturer.h"
#include "foundation/AlertDialog.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "platform/screen/FakeScreen.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include <zlib.h>

using platform::FakeScreen;
using platform::FakeScreenGuard;

namespace {

// Serves both as the place of the window on the fake desktop and as the rectangle to capture, so a
// grab contains the page and nothing of the grey around it.
const QRectF region(100, 100, 400, 300);

// A desktop with one window that shows the page and scrolls it when the wheel turns over it.
struct ScrollDesk {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    FakeScreenGuard fake {FakeScreen::withDisplay({1000, 800})};
    ScrollPage page;
    // What draw() paints. A test may replace these to change what the window shows, while `page`
    // keeps the scroll offset and still gives the original page through whole().
    QImage content, head;
    std::optional<QImage> result;
    int results = 0;
    int wheelsAway = 0; // wheel turns posted while the pointer was not over the window

    explicit ScrollDesk(int headerHeight = 40)
    {
        page.headerHeight = headerHeight;
        content = page.content();
        head = page.header();
        ScrollCapturer::reset();
        Capturer::resetState();
        // Outside the region on purpose: a capture that turned the wheel without first moving the
        // pointer over the window would be counted in wheelsAway.
        fake->pointer = {700, 600};
        fake->onWheel = [this](int clicks) {
            if (!region.contains(fake->pointer))
                ++wheelsAway;
            else
                page.wheel(clicks);
            draw();
        };
        draw();
    }
    // The capture's callback and the wheel handler hold `this`, so the capture is reset and
    // pending events are run while the members still exist.
    ~ScrollDesk()
    {
        ScrollCapturer::reset();
        QCoreApplication::processEvents();
    }

    // The desktop is a still picture: a change to the offset, content or header reaches a grab
    // only after this has run. The wheel handler calls it; a test that sets the offset by hand has
    // to do so itself.
    void draw()
    {
        QImage desk(1000, 800, QImage::Format_ARGB32_Premultiplied);
        desk.fill(QColor(90, 90, 90));
        QPainter p(&desk);
        p.drawImage(region.topLeft(), page.view(content, head));
        p.end();
        fake->desktop = desk;
    }

    void start(int direction)
    {
        ScrollCapturer::startScrollCapture(direction, region, [this](QImage img) {
            result = img;
            ++results;
        });
    }

    // Moves time on until the capture has answered (at most a minute of capture time).
    bool run()
    {
        // Steps of 0.01 s are finer than the shortest interval in the speed table, 0.1 s. Events
        // are processed after each step so that queued work runs too. The loop ends at once if
        // `result` is already set, and a capture that never answers yields false.
        for (int i = 0; i < 6000 && !result; ++i) {
            clock->advance(0.01);
            QCoreApplication::processEvents();
        }
        return result.has_value();
    }

    // Tracks an event of its own and reads the `stopped` value from the newest entry, or "-" if it
    // has none. Each call thus adds to the event list.
    QString stopped()
    {
        Telemetry::shared().track(QStringLiteral("grab:scrolling"));
        return QString::fromStdString(Telemetry::shared().events().back().value("stopped", std::string("-")));
    }
};

// Closes each alert as its OK button would, keeping the title of the last one.
struct AlertCloser {
    QString title;
    QTimer timer;
    AlertCloser()
    {
        // A real Qt timer, not the manual clock: it also fires inside the event loop of a modal
        // dialog, where the test's own code could not go on to close it.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("title")))
                title = heading->text();
            dialog->accept();
        });
        timer.start();
    }
    // Nothing clears the title, so an alert closed before this call ends the wait at once.
    QString wait()
    {
        spinUntil([&] { return !title.isEmpty(); });
        return title;
    }
};

} // namespace

TEST(ScrollCapture, SpeedTableStepAndHeightLimit)
{
    struct Case {
        qint64 setting;
        double interval;
        int step;
    };
    // Settings outside 0 to 3 act like the nearest end: -4 like 0, and 17 like 3. Only the top
    // speed asks for a step of 300.
    for (const Case c : {Case {-4, 0.8, 100}, Case {0, 0.8, 100}, Case {1, 0.2, 100}, Case {2, 0.12, 100},
                         Case {3, 0.1, 300}, Case {17, 0.1, 300}}) {
        EXPECT_EQ(ScrollCapturer::speedFor(c.setting).interval, c.interval) << c.setting;
        EXPECT_EQ(ScrollCapturer::speedFor(c.setting).step, c.step) << c.setting;
    }
    // A step is at most a third of the region; the stripe reaches half-way past it.
    EXPECT_EQ(ScrollCapturer::stepFor(300, 240), 80);
    // The offset is half of what the step leaves of the height: (240 - 80) / 2 = 80, and below
    // (600 - 100) / 2 = 250.
    EXPECT_EQ(ScrollCapturer::rectOffsetFor(80, 240), 80);
    EXPECT_EQ(ScrollCapturer::stepFor(100, 600), 100);
    EXPECT_EQ(ScrollCapturer::rectOffsetFor(100, 600), 250);
    // At dpr 2 a region 600 points high reaches 20000 pixels with the 94th shot.
    EXPECT_FALSE(ScrollCapturer::heightLimitReached(1200 + 92 * 200, 200, 20000));
    // The check looks one step ahead: 1200 + 93 × 200 = 19800, and another 200 would reach 20000.
    // One shot earlier, 19600 + 200 still stays under the limit.
    EXPECT_TRUE(ScrollCapturer::heightLimitReached(1200 + 93 * 200, 200, 20000));
    // The second argument is the number of rows one click moved. While it is unknown (0) a single
    // click is tried; then 100 / 37 rounds down to 2, and 100 / 120 is raised from 0 to 1, since
    // no click would mean no progress.
    EXPECT_EQ(ScrollCapturer::clicksFor(100, 0), 1);
    EXPECT_EQ(ScrollCapturer::clicksFor(100, 37), 2);
    EXPECT_EQ(ScrollCapturer::clicksFor(100, 120), 1);
}

TEST(ScrollCapture, ChecksumCoversTheInnerSeventyPercent)
{
    TempHome home;
    FakeScreenGuard fake {FakeScreen::withDisplay({400, 400})};
    QImage desk = solidImage(400, 400, QColor(10, 200, 30));
    fake->desktop = desk;
    const QRectF r(100, 100, 200, 100);
    // 15 % goes from each side: 30 of the 200 columns and 15 of the 100 rows.
    EXPECT_EQ(ScrollCapturer::checksumArea(r), QRectF(130, 115, 140, 70));
    const QImage inner = fake->captureRect(ScrollCapturer::checksumArea(r));
    // The expected value comes straight from zlib over the raw bytes of the same grab, so both the
    // area and the byte order count.
    const quint32 expected = quint32(crc32(0L, inner.constBits(), uInt(inner.sizeInBytes())));
    EXPECT_EQ(ScrollCapturer::regionChecksum(r), expected);
    desk.setPixelColor(105, 105, Qt::red); // in the margin
    fake->desktop = desk;
    EXPECT_EQ(ScrollCapturer::regionChecksum(r), expected);
    // Inside the area, which runs from (130, 115) to (270, 185), one changed pixel is enough to
    // alter the sum.
    desk.setPixelColor(150, 150, Qt::red);
    fake->desktop = desk;
    EXPECT_NE(ScrollCapturer::regionChecksum(r), expected);
    fake->access = false;
    // Without screen access the optional is empty, which keeps a failed grab apart from a real
    // checksum.
    EXPECT_FALSE(ScrollCapturer::regionChecksum(r));
}

TEST(ScrollCapture, ScrollsTheWindowToTheEndAndJoinsThePageExactly)
{
    for (int header : {40, 0}) {
        for (int direction : {-1, 1}) {
            SCOPED_TRACE(testing::Message() << "header " << header << " direction " << direction);
            ScrollDesk d(header);
            // Direction 1 scrolls towards the top, so it has to start at the end of the page. The
            // joined picture must come out the same as from the top down.
            if (direction == 1) {
                d.page.offset = d.page.maxOffset();
                d.draw();
            }
            d.start(direction);
            ASSERT_TRUE(d.run());
            EXPECT_EQ(d.results, 1);
            EXPECT_EQ(*d.result, d.page.whole());
            EXPECT_EQ(d.wheelsAway, 0) << "the wheel turns over the window";
            EXPECT_EQ(d.stopped(), "endReached");
            // Each scroll asks for about one step of 100 rows: whole clicks of 37 rows.
            EXPECT_EQ(d.fake->wheelClicks.front(), direction);
            // The first turn is one click, which measures 37 rows; from then on 100 / 37 gives two
            // clicks.
            EXPECT_EQ(d.fake->wheelClicks.back(), 2 * direction);
            // The pointer comes back and shows again.
            EXPECT_EQ(d.fake->pointer, QPointF(700, 600));
            EXPECT_FALSE(d.fake->pointerHidden);
        }
    }
}

// Rows that repeat every few rows fit several steps: what the wheel moved before settles which.
// Content that no step explains (the window shows something else) ends the capture with what
// was joined, and says so, rather than joining rows that don't belong together.
TEST(ScrollCapture, RepeatingRowsAreJoinedByTheWheelsStepAndUnexplainedContentStopsWithANotice)
{
    {
        ScrollDesk d(0);
        QImage content = d.content.copy();
        // One table row, 23 pixels high. Repeated from 575 = 25 × 23 it stays on the row grid and
        // covers more than the 300 rows of the window. There a shift of 74 looks the same as 51 or
        // 97, and only the known movement of the wheel can decide.
        const QImage line = content.copy(0, 23 * 3, content.width(), 23);
        QPainter p(&content);
        for (int y = 575; y < 1000; y += 23)
            p.drawImage(0, y, line); // the same table row over and over
        p.end();
        d.content = content;
        d.draw();
        d.start(-1);
        ASSERT_TRUE(d.run());
        EXPECT_EQ(d.stopped(), "endReached");
        EXPECT_EQ(*d.result, content);
    }
    {
        ScrollDesk d(0);
        QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
        // Mirrored left to right, so that shifting it up or down doesn't bring its rows into line
        // with those grabbed before.
        const QImage other = d.content.mirrored(true, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int turns = 0;
        auto wheel = d.fake->onWheel;
        // The content is swapped before the original handler runs, because that handler repaints
        // the desktop. The fourth turn is late enough for some rows to have been joined already.
        d.fake->onWheel = [&](int clicks) {
            if (++turns == 4)
                d.content = other;
            wheel(clicks);
        };
        d.start(-1);
        ASSERT_TRUE(d.run());
        EXPECT_EQ(d.stopped(), "unmeasured");
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0][0].toString(), "Scrolling capture stopped early");
        // The expected rows come from the page, not from `d.content`, which by now holds the
        // mirrored picture. What was joined before the swap must be an exact beginning of it.
        const QImage whole = d.page.whole();
        ASSERT_GT(d.result->height(), 300);
        ASSERT_LT(d.result->height(), whole.height());
        EXPECT_EQ(*d.result, whole.copy(0, 0, whole.width(), d.result->height()));
    }
}

TEST(ScrollCapture, ReverseSettingTurnsTheWheelTheOtherWay)
{
    ScrollDesk d;
    Settings::shared().setScrollingReverseAutoscroll(true);
    // The reversed wheel moves towards the top, so the page starts at its end to leave room for
    // scrolling.
    d.page.offset = d.page.maxOffset();
    d.draw();
    d.start(-1);
    // 20 steps make 0.2 s of capture time, in which exactly one wheel turn is expected.
    for (int i = 0; i < 20; ++i)
        d.clock->advance(0.01);
    ASSERT_EQ(d.fake->wheelClicks.size(), 1u);
    EXPECT_EQ(d.fake->wheelClicks.front(), 1);
    d.fake->held.buttons = 1; // a click ends it
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.stopped(), "interrupted");
}

TEST(ScrollCapture, AKeyPressStopsAtTheNextTickWithWhatWasJoined)
{
    ScrollDesk d;
    d.start(-1);
    // One second of capture time lets some rows be joined first, so the result is taller than the
    // 300 rows of a single grab but not yet the whole page.
    for (int i = 0; i < 100; ++i)
        d.clock->advance(0.01);
    d.fake->held.keys[4] = 0x10; // a key goes down
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.stopped(), "interrupted");
    const QImage whole = d.page.whole();
    ASSERT_GT(d.result->height(), 300);
    ASSERT_LT(d.result->height(), whole.height());
    EXPECT_EQ(*d.result, whole.copy(0, 0, whole.width(), d.result->height()));
}

TEST(ScrollCapture, HeightLimitEndsWithANotice)
{
    ScrollDesk d;
    Settings::shared().setScrollingMax(600);
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    d.start(-1);
    ASSERT_TRUE(d.run());
    EXPECT_EQ(d.stopped(), "maxHeight");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Max height reached");
    EXPECT_EQ(notices[0][1].toString(), "You can change scrolling height limit in the app preferences");
    const QImage whole = d.page.whole();
    // The limit is checked a step ahead, so the capture may end somewhat below 600 rows; the test
    // grants it 80.
    EXPECT_GE(d.result->height(), 600 - 80);
    EXPECT_EQ(*d.result, whole.copy(0, 0, whole.width(), d.result->height()));
}

TEST(ScrollCapture, AWindowThatDoesNotScrollGivesTheFirstGrabAndSaysSo)
{
    ScrollDesk d;
    // Has to exist before the run, as nothing else in the test would close the alert.
    AlertCloser alerts;
    d.fake->onWheel = nullptr;
    d.start(-1);
    ASSERT_TRUE(d.run());
    EXPECT_EQ(*d.result, d.page.view(d.content, d.head));
    EXPECT_EQ(d.stopped(), "withoutStarting");
    EXPECT_EQ(alerts.wait(), "Glimra wasn't able to scroll");
}

TEST(ScrollCapture, AFailedFirstGrabFinishesWithoutAnImageAndANotice)
{
    ScrollDesk d;
    d.fake->access = false;
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    d.start(-1);
    // The answer arrives within start(), without any time passing. `result` does hold a value
    // then, but a null image, unlike a capture that is still waiting.
    ASSERT_EQ(d.results, 1);
    EXPECT_TRUE(d.result->isNull());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Something went wrong");
    EXPECT_EQ(d.fake->pointer, QPointF(700, 600));
    EXPECT_FALSE(ScrollCapturer::running());
    // The zero rectangle of a cancelled pick starts nothing.
    ScrollCapturer::startScrollCapture(-1, QRectF(), [&](QImage) { ++d.results; });
    EXPECT_EQ(d.results, 1);
}

TEST(ScrollCapture, PermissionRefusalsNotifyThenAlert)
{
    TempHome home;
    FakeScreenGuard fake {FakeScreen::withDisplay({400, 300})};
    // Refusals are counted in static state; a count left by another test would turn the first one
    // here into a later attempt.
    ScrollCapturer::reset();
    AlertCloser alerts;
    EXPECT_TRUE(ScrollCapturer::permissionsGranted());
    fake->synthesizes = false;
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    int shown = 0;
    ScrollCapturer::setShowEditor([&] { ++shown; });
    EXPECT_FALSE(ScrollCapturer::permissionsGranted());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Permissions Not Granted");
    EXPECT_EQ(shown, 0);
    // From the second refusal on, a notice is no longer enough: the editor is brought up, the
    // attempt is logged with its number and an alert appears.
    EXPECT_FALSE(ScrollCapturer::permissionsGranted());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(oopsMessages("permissionsGranted()"),
              std::vector<QString> {"Accessibility Permissions weren't granted, attempt #2"});
    EXPECT_EQ(alerts.wait(), "Permissions Not Granted");
    // The callback refers to the local `shown` and must not outlive this test.
    ScrollCapturer::setShowEditor(nullptr);
    ScrollCapturer::reset();
}

namespace {

// A capture tool that prints a text and leaves a picture without a rectangle attribute, or none.
struct PickingTool : platform::CaptureTool {
    QByteArray output;
    bool leavesFile = false;
    QStringList args;
    // Answers within the call, in the order output, end of output, exit. The picture is saved to
    // the path in the last argument before the output ends, so that it is there when the capturer
    // looks for it.
    void launch(const QStringList& arguments, Handlers h) override
    {
        args = arguments;
        h.data(output);
        if (leavesFile)
            solidImage(10, 10, Qt::red).save(arguments.last(), "PNG");
        h.endOfOutput();
        h.exited();
    }
};

} // namespace

TEST(ScrollCapture, RegionFromTheCaptureToolOrTheOverlayAfterItFails)
{
    TempHome home;
    FakeScreenGuard fake {FakeScreen::withDisplay({1000, 800})};
    auto tool = std::make_shared<PickingTool>();
    platform::setCaptureTool(tool);
    struct Case {
        QByteArray output;
        std::optional<QRectF> rect;
    };
    // All four numbers are needed. Three numbers, or no output at all, give the zero rectangle,
    // the same answer as a cancelled pick, and not an empty optional.
    for (const Case& c : {Case {"picked (10.0, 20.0, 300.0, 400.0) done\n", QRectF(10, 20, 300, 400)},
                          Case {"picked (10.0, 20.0, 300.0)\n", QRectF()}, Case {"", QRectF()}}) {
        tool->output = c.output;
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // rectangle; a single one could not tell silence from an answer without a rectangle.
        std::optional<std::optional<QRectF>> got;
        ScrollCapturer::captureRect([&](std::optional<QRectF> r) { got = r; });
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.rect) << c.output.toStdString();
    }
    EXPECT_EQ(tool->args.mid(0, 3), (QStringList {"-i", "-s", "-x"}));
    EXPECT_FALSE(QFileInfo::exists(tool->args.last()));

    // A file without its rectangle: the user is told, and the overlay picks from now on.
    tool->output.clear();
    // With the output cleared, the picture proves that the user did pick something, yet neither
    // the text nor the file says where.
    tool->leavesFile = true;
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    // Passing no region makes the capturer ask for one, first through the tool. Its failure is
    // stored in the settings, so the choice of the overlay outlasts this call.
    ScrollCapturer::startScrollCapture(-1, std::nullopt, [](QImage) {});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Failed to get coordinates");
    EXPECT_EQ(notices[0][1].toString(), "Let's try again");
    EXPECT_TRUE(RegionSelector::current());
    EXPECT_TRUE(Settings::shared().getBool("scrollingCustomGrabber", false));
    EXPECT_FALSE(QFileInfo::exists(tool->args.last()));
    // The overlay and the tool are shared by the whole process. Both are taken away, and events
    // run, while the fake screen still exists.
    RegionSelector::closeCurrent();
    platform::setCaptureTool(nullptr);
    QCoreApplication::processEvents();
}
