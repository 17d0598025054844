/*
 * Exercises Capturer's captures through an external tool, with a scripted tool in its place. A
 * capture builds the argument list and launches the tool; the printed text supplies the area and
 * source window, the file named by the last argument supplies the picture, and the completion
 * receives it, or a null image when there is none. The last area and window are static and outlive
 * a capture, so ToolDesk resets them on both sides of a test. Other tests call the argument,
 * output and attribute functions directly.
 */
#include "CaptureTestUtil.h"
#include "platform/xattr/Xattr.h"

#include "capture/Capturer.h"
#include "foundation/Notifier.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/capturetool/PropertyList.h"
#include "platform/screen/FakeScreen.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using platform::FakeScreen;
using platform::FakeScreenGuard;

namespace {

// A capture tool that plays a part: what it prints, and the file it leaves (or none).
struct ScriptedTool : platform::CaptureTool {
    std::vector<QStringList> runs;
    // Output and picture stay set between runs, so a later capture gets the same again unless the
    // test changes them.
    QList<QByteArray> output;
    // Left null, no file is written, which is how a cancelled capture looks.
    QImage picture;
    std::optional<QByteArray> rectAttribute;

    void launch(const QStringList& args, Handlers h) override
    {
        runs.push_back(args);
        for (const QByteArray& chunk : output)
            h.data(chunk);
        if (!picture.isNull()) {
            // Both argument builders put the target path last, and the scripted tool relies on
            // that.
            const QString path = args.last();
            picture.save(path, "PNG");
            if (rectAttribute)
                platform::xattr::write(path, CaptureTool::rectAttribute(), *rectAttribute);
        }
        // The handlers have all run before launch returns; HangingTool below covers a tool that is
        // still running.
        h.endOfOutput();
        h.exited();
    }
};

// Two windows side by side on a 1000-wide display: x below 500 is Browser, from 500 on Terminal,
// so a rectangle's position decides which app a test expects.
struct ToolDesk {
    TempHome home;
    FakeScreenGuard fake {FakeScreen::withDisplay({1000, 800})};
    std::shared_ptr<ScriptedTool> tool = std::make_shared<ScriptedTool>();
    ToolDesk()
    {
        Capturer::resetState();
        platform::setCaptureTool(tool);
        platform::WindowInfo w;
        w.number = 0x2a00007;
        w.ownerName = "Browser";
        w.name = "News";
        w.bounds = QRectF(0, 0, 500, 400);
        w.layer = 0;
        w.alpha = 1;
        w.isOnscreen = 1;
        platform::WindowInfo other = w;
        other.number = 0x51;
        other.ownerName = "Terminal";
        other.name = "shell";
        other.bounds = QRectF(500, 0, 500, 400);
        fake->windows = {w, other};
    }
    ~ToolDesk()
    {
        platform::setCaptureTool(nullptr);
        Capturer::resetState();
    }

    QImage capture(WindowMode mode, bool windowOnly, bool repeat, bool dontRemember)
    {
        bool done = false;
        QImage got;
        Capturer::interactive(mode, windowOnly, repeat, dontRemember, [&](QImage img) {
            got = img;
            done = true;
        });
        // The completion writes to locals of this function, so it has to arrive before the return;
        // a timeout fails the test.
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return got;
    }
};

QByteArray rectPlist(double x, double y, double w, double h)
{
    return platform::PropertyList::numberArrayXml({x, y, w, h});
}

} // namespace

TEST(ToolCapture, ArgumentLists)
{
    const QString out = "/run/user/1000/cc.varnok.glimra/SCR-x.png";
    struct Case {
        WindowMode mode;
        bool windowOnly;
        QStringList args;
    };
    // In these cases -x comes first and the path last; windowOnly turns -i into -w, and only
    // trimmed adds -o.
    const std::vector<Case> cases = {
        {WindowMode::transparent, false, {"-x", "-i", out}},
        {WindowMode::trimmed, false, {"-x", "-i", "-o", out}},
        {WindowMode::trimmed, true, {"-x", "-w", "-o", out}},
        {WindowMode::wallpaper, true, {"-x", "-w", out}},
        {WindowMode::solid, false, {"-x", "-i", out}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Capturer::toolArguments(c.mode, c.windowOnly, out), c.args);
    // Fractions are cut off, not rounded: 100.7 becomes 100 and 300.9 becomes 300.
    EXPECT_EQ(Capturer::repeatArguments(QRectF(100.7, 50.2, 300.9, 200), out),
              (QStringList {"-x", "-R100,50,300,200", out}));
}

TEST(ToolCapture, AreaComesBackWithItsRectangleAndSourceWindow)
{
    ToolDesk d;
    // Installed before the capture so that the file's removal after a second runs on this clock
    // and needs no real wait.
    auto clock = ManualClock::install(Clock::nowMs());
    d.tool->picture = solidImage(300, 200, Qt::blue);
    d.tool->output = {"glimra-screencapture: captured rect (100.0, 50.0, 300.0, 200.0)\n"};
    d.tool->rectAttribute = rectPlist(100, 50, 300, 200);
    const QImage img = d.capture(WindowMode::wallpaper, false, false, false);
    ASSERT_EQ(img.size(), QSize(300, 200));
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::blue)) << "an area keeps its pixels";
    EXPECT_FALSE(Capturer::backdropApplied());
    EXPECT_EQ(Capturer::lastArea(), QRectF(100, 50, 300, 200));
    EXPECT_EQ(Capturer::lastWindowApp(), "Browser");

    // The file lives in the private folder until a second after it was read.
    const QString file = d.tool->runs[0].last();
    EXPECT_TRUE(file.startsWith(d.home.runtimeDir() + "/cc.varnok.glimra/SCR-"));
    EXPECT_TRUE(QFileInfo::exists(file));
    clock->advance(1.01);
    EXPECT_FALSE(QFileInfo::exists(file));

    // The repeat capture asks for exactly that rectangle and records its window before the tool runs.
    d.tool->output = {"glimra-screencapture: captured rect (100.0, 50.0, 300.0, 200.0)\n"};
    ASSERT_FALSE(d.capture(WindowMode::trimmed, false, true, false).isNull());
    // The path is left out of this comparison because its name is not fixed here; the size check
    // shows that nothing else follows.
    EXPECT_EQ(d.tool->runs[1].mid(0, 2), (QStringList {"-x", "-R100,50,300,200"}));
    EXPECT_EQ(d.tool->runs[1].size(), 3);
}

TEST(ToolCapture, RepeatWithoutAnAreaAsksForOne)
{
    ToolDesk d;
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    // The script is empty, so the image is null and ignored; the notice and the fallback to -i are
    // what count.
    d.capture(WindowMode::transparent, false, true, false);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), "No area to repeat");
    EXPECT_EQ(d.tool->runs[0].mid(0, 2), (QStringList {"-x", "-i"}));
}

TEST(ToolCapture, CancelGivesNothingAndForgetsTheArea)
{
    ToolDesk d;
    Capturer::setLastArea(QRectF(1, 2, 3, 4));
    EXPECT_TRUE(d.capture(WindowMode::transparent, false, false, false).isNull());
    EXPECT_FALSE(Capturer::lastArea());
    // One capture at a time: a second call while one runs gets nothing and starts no tool.
    struct HangingTool : platform::CaptureTool {
        Handlers held;
        void launch(const QStringList&, Handlers h) override { held = std::move(h); }
    };
    auto hanging = std::make_shared<HangingTool>();
    platform::setCaptureTool(hanging);
    Capturer::interactive(WindowMode::transparent, false, false, false, {});
    EXPECT_TRUE(Capturer::interactiveRunning());
    // If this call launched HangingTool again, its completion would not come and capture would
    // fail on the timeout.
    EXPECT_TRUE(d.capture(WindowMode::transparent, false, false, false).isNull());
    hanging->held.endOfOutput();
    hanging->held.exited();
    EXPECT_FALSE(Capturer::interactiveRunning());
}

TEST(ToolCapture, ReadingTheToolsOutput)
{
    ToolDesk d;
    struct Case {
        const char* name;
        QByteArray chunk;
        bool dontRemember;
        std::optional<QRectF> areaBefore;
        std::optional<QRectF> areaAfter;
        QString app;
    };
    // A rectangle is matched to the window under it: (600, 10) lies in Terminal, though the later
    // (10, 10) would be Browser. Text without a rectangle clears the area, whereas an unreadable
    // number or bytes that are not UTF-8 leave it as it was. With dontRemember the area is
    // untouched but the window is still recorded. 0x51 is Terminal's window number in ToolDesk.
    const std::vector<Case> cases = {
        {"first rectangle counts", "(600, 10, 50, 50) and then (10, 10, 50, 50)", false, {}, QRectF(600, 10, 50, 50),
         "Terminal"},
        {"no rectangle clears", "some other line\n", false, QRectF(1, 1, 9, 9), std::nullopt, ""},
        {"unreadable number is ignored", "(1.2.3, 10, 50, 50)", false, QRectF(1, 1, 9, 9), QRectF(1, 1, 9, 9), ""},
        {"recognition keeps the area but records the window", "(10, 10, 50, 50)", true, QRectF(1, 1, 9, 9),
         QRectF(1, 1, 9, 9), "Browser"},
        {"window number", "capture window 'x' at 0x51\n", true, {}, std::nullopt, "Terminal"},
        {"not text", QByteArray("\xff\xfe(10, 10, 50, 50)", 18), false, QRectF(1, 1, 9, 9), QRectF(1, 1, 9, 9), ""},
    };
    for (const Case& c : cases) {
        Capturer::resetState();
        Capturer::setLastArea(c.areaBefore);
        Capturer::readCaptureOutput(c.chunk, c.dontRemember);
        EXPECT_EQ(Capturer::lastArea(), c.areaAfter) << c.name;
        EXPECT_EQ(Capturer::lastWindowApp(), c.app) << c.name;
    }
}

TEST(ToolCapture, RectangleAttribute)
{
    TempHome home;
    const QString place = "getXattrRect(url:)";
    EXPECT_EQ(Capturer::getXattrRect(home.path() + "/missing.png"), QRectF()) << "the zero rectangle, not none";
    EXPECT_TRUE(oopsMessages(place).empty());

    const QString file = home.path() + "/shot.png";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case {
        std::optional<QByteArray> attribute;
        std::optional<QRectF> rect;
        QString error;
    };
    // A binary property list of the array (10, 20.5, 30, 40).
    const QByteArray binary = QByteArray::fromHex("62706c6973743030a401020304100a234034800000000000101e1028080d0f181a00"
                                                  "0000000000010100000000000000050000000000000000000000000000001c");
    // The number in the message tells the stage: 1 for no attribute, 2 for a list that can't be
    // parsed, 3 for a parsed list that isn't four finite numbers. Removing the fourth element
    // leaves three, and works only while numberArrayXml writes 4 in exactly the form searched for.
    // A negative origin and a fractional size are valid.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "getXattrRect() failed (1)"},
        {QByteArray("<plist><array><real>1</real>"), std::nullopt, "getXattrRect() failed (2)"},
        {rectPlist(1, 2, 3, 4).replace("<real>4</real>", ""), std::nullopt, "getXattrRect() failed (3)"},
        {QByteArray("<plist version=\"1.0\"><array><string>a</string><real>1</real><real>1</real><real>1</real>"
                    "</array></plist>"),
         std::nullopt, "getXattrRect() failed (3)"},
        {QByteArray("<plist version=\"1.0\"><array><real>nan</real><real>1</real><real>inf</real><real>1</real>"
                    "</array></plist>"),
         std::nullopt, "getXattrRect() failed (3)"},
        {rectPlist(-1280, 0, 640.5, 480), QRectF(-1280, 0, 640.5, 480), ""},
        {binary, QRectF(10, 20.5, 30, 40), ""},
    };
    for (const Case& c : cases) {
        // Errors pile up in the shared telemetry, and each case expects only its own.
        Telemetry::resetShared();
        // Opening for writing empties a file but keeps its extended attributes, so the old file is
        // deleted to start without the previous case's attribute.
        QFile::remove(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        if (c.attribute) {
            ASSERT_TRUE(platform::xattr::write(file, platform::CaptureTool::rectAttribute(), *c.attribute));
        }
        EXPECT_EQ(Capturer::getXattrRect(file), c.rect) << c.error.toStdString();
        const auto errors = oopsMessages(place);
        EXPECT_EQ(errors, c.error.isEmpty() ? std::vector<QString> {} : std::vector<QString> {c.error});
    }
}
