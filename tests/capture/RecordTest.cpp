/*
 * Checks which window and display Capturer remembers for a capture, and what its full-screen and
 * window captures deliver. Each test starts with a Desk, which installs a fake screen and clears
 * the remembered state, then fills in a window list ordered from front to back. The remembered
 * values belong to Capturer as a whole, so steps within a test build on each other. Window
 * captures answer through a callback, which the tests wait for before they look at the result.
 */
#include "CaptureTestUtil.h"

#include "capture/Capturer.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/screen/FakeScreen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using platform::FakeScreen;
using platform::FakeScreenGuard;
using platform::WindowInfo;

namespace {

// The defaults, layer 0 and full opacity, make an ordinary window that can be chosen; tests change
// one value to have it passed over. Bounds are set here in any case, so a window without a frame
// needs a reset() afterwards.
WindowInfo win(quint32 number, QString owner, QString name, QRectF bounds, int layer = 0, double alpha = 1.0)
{
    WindowInfo w;
    w.number = number;
    w.ownerName = std::move(owner);
    w.name = std::move(name);
    w.bounds = bounds;
    w.layer = layer;
    w.alpha = alpha;
    w.isOnscreen = 1;
    return w;
}

// A desktop of 1000 × 800 points at scale 2, painted grey, with a picture for every window.
struct Desk {
    // Members are built before the constructor's body and destroyed after the destructor's body,
    // so records still queued at either end run while the temporary home and the fake screen
    // exist.
    TempHome home;
    FakeScreenGuard fake {FakeScreen::withDisplay({1000, 800}, 2.0)};
    Desk()
    {
        QCoreApplication::processEvents(); // records queued by earlier captures
        // The reset follows the draining of the queue, since a late record would fill the cleared
        // state again.
        Capturer::resetState();
        fake->desktop = solidImage(2000, 1600, Qt::gray);
    }
    ~Desk()
    {
        QCoreApplication::processEvents();
        Capturer::resetState();
    }
};

// A capture tool that only records what it was asked.
struct RecordingTool : platform::CaptureTool {
    std::vector<QStringList> runs;
    // Both handlers run before launch returns and no picture is written, so the capture that asked
    // for the tool ends with none.
    void launch(const QStringList& args, Handlers h) override
    {
        runs.push_back(args);
        h.endOfOutput();
        h.exited();
    }
};

} // namespace

TEST(CaptureRecord, WindowAtAPointSkipsOtherLayersAndUsesHalfOpenBounds)
{
    Desk d;
    WindowInfo noBounds = win(1, "Ghost", "no frame", {});
    noBounds.bounds.reset();
    // The point (10, 10) lies inside the panel too, but that is on layer 24, and the next window
    // has no bounds, so "Left" is the first that counts.
    d.fake->windows = {
        win(2, "Panel", "menu bar", {0, 0, 1000, 30}, 24),
        noBounds,
        win(3, "Left", "left doc", {0, 0, 500, 800}),
        win(4, "Right", "right doc", {500, 0, 500, 800}),
    };
    Capturer::rememberWindowAt({10, 10});
    EXPECT_EQ(Capturer::lastWindowApp(), "Left");
    EXPECT_EQ(Capturer::lastScreen()->id, 1u);
    Capturer::rememberWindowAt({500, 10}); // on the shared edge: the right one's minimum
    EXPECT_EQ(Capturer::lastWindowApp(), "Right");
    EXPECT_EQ(Capturer::lastWindowTitle(), "right doc");

    // A point on no display: no screen, but the window there still counts; none there keeps both.
    d.fake->windows.push_back(win(5, "Far", "off screen", {1200, 0, 100, 100}));
    // x = 1250 is beyond the display's 1000 points but within the new window's 1200 to 1300.
    Capturer::rememberWindowAt({1250, 50});
    EXPECT_FALSE(Capturer::lastScreen());
    EXPECT_EQ(Capturer::lastWindowApp(), "Far");
    Capturer::rememberWindowAt({5000, 5000});
    EXPECT_EQ(Capturer::lastWindowApp(), "Far");
}

TEST(CaptureRecord, WindowByNumber)
{
    Desk d;
    d.fake->windows = {win(9, "Editor", "notes.txt", {100, 100, 200, 200})};
    // No window has number 8, so the state stays as Desk cleared it.
    Capturer::rememberWindow(8);
    EXPECT_EQ(Capturer::lastWindowApp(), "");
    Capturer::rememberWindow(9);
    EXPECT_EQ(Capturer::lastWindowApp(), "Editor");
    EXPECT_EQ(Capturer::lastWindowTitle(), "notes.txt");
    EXPECT_EQ(Capturer::lastScreen()->id, 1u);
}

TEST(CaptureRecord, FullScreenNamesTheFirstOpaqueCentredWindow)
{
    Desk d;
    // Each window here covers the screen's centre, (500, 400). "Writer" is chosen although four
    // lie in front of it, among them one with alpha 0.9 and one with number 0; "Later" would match
    // as well but comes after it.
    d.fake->windows = {
        win(1, "Status", "StatusIndicator", {400, 300, 200, 200}),
        win(2, "Window Server", "Dim", {0, 0, 1000, 800}),
        win(3, "Glass", "translucent", {100, 100, 800, 600}, 0, 0.9),
        win(0, "Nobody", "numberless", {100, 100, 800, 600}),
        win(4, "Writer", "draft", {200, 200, 600, 400}),
        win(5, "Later", "behind", {0, 0, 1000, 800}),
    };
    Capturer::rememberFullscreenWindow();
    EXPECT_EQ(Capturer::lastWindowApp(), "Writer");
    EXPECT_EQ(Capturer::lastWindowTitle(), "draft");

    // With nothing chosen, the frontmost layer-0 window over the screen's centre stands in.
    d.fake->windows = {
        win(1, "Status", "StatusIndicator", {400, 300, 200, 200}),
        win(2, "Side", "off centre", {800, 0, 900, 800}),
    };
    // "Status" was passed over above, yet here it is the only window over the centre, as "Side"
    // starts at x = 800.
    Capturer::rememberFullscreenWindow();
    EXPECT_EQ(Capturer::lastWindowApp(), "Status");
    d.fake->windows.clear();
    // With no windows the names are emptied, whereas rememberWindowAt keeps the last ones when it
    // finds nothing.
    Capturer::rememberFullscreenWindow();
    EXPECT_EQ(Capturer::lastWindowApp(), "");
    EXPECT_EQ(Capturer::lastWindowTitle(), "");
}

TEST(FullScreenCapture, ThePointerIsDrawnOnlyWhenAskedFor)
{
    Desk d;
    QImage arrow(8, 8, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::red);
    // At scale 2 the point (100, 100) is pixel (200, 200), so the pixel sampled below, (203, 203),
    // lies under the arrow.
    d.fake->pointerImage = platform::CursorImage {arrow, {0, 0}, {100, 100}};
    const std::vector<std::pair<QString, bool>> cases = {
        {"auto", false}, {"exclude", false}, {"include", true}, {"both", false}};
    for (const auto& [setting, drawn] : cases) {
        Settings::shared().setCaptureCursor(setting);
        const QImage img = Capturer::fullscreen();
        ASSERT_EQ(img.size(), QSize(2000, 1600)) << setting.toStdString();
        EXPECT_EQ(img.pixelColor(203, 203) == QColor(Qt::red), drawn) << setting.toStdString();
        EXPECT_EQ(Capturer::lastScreen()->id, 1u);
    }
    // The shared stopwatch timed the pointer-aware captures.
    testing::internal::CaptureStdout();
    Stopwatch::check("fullscreen14(cursor:screen:)", 1e9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A display that gives no picture: none, with the capture's error line.
    d.fake->access = false;
    // The loop ended on "both", so the pointer has to be asked for again before the failing
    // capture.
    Settings::shared().setCaptureCursor("include");
    EXPECT_TRUE(Capturer::fullscreen().isNull());
    EXPECT_EQ(oopsMessages("completion(_:)"), std::vector<QString> {"Capturing error: no picture of the display"});
}

TEST(WindowCapture, TakesTheFrontmostLargeOpaqueWindowAndRecordsIt)
{
    Desk d;
    WindowInfo noBounds = win(1, "Ghost", "no frame", {});
    noBounds.bounds.reset();
    // "Palette" is only 60 points wide and "Floating" is on layer 3, which leaves "Mail". It is
    // also the one window given a picture, so another choice could not yield 800 × 600.
    d.fake->windows = {
        noBounds, // skipped, the search goes on
        win(2, "Palette", "tools", {0, 0, 60, 400}),
        win(3, "Floating", "panel", {0, 0, 400, 400}, 3),
        win(4, "Mail", "Inbox", {10, 10, 400, 300}),
    };
    d.fake->windowImages[4] = solidImage(800, 600, Qt::darkGreen);
    QImage got;
    Capturer::window(WindowMode::transparent, [&](QImage img) { got = img; });
    // The wait ends only on a real picture, so an answer without one fails here as well.
    ASSERT_TRUE(spinUntil([&] { return !got.isNull(); }));
    EXPECT_EQ(got.size(), QSize(800, 600));
    EXPECT_EQ(Capturer::lastWindowApp(), "Mail");
    EXPECT_EQ(Capturer::lastWindowTitle(), "Inbox");
    // The picture has to come from the window itself, not from a cut of the screen.
    EXPECT_EQ(d.fake->captureRectCalls, 0);
}

TEST(WindowCapture, FallsBackToTheScreenOrTheTool)
{
    Desk d;
    auto tool = std::make_shared<RecordingTool>();
    platform::setCaptureTool(tool);
    // Waits for a flag rather than for a picture, because a null image is a proper answer in the
    // last two cases.
    auto run = [&](WindowMode mode) {
        bool done = false;
        QImage got;
        Capturer::window(mode, [&](QImage img) {
            got = img;
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return got;
    };

    // A translucent front window: the full screen, recorded the full-screen way.
    d.fake->windows = {win(4, "Glass", "see-through", {10, 10, 400, 300}, 0, 0.95),
                       win(5, "Desk", "behind", {0, 0, 1000, 800})};
    // The translucent window has a picture of its own, so a result of 2000 × 1600 shows that it
    // was turned down for its alpha of 0.95.
    d.fake->windowImages[4] = solidImage(800, 600, Qt::darkGreen);
    EXPECT_EQ(run(WindowMode::transparent).size(), QSize(2000, 1600));
    // The record can come after the picture, so it gets a short wait of its own; the check below
    // decides.
    spinUntil([&] { return Capturer::lastWindowApp() == "Desk"; }, 50);
    EXPECT_EQ(Capturer::lastWindowApp(), "Desk");

    // A picture under 40 points high (80 pixels at scale 2): the full screen too.
    d.fake->windows = {win(4, "Bar", "thin", {10, 10, 400, 100})};
    // 79 pixels are 39.5 points, just under the limit. The window's bounds are 100 points high, so
    // it is the picture's height that counts.
    d.fake->windowImages[4] = solidImage(800, 79, Qt::darkGreen);
    EXPECT_EQ(run(WindowMode::transparent).size(), QSize(2000, 1600));

    // No picture at all: the user picks the window with the tool.
    d.fake->windowImages.clear();
    // The window is still listed but has no picture now, which leads to the tool instead of the
    // full screen.
    EXPECT_TRUE(run(WindowMode::trimmed).isNull());
    ASSERT_EQ(tool->runs.size(), 1u);
    EXPECT_EQ(tool->runs[0].mid(0, 3), (QStringList {"-x", "-w", "-o"}));
    EXPECT_EQ(oopsMessages("window(mode:)").size(), 1u);

    // No window: a notice, and nothing.
    d.fake->windows.clear();
    // A spy records only signals sent after it was made, so it has to exist before the capture
    // runs.
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    EXPECT_TRUE(run(WindowMode::transparent).isNull());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Can't take a screenshot");
    EXPECT_EQ(notices[0][1].toString(), "No windows are present, try taking a fullscreen screenshot instead");
    // The tool is set for the whole process, so it is removed before other tests run.
    platform::setCaptureTool(nullptr);
}
