/*
 * Follows a capture from the moment its image exists to what the user gets: the question about
 * preview or editor, the editor window, the clipboard, the tray icon and the confetti.
 * Solid-coloured images go into AppLogic, then settle or the fixture's clock lets the delayed work
 * happen, and the tests read Settings, the recorded events, the metadata and the window. Dialogs
 * are answered by an AlertAnswer that is created before the step that opens them. Screen and
 * scrolling capture are replaced by fakes, so no real screen content is involved.
 */
#include "EditorFixture.h"

#include "app/StatusMenu.h"
#include "foundation/AlertDialog.h"
#include "foundation/Settings.h"
#include "foundation/WinNotifier.h"
#include "library/LibHost.h"
#include "output/Exporter.h"
#include "platform/screen/FakeScreen.h"
#include "support/AlertAnswer.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The status menu is a shared object; resetting it before and after keeps a flashing icon or
// confetti of one test out of the next.
struct AfterCapture : EditorFixture {
    AfterCapture() { StatusMenu::resetShared(); }
    ~AfterCapture() override { StatusMenu::resetShared(); }

    // Without "then" the settings decide what follows the capture. The method text and the default
    // size of 300 by 200 come back in the recorded events, where the tests look for them.
    void grab(const QString& mode, std::optional<AppLogic::AfterGrab> then = std::nullopt, QSize size = {300, 200})
    {
        logic().afterGrab(mode, QStringLiteral("hotkey:⇧⌘2"), solid(size.width(), size.height()), then);
        settle(0.1);
    }
    // Returned as a set so that a test can compare the complete collection of keys and notice an
    // extra one as well as a missing one.
    static std::set<QString> metadataKeys()
    {
        std::set<QString> keys;
        for (const auto& [k, v] : AppLogic::shared().metadata)
            keys.insert(k);
        return keys;
    }
};

} // namespace

TEST_F(AfterCapture, TheFirstAreaCaptureAsksOnceAndTheAnswerIsKept)
{
    {
        // Has to exist before the capture, which opens the dialog, and to stay in scope until the
        // dialog has been answered.
        AlertAnswer answer("Open Editor");
        grab("interactive");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
        EXPECT_EQ(answer.title, "Show small Preview or open the Editor?");
        settle(0.1);
    }
    // The fallback "none" differs from the expected value, so an answer that was not stored fails
    // here.
    EXPECT_EQ(Settings::shared().getString("areaCaptureMode", "none"), "editor");
    EXPECT_TRUE(window->isVisible()) << "the editor shows the capture";
    ASSERT_EQ(events("grab:interactive").size(), 1u);
    const auto e = events("grab:interactive").front();
    EXPECT_EQ(e.value("width", 0), 300);
    EXPECT_EQ(e.value("height", 0), 200);
    EXPECT_EQ(e.value("method", std::string()), "hotkey:⇧⌘2");
    EXPECT_EQ(e.value("cursor", std::string()), "auto");
    // The default is the opposite of what is expected: an event without this key fails too.
    EXPECT_EQ(e.value("customGrabber", true), false);
    EXPECT_EQ(metadataKeys(), (std::set<QString>{"timestamp", "mode", "app", "window"}));
    EXPECT_EQ(logic().metadata.at("mode"), "interactive");
    ASSERT_FALSE(events("setting-areaCaptureMode").empty());

    // The next area capture asks nothing.
    window->hide();
    // The window was hidden first, so its being visible below is the work of this capture and not
    // left over from the first.
    grab("interactive");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(events("grab:interactive").size(), 2u);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AfterCapture, ThePreviewAnswerIsStoredAndOtherModesNeverAsk)
{
    {
        AlertAnswer answer("Show Preview");
        grab("interactive");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
        settle(0.1);
    }
    EXPECT_EQ(Settings::shared().getString("areaCaptureMode", "none"), "preview");

    // Window, full-screen and delayed captures open the editor without a question.
    Settings::shared().setAreaCaptureMode("none");
    // The stored answer was set back to "none", so the silence of these modes cannot come from the
    // answer given above.
    for (const char* mode : {"window", "fullscreen", "delayed"}) {
        SCOPED_TRACE(mode);
        // Hidden in each round; otherwise the window opened by the previous mode would satisfy the
        // check.
        window->hide();
        grab(mode);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(events(std::string("grab:") + mode).size(), 1u);
        EXPECT_EQ(logic().metadata.at("mode"), mode);
    }
    EXPECT_TRUE(events("grab:fullscreen").front().contains("cursor"));
    EXPECT_FALSE(events("grab:delayed").front().contains("cursor")) << "a delayed capture has no cursor preset";
}

TEST_F(AfterCapture, WhatFollowsComesFromTheLinkOrTheSettings)
{
    // A link's "then" skips the question even before it was answered.
    AppLogic::AfterGrab copyOnly;
    copyOnly.copy = true;
    grab("interactive", copyOnly);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window->isVisible()) << "neither edit nor thumbnail: the tray icon flashes";
    EXPECT_EQ(StatusMenu::shared().iconName(), "glimra-22-ok");
    EXPECT_EQ(events("copyImage").size(), 1u) << "copied without hiding";
    EXPECT_EQ(events("copyImage").front().value("method", std::string()), "hotkey:⇧⌘2");

    // With "afterGrabShow" off nothing is shown and the icon flashes.
    Settings::shared().setAfterGrabShow(false);
    // Two seconds let the flash run out. The plain icon is checked so that the next "-ok" must
    // come from the next capture.
    clock->advance(2);
    EXPECT_EQ(StatusMenu::shared().iconName(), "glimra-22");
    grab("window");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(StatusMenu::shared().iconName(), "glimra-22-ok");

    // A window capture with an embedded background says so in its metadata.
    Settings::shared().setAfterGrabShow(true);
    Capturer::setBackdropApplied(true);
    grab("window");
    EXPECT_EQ(logic().metadata.at("backdropApplied"), "true");
    // The same mark must not cling to a following capture of another kind, so the key has to be
    // absent and not merely "false".
    grab("fullscreen");
    EXPECT_EQ(logic().metadata.count("backdropApplied"), 0u);
}

// Six captures, three front windows in two modes, each with a different owner and title. Metadata
// left from the previous capture would show the wrong window from the second one on.
TEST_F(AfterCapture, FullScreenCapturesAreFiledUnderTheirOwnWindow)
{
    platform::FakeScreenGuard screen{platform::FakeScreen::withDisplay({800, 600})};
    screen->desktop = solid(800, 600);
    auto frontWindow = [](quint32 number, const char* owner, const char* title) {
        platform::WindowInfo w;
        w.number = number;
        w.ownerName = owner;
        w.name = title;
        w.layer = 0;
        w.bounds = QRectF(100, 100, 500, 400);
        w.isOnscreen = 1;
        w.alpha = 1.0;
        return w;
    };
    const struct {
        quint32 number;
        const char* owner;
        const char* title;
    } fronts[] = {{7, "Writer", "notes.txt"}, {8, "Browser", "A page"}, {9, "Terminal", "shell"}};
    for (const char* mode : {"fullscreen", "delayed"}) {
        for (const auto& front : fronts) {
            SCOPED_TRACE(std::string(mode) + " " + front.owner);
            // Replaces the whole window list, so the front window of the previous round no longer
            // exists for the capture.
            screen->windows = {frontWindow(front.number, front.owner, front.title)};
            logic().grabScreenshot(mode, "menu");
            settle(0.1);
            // Checked first because at() throws on a missing key, which would end the test with a
            // less clear message.
            ASSERT_EQ(logic().metadata.count("app"), 1u);
            EXPECT_EQ(logic().metadata.at("app"), front.owner);
            EXPECT_EQ(logic().metadata.at("window"), front.title);
        }
    }
}

TEST_F(AfterCapture, TheScrollingHintRunsTheCaptureLaterWithTheLinksThen)
{
    int runs = 0;
    // The second function takes the place of the real capture: it counts its runs and hands over a
    // 300 by 900 image at once.
    AppLogic::setScrollingCapture([] { return true; }, [&](int, std::function<void(QImage)> done) {
        ++runs;
        done(solid(300, 900));
    });
    AppLogic::AfterGrab copyOnly;
    copyOnly.copy = true;
    {
        AlertAnswer answer("OK");
        logic().grabScrolling(0, "hotkey:scroll", copyOnly);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
        EXPECT_EQ(answer.title, "Scrolling Capture");
    }
    // Handles waiting events without letting half a second pass, so a capture started directly by
    // closing the hint would be noticed here.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "the capture waits half a second after the hint";
    settle(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Settings::shared().getBool("everScrollingCapture", false));
    EXPECT_FALSE(window->isVisible()) << "the link asked for a copy only, not the editor";
    EXPECT_EQ(events("copyImage").size(), 1u);
    auto copied = [] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->hasFormat("image/png");
    };
    EXPECT_TRUE(QTest::qWaitFor(copied, 5000));

    // The hint is shown once: the next capture starts at once.
    QGuiApplication::clipboard()->clear();
    // The clipboard was emptied first, so the wait below needs a PNG from this second capture. The
    // run count is read without any waiting, which shows that the delay belongs to the hint.
    logic().grabScrolling(0, "hotkey:scroll", copyOnly);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(QTest::qWaitFor(copied, 5000));
    // The installed function refers to a local variable of this test and must be gone before that
    // variable is.
    AppLogic::setScrollingCapture({}, {});
}

// The editor is out of the way while a scrolling capture runs: a cancelled capture gives it back
// with its picture, a finished one shows the capture in it.
TEST_F(AfterCapture, TheEditorStaysOutOfAScrollingCapture)
{
    // With the hint marked as seen, grabScrolling starts the capture inside the call, and the
    // checks can follow directly.
    Settings::shared().setEverScrollingCapture(true);
    std::function<void(QImage)> finish;
    // Starts as true, so the later check for false passes only if the capture function has really
    // run.
    bool editorShownAtStart = true;
    AppLogic::setScrollingCapture([] { return true; }, [&](int, std::function<void(QImage)> done) {
        editorShownAtStart = window->isVisible();
        // Keeping the callback instead of calling it holds the capture open until the test ends it
        // with an image of its choice.
        finish = std::move(done);
    });
    const QColor before(200, 20, 120), scrolled(20, 160, 90);
    ASSERT_TRUE(logic().loadImage(solid(320, 200, before), false));
    logic().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));

    logic().grabScrolling(-1, "hotkey");
    ASSERT_TRUE(finish);
    EXPECT_FALSE(editorShownAtStart) << "the editor was on the screen while the capture began";
    // The exchange empties "finish" before the call, so the next check of it proves that a second
    // capture has begun. A null image means the capture was cancelled.
    std::exchange(finish, {})(QImage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000)) << "a cancelled capture gives the editor back";
    // The old colour shows that the picture loaded before is still there, untouched by the
    // cancelled capture.
    EXPECT_EQ(logic().imgSource->pixelColor(5, 5), before);

    logic().grabScrolling(-1, "hotkey");
    ASSERT_TRUE(finish);
    EXPECT_FALSE(editorShownAtStart);
    std::exchange(finish, {})(solid(300, 900, scrolled));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000)) << "the capture opens in the editor";
    EXPECT_EQ(logic().imgSource->size(), QSize(300, 900));
    EXPECT_EQ(logic().imgSource->pixelColor(5, 5), scrolled);
    AppLogic::setScrollingCapture({}, {});
}

// With scale 2, 400 by 200 pixels become 200 by 100 points; from the pointer at 1000, 800 this
// gives x = 1000 - 200 = 800 and y = 800 - 100 = 700.
TEST_F(AfterCapture, ThumbnailFallbackRectangleIsInPoints)
{
    // Pixels divided by the scale, the top-right corner at the pointer.
    EXPECT_EQ(AppLogic::thumbnailFallbackRect({400, 200}, 2, {1000, 800}), QRectF(800, 700, 200, 100));
    // A scale of 0 is treated as 1, which avoids a division by zero: 1000 - 400 = 600 and 800 -
    // 200 = 600.
    EXPECT_EQ(AppLogic::thumbnailFallbackRect({400, 200}, 0, {1000, 800}), QRectF(600, 600, 400, 200));
}

TEST_F(AfterCapture, CopyPutsThePngOnTheClipboard)
{
    // A scale of 2 does not change the pixel size of the copy; it is written into the PNG as the
    // resolution, 2 * 72 = 144 dots per inch.
    Framer::shared().setDpr(2);
    ASSERT_TRUE(logic().loadImage(solid(64, 48, QColor(10, 200, 30)), false));
    QGuiApplication::clipboard()->setText("before");
    // The preset supplies the "method" of the coming copyImage event, which is checked at the end.
    Telemetry::shared().setPreset("copyImage", {{"method", "toolbar"}});
    logic().copyImage(false, true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "replaced only when the PNG is ready";
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"); }, 5000));

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // The PNG is the sole format: the text that was there before must not remain beside it.
    EXPECT_EQ(mime->formats(), QStringList{"image/png"});
    QByteArray data = mime->data("image/png");
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    const QImage got = reader.read();
    ASSERT_EQ(got.size(), QSize(64, 48));
    EXPECT_EQ(got.pixelColor(3, 3), QColor(10, 200, 30));
    // 144 dots per inch: two pixels a point.
    EXPECT_NEAR(got.dotsPerMeterX() * 0.0254, 144, 0.5);
    EXPECT_EQ(events("copyImage").back().value("method", std::string()), "toolbar");
}

TEST_F(AfterCapture, AFailedCopyLeavesTheClipboardAsItWas)
{
    QGuiApplication::clipboard()->setText("keep me");
    // An optional tells "not called yet" from "called with false", which a plain bool could not.
    std::optional<bool> result;
    Exporter::copyToClipboard(QImage(), [&](bool copied) { result = copied; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_FALSE(*result);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");

    // Without an image there is nothing to copy and the clipboard stays too.
    logic().copyImage(false, true);
    settle(0.1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");
}

TEST_F(AfterCapture, TheLibrarysCopyOfAFileThatIsNoImageWarnsForFiveSeconds)
{
    QFile broken(home.path() + "/SCR-broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so the failure has to come from reading
    // the file, not from its suffix.
    broken.write("not a picture");
    broken.close();
    std::optional<bool> copied;
    LibHost::shared().copyImageFile(broken.fileName(), [&](bool ok) { copied = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.has_value(); }, 5000));
    EXPECT_FALSE(*copied);
    Notifier& notifier = Notifier::shared();
    ASSERT_EQ(notifier.customHeader->text(), "Can't copy image");
    EXPECT_TRUE(notifier.iconIsWarning());
    // Looks shortly before and shortly after the five seconds, at 4.8 and 5.8, to leave room for
    // the steps of the timers.
    settle(4.8);
    EXPECT_TRUE(notifier.winNotifier->isVisible()) << "the warning went before its five seconds";
    settle(1.0);
    EXPECT_FALSE(notifier.winNotifier->isVisible());
}

TEST_F(AfterCapture, ASaveThrowsConfettiRoundTheTrayIconForASecond)
{
    StatusMenu& status = StatusMenu::shared();
    // The confetti belongs to a tray icon, so the status item is created first; the end of the
    // test shows that a hidden icon gets none.
    status.createStatusItem();
    AppLogic::AfterGrab edit;
    edit.edit = true;
    grab("interactive", edit);
    QTemporaryDir folder;
    logic().saveToFolder(folder.path(), true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Zero seconds, so that waiting for the save does not use up the short life of the flash
        // and the confetti.
        settle(0);
        return status.iconName() == "glimra-22-ok";
    }, 10000)) << "the save did not finish";

    // The pointer turns null when the window is deleted, which is how the test later sees that it
    // is gone.
    QPointer<ConfettiWindow> confetti = status.lconfetti;
    ASSERT_TRUE(confetti) << "no confetti";
    EXPECT_TRUE(confetti->isVisible());
    EXPECT_TRUE(confetti->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks go through";
    EXPECT_TRUE(confetti->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The offscreen tray gives no place: the confetti sits at the top right corner of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = confetti->geometry();
    EXPECT_EQ(frame.size(), QSize(22 + 2 * ConfettiWindow::kMargin, 22 + 2 * ConfettiWindow::kMargin));
    // right() is the last column inside the screen: on a width of 800 it is 799, and the 22
    // columns of the icon run from 778 to 799.
    EXPECT_EQ(frame.center(), QRect(screen.right() - 21, screen.top(), 22, 22).center());

    // A moment in, the particles fly round the icon in black (a light desktop), never over its centre.
    clock->advance(0.05);
    EXPECT_GT(confetti->visibleParticles(), 0);
    const QImage drawn = confetti->grab().toImage();
    // Full transparency at the centre leaves the icon readable beneath the particles.
    EXPECT_EQ(qAlpha(drawn.pixel(frame.width() / 2, frame.height() / 2)), 0);
    int painted = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (const QRgb px = drawn.pixel(x, y); qAlpha(px) > 0) {
                ++painted;
                EXPECT_EQ(qRed(px) + qGreen(px) + qBlue(px), 0) << x << "," << y;
            }
    EXPECT_GT(painted, 0);

    // They fade out; the window goes after one second.
    clock->advance(0.4);
    // At 0.45 seconds the particles have faded while the window is still there; the next step
    // reaches 1.05 seconds, just past its end.
    EXPECT_EQ(confetti->visibleParticles(), 0);
    EXPECT_TRUE(confetti && confetti->isVisible());
    clock->advance(0.6);
    // An object released with deleteLater exists until this event is delivered, so without this
    // line the pointer would not yet be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(confetti) << "the confetti window is gone";

    // A hidden tray icon throws none.
    Settings::shared().setShowMenubarIcon(false);
    status.flashDone();
    EXPECT_FALSE(status.lconfetti);
}
