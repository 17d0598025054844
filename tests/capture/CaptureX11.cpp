#include "CaptureTestUtil.h"
#include "X11Desk.h"

#include "capture/Capturer.h"
#include "capture/RegionSelector.h"
#include "foundation/Settings.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/screen/X11Screen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <sys/resource.h>

namespace {

const QColor testRed(210, 30, 40);

QString ownName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

struct ToolRun {
    QProcess proc;
    QString output;
    explicit ToolRun(const QString& dir, const QStringList& args)
    {
        output = dir + "/out.png";
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(platform::CaptureTool::path(), args + QStringList {output});
    }
    bool finished() { return waitFor([&] { return proc.state() == QProcess::NotRunning; }); }
    QString text() { return QString::fromUtf8(proc.readAll()); }
};

} // namespace

TEST(CaptureOnX11, FullScreenHasTheScreensPixelsWithOrWithoutThePointer)
{
    TempHome home;
    Capturer::resetState();
    ColourWindow w("Glimra test: full screen", testRed, {200, 200, 500, 400});
    ASSERT_TRUE(w.ready());
    const QPointF centre = w.entry->bounds->center();
    platform::screen().warpPointer(centre);

    Settings::shared().setCaptureCursor("exclude");
    const QImage bare = Capturer::fullscreen();
    ASSERT_EQ(bare.size(), QSize(1920, 1080));
    EXPECT_EQ(bare.format(), QImage::Format_ARGB32_Premultiplied);
    const QRect around(centre.toPoint() - QPoint(2, 2), QSize(24, 24));
    for (int y = around.top(); y < around.bottom(); ++y)
        for (int x = around.left(); x < around.right(); ++x)
            ASSERT_EQ(bare.pixelColor(x, y), testRed) << "no pointer in the picture at " << x << "," << y;

    Settings::shared().setCaptureCursor("include");
    const QImage withPointer = Capturer::fullscreen();
    ASSERT_EQ(withPointer.size(), QSize(1920, 1080));
    int changed = 0;
    for (int y = around.top(); y < around.bottom(); ++y)
        for (int x = around.left(); x < around.right(); ++x)
            changed += withPointer.pixelColor(x, y) != testRed;
    EXPECT_GT(changed, 10) << "the pointer is drawn over the window";
    EXPECT_EQ(withPointer.pixelColor(10, 1070), bare.pixelColor(10, 1070));

    // The source window of a full screen is the window in the middle of it.
    waitFor([] { return !Capturer::lastWindowApp().isEmpty(); }, 2);
    EXPECT_EQ(Capturer::lastWindowApp(), ownName());
}

TEST(CaptureOnX11, WindowCaptureReturnsTheWindowWithItsOwnerAndTitle)
{
    TempHome home;
    Capturer::resetState();
    ColourWindow w("Glimra test: window", testRed, {300, 250, 640, 360});
    ASSERT_TRUE(w.ready());
    w.widget.activateWindow();
    w.widget.raise();
    ASSERT_TRUE(waitFor([&] {
        const auto list = platform::screen().windowList();
        return !list.empty() && list.front().name == w.widget.windowTitle();
    }));

    QImage got;
    bool done = false;
    Capturer::window(WindowMode::trimmed, [&](QImage img) {
        got = img;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.size(), w.entry->bounds->size().toSize()) << "the frame, title bar included";
    EXPECT_EQ(got.pixelColor(got.width() / 2, got.height() / 2), testRed);
    EXPECT_EQ(Capturer::lastWindowApp(), ownName());
    EXPECT_EQ(Capturer::lastWindowTitle(), "Glimra test: window");
    EXPECT_FALSE(Capturer::backdropApplied());
}

TEST(CaptureOnX11, FullScreenRecordSkipsATranslucentFrontWindow)
{
    TempHome home;
    Capturer::resetState();
    ColourWindow back("Glimra test: opaque", Qt::darkGreen, {400, 200, 1100, 700});
    ASSERT_TRUE(back.ready());
    ColourWindow glass("Glimra test: glass", Qt::blue, {500, 300, 900, 500});
    glass.widget.setWindowOpacity(0.9);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : platform::screen().windowList())
            if (e.name == "Glimra test: glass")
                return e.alpha && *e.alpha < 0.95;
        return false;
    }));
    Capturer::rememberFullscreenWindow();
    EXPECT_EQ(Capturer::lastWindowTitle(), "Glimra test: opaque");
}

TEST(CaptureOnX11, WallpaperFromTheRootWindow)
{
    TempHome home;
    X11Input x;
    x.setWallpaper(QColor(12, 100, 200));
    const QImage wall = Capturer::getWallpaper(0);
    ASSERT_EQ(wall.size(), QSize(1920, 1080));
    EXPECT_EQ(wall.pixelColor(900, 500), QColor(12, 100, 200));
    x.setWallpaper(QColor());
    EXPECT_TRUE(Capturer::getWallpaper(0).isNull());
}

TEST(CaptureToolOnX11, DragGivesTheRectangleAndTheCroppedPicture)
{
    TempHome home;
    QTemporaryDir dir;
    ColourWindow w("Glimra test: drag", testRed, {100, 100, 800, 600});
    ASSERT_TRUE(w.ready());
    const QRect frame = w.entry->bounds->toRect();
    X11Input x;
    const QPoint from = frame.topLeft() + QPoint(40, 60);
    x.move(from.x(), from.y());

    ToolRun run(dir.path(), {"-x", "-i"});
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }));
    x.press();
    x.move(from.x() + 100, from.y() + 50);
    x.move(from.x() + 300, from.y() + 200);
    if (!qEnvironmentVariableIsEmpty("GLIMRA_SHOT_DIR")) {
        waitFor([] { return false; }, 0.3); // lets the tool draw the move
        platform::screen().captureRect({0, 0, 1920, 1080}).save(qEnvironmentVariable("GLIMRA_SHOT_DIR") + "/tool.png");
    }
    x.release();
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.proc.exitCode(), 0);
    EXPECT_TRUE(run.text().contains(QStringLiteral("(%1.0, %2.0, 300.0, 200.0)").arg(from.x()).arg(from.y())));

    const QImage img(run.output);
    ASSERT_EQ(img.size(), QSize(300, 200));
    EXPECT_EQ(img.pixelColor(150, 100), testRed);
    EXPECT_EQ(Capturer::getXattrRect(run.output), QRectF(from, QSizeF(300, 200)));
}

TEST(CaptureToolOnX11, EscapeWritesNothingAndGivenRectanglesAreExact)
{
    TempHome home;
    QTemporaryDir dir;
    X11Input x;
    {
        ToolRun run(dir.path(), {"-x", "-i"});
        ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }));
        x.key(XK_Escape);
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.proc.exitCode(), 1);
        EXPECT_FALSE(QFileInfo::exists(run.output));
    }
    {
        ToolRun run(dir.path(), {"-x", "-R100,50,300,200"});
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.proc.exitCode(), 0);
        EXPECT_EQ(QImage(run.output).size(), QSize(300, 200));
        EXPECT_EQ(Capturer::getXattrRect(run.output), QRectF(100, 50, 300, 200));
        // The tool never writes through what is already there.
        ToolRun again(dir.path(), {"-x", "-R0,0,10,10"});
        ASSERT_TRUE(again.finished());
        EXPECT_NE(again.proc.exitCode(), 0);
        EXPECT_EQ(QImage(run.output).size(), QSize(300, 200));
    }
}

TEST(CaptureToolOnX11, AToolStoppedWhileWritingLeavesNoFile)
{
    TempHome home;
    QTemporaryDir dir;
    // The system stops the tool (SIGXFSZ) once its file passes 200 bytes, in the midst of the
    // picture: what it had written must not stand at the output path as a capture.
    const QString output = dir.path() + "/out.png";
    QProcess proc;
    proc.setChildProcessModifier([] {
        const rlimit small {200, 200};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    proc.start(platform::CaptureTool::path(), {"-x", "-R0,0,400,300", output});
    ASSERT_TRUE(waitFor([&] { return proc.state() == QProcess::NotRunning; }));
    EXPECT_EQ(proc.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo(output).isSymLink());
}

TEST(CaptureToolOnX11, SpaceSwitchesToPickingAWindow)
{
    TempHome home;
    QTemporaryDir dir;
    ColourWindow w("Glimra test: pick", testRed, {150, 120, 500, 300});
    ASSERT_TRUE(w.ready());
    X11Input x;
    const QPointF inside = w.entry->bounds->center();
    x.move(int(inside.x()), int(inside.y()));
    ToolRun run(dir.path(), {"-x", "-i"});
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }));
    x.key(XK_space);
    x.press();
    x.release();
    ASSERT_TRUE(run.finished());
    const QString text = run.text();
    EXPECT_TRUE(text.contains(QStringLiteral("capture window 0x%1").arg(*w.entry->number, 0, 16))) << text.toStdString();
    EXPECT_EQ(QImage(run.output).size(), w.entry->bounds->size().toSize());
}

TEST(CaptureOnX11, InteractiveCaptureThroughTheTool)
{
    TempHome home;
    Capturer::resetState();
    ColourWindow w("Glimra test: interactive", testRed, {100, 100, 700, 500});
    ASSERT_TRUE(w.ready());
    X11Input x;
    const QPoint from = w.entry->bounds->toRect().topLeft() + QPoint(50, 80);
    x.move(from.x(), from.y());

    QImage got;
    bool done = false;
    Capturer::interactive(WindowMode::transparent, false, false, false, [&](QImage img) {
        got = img;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }));
    x.press();
    x.move(from.x() + 120, from.y() + 90);
    x.release();
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(got.size(), QSize(120, 90));
    EXPECT_EQ(got.pixelColor(60, 45), testRed);
    EXPECT_EQ(Capturer::lastArea(), QRectF(from, QSizeF(120, 90)));
    EXPECT_EQ(Capturer::lastWindowApp(), ownName());
    EXPECT_EQ(Capturer::lastWindowTitle(), "Glimra test: interactive");

    // The repeat capture takes the same rectangle without asking.
    done = false;
    Capturer::interactive(WindowMode::transparent, false, true, false, [&](QImage img) {
        got = img;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(got.size(), QSize(120, 90));
    EXPECT_EQ(got.pixelColor(60, 45), testRed);
    EXPECT_EQ(Capturer::lastArea(), QRectF(from, QSizeF(120, 90)));
    EXPECT_EQ(Capturer::lastWindowTitle(), "Glimra test: interactive");
}

TEST(RegionSelectorOnX11, DraggingSelectsAndTheHandlerCloses)
{
    TempHome home;
    Capturer::resetState();
    ColourWindow w("Glimra test: overlay", testRed, {100, 100, 700, 500});
    ASSERT_TRUE(w.ready());
    X11Input x;
    const QPoint from = w.entry->bounds->toRect().topLeft() + QPoint(60, 70);
    x.move(from.x(), from.y());
    QImage got;
    QRectF handed;
    bool done = false;
    RegionSelector::present(true, [&](QRectF r) {
        Capturer::onAreaSelected(r, false, [&](QImage img, QRectF rect) {
            got = img;
            handed = rect;
            done = true;
        });
    });
    ASSERT_TRUE(waitFor([&] { return RegionSelector::current() && RegionSelector::current()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken() || QWidget::keyboardGrabber() != nullptr; }));
    x.press();
    x.move(from.x() + 100, from.y() + 40);
    x.move(from.x() + 200, from.y() + 80);
    ASSERT_TRUE(waitFor([&] { return RegionSelector::current()->currentCutout().width() == 200; }));
    if (!qEnvironmentVariableIsEmpty("GLIMRA_SHOT_DIR")) {
        waitFor([] { return false; }, 0.3); // lets the overlay draw the move
        platform::screen().captureRect({0, 0, 1920, 1080}).save(qEnvironmentVariable("GLIMRA_SHOT_DIR") + "/overlay.png");
    }
    x.release();
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(handed, QRectF(from, QSizeF(200, 80)));
    ASSERT_EQ(got.size(), QSize(200, 80));
    EXPECT_EQ(got.pixelColor(100, 40), testRed);
    EXPECT_EQ(RegionSelector::current(), nullptr);
}
