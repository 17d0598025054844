// The capture tool as the program runs it, against the real X server.

#include "support/PixelCompare.h"
#include "capture/Capturer.h"
#include "capture/X11Desk.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/screen/Screen.h"
#include "platform/xattr/Xattr.h"
#include "support/TempHome.h"
#include "support/XResources.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>

namespace {

// The exit code stays -1 unless the tool ended by itself, which keeps a crash apart from the codes
// the tests expect: 0, 1 and 2. The output is the path the tool was told to write, so a file need
// not exist there after a refused run.
struct ToolRun {
    int exitCode = -1;
    QString text;
    QString output;
};

ToolRun runTool(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // The folder outlives the call and the counter gives each run a name of its own. A picture
    // left by an earlier run therefore can't pass for the result of this one, and the files stay
    // readable until the test program ends.
    static int n = 0;
    static QTemporaryDir dir;
    ToolRun r;
    r.output = dir.path() + QStringLiteral("/shot-%1.png").arg(++n);
    QProcess p;
    // Both streams land in one text, so the tests find the usage message and the captured
    // rectangle whichever stream they were printed on.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(platform::CaptureTool::path(), args + QStringList {r.output});
    waitFor([&] { return p.state() == QProcess::NotRunning; }, 30);
    // After a crash the process's exit code has no meaning, so it is replaced by -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.text = QString::fromUtf8(p.readAll());
    return r;
}

// The colour type in the file's header: 2 RGB, 6 RGBA.
int colourType(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A PNG opens with an 8-byte signature, then 4 bytes of length, 4 of chunk type, 4 of width
    // and 4 of height. That puts the bit depth at offset 24 and the colour type at 25, so 26 bytes
    // are enough.
    const QByteArray head = f.read(26);
    // A file cut short gives -1, just like one that can't be opened, and so matches neither 2 nor
    // 6.
    return head.size() == 26 ? int(uchar(head[25])) : -1;
}

} // namespace

TEST(CaptureToolOnX11, ARectangleComesBackAsTheScreenShowsIt)
{
    TempHome home;
    ColourWindow w("Glimra test: tool rectangle", QColor(20, 140, 220), {300, 200, 400, 300});
    ASSERT_TRUE(w.ready());
    // Inside the window's own area: its frame may change colour with the focus at any moment.
    const QRectF on(w.entry->bounds->center() - QPointF(150, 100), QSizeF(300, 200));
    struct Case {
        const char* name;
        QRectF rect;
        int colourType;
    };
    const std::vector<Case> cases = {
        {"over the window", on, 2},
        // Part of it lies off the screen: transparent there, so the file keeps an alpha channel.
        {"off the top-left corner", QRectF(-20, -10, 120, 70), 6},
        {"fractional", QRectF(on.x() + 0.4, on.y() + 0.6, 200.5, 100.2), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers go out in the short default format: the corner case becomes "-R-20,-10,120,70",
        // and a width of 200.5 keeps its fraction.
        const QString arg = QStringLiteral("-R%1,%2,%3,%4").arg(c.rect.x()).arg(c.rect.y()).arg(c.rect.width()).arg(c.rect.height());
        const ToolRun r = runTool({"-x", arg});
        ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
        EXPECT_EQ(colourType(r.output), c.colourType);
        // The expected picture is taken in this process after the tool has finished, with the same
        // unrounded rectangle. What is on the screen must therefore hold still between the two
        // captures.
        const QImage screen = platform::screen().captureRect(c.rect);
        EXPECT_EQ(firstDifference(QImage(r.output), screen), "");
        // The program's own loader has to give the same pixels as a plain QImage.
        EXPECT_EQ(firstDifference(Capturer::loadImage(r.output), screen), "");
        // The text repeats the rectangle asked for with one decimal, so -20 reads "-20.0" and a
        // height of 100.2 is not rounded to whole pixels.
        EXPECT_TRUE(r.text.contains(QStringLiteral("captured rect (%1, %2, %3, %4)")
                                        .arg(c.rect.x(), 0, 'f', 1)
                                        .arg(c.rect.y(), 0, 'f', 1)
                                        .arg(c.rect.width(), 0, 'f', 1)
                                        .arg(c.rect.height(), 0, 'f', 1)))
            << r.text.toStdString();
        // Extended attributes depend on the file system under the temporary folder, so this check
        // is skipped where they can't be stored.
        if (platform::xattr::supported(QFileInfo(r.output).absolutePath())) {
            EXPECT_EQ(Capturer::getXattrRect(r.output), c.rect);
        }
    }
}

TEST(CaptureToolOnX11, WithoutARectangleTakesTheMainDisplay)
{
    const ToolRun r = runTool({"-x"});
    ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
    const auto main = platform::mainDisplay();
    ASSERT_TRUE(main);
    // The picture is measured in pixels while the printed text below uses the display's bounds;
    // the two differ on a scaled screen.
    EXPECT_EQ(QImage(r.output).size(), main->pixelBounds.size());
    EXPECT_EQ(colourType(r.output), 2);
    EXPECT_TRUE(r.text.contains(QStringLiteral("captured rect (0.0, 0.0, %1.0, %2.0)")
                                    .arg(main->bounds.width())
                                    .arg(main->bounds.height())))
        << r.text.toStdString();
}

TEST(CaptureToolOnX11, ARectangleIsReadWithoutTheToolkit)
{
    // The dynamic loader lists what the tool needs and stops before it runs.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1");
    p.setProcessEnvironment(env);
    // The output path lies in a folder that doesn't exist, and the rectangle is there because this
    // is the form of call whose libraries matter.
    p.start(platform::CaptureTool::path(), {"-x", "-R0,0,10,10", "/nonexistent/never.png"});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString libs = QString::fromUtf8(p.readAllStandardOutput());
    // This proves the loader really printed its list; with empty output the next check would pass
    // without showing anything.
    EXPECT_TRUE(libs.contains("libxcb")) << libs.toStdString();
    EXPECT_FALSE(libs.contains("libQt")) << libs.toStdString();
}

TEST(CaptureToolOnX11, AScaledScreenIsMeasuredAsTheToolkitMeasuresIt)
{
    // With 192 dots per inch the toolkit counts two pixels to a point, and so does the tool.
    XResources hidpi("Xft.dpi:\t192\n");
    // 192 over the usual 96 makes a factor of 2, so 100 by 50 points give 200 by 100 pixels, while
    // the printed text stays in points.
    const ToolRun r = runTool({"-x", "-R10,20,100,50"});
    ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
    EXPECT_EQ(QImage(r.output).size(), QSize(200, 100));
    EXPECT_TRUE(r.text.contains("captured rect (10.0, 20.0, 100.0, 50.0)")) << r.text.toStdString();

    // So does a scale asked for in the environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    // Back at 96 dots per inch the resources add no scale of their own, so the doubling below can
    // only come from the variable.
    XResources plain("Xft.dpi:\t96\n");
    const ToolRun scaled = runTool({"-x", "-R10,20,100,50"}, env);
    ASSERT_EQ(scaled.exitCode, 0) << scaled.text.toStdString();
    EXPECT_EQ(QImage(scaled.output).size(), QSize(200, 100));
    // The same call without the variable gives one pixel to a point, which shows that the 192 set
    // earlier no longer counts.
    const ToolRun one = runTool({"-x", "-R10,20,100,50"});
    EXPECT_EQ(QImage(one.output).size(), QSize(100, 50));
}

TEST(CaptureToolOnX11, PickingAnAreaOnlyCancelsWithEscape)
{
    X11Input x;
    QProcess p;
    QTemporaryDir dir;
    const QString output = dir.path() + "/picked.png";
    p.start(platform::CaptureTool::path(), {"-x", "-s", output});
    // Escape is sent only once the keyboard is taken; a key pressed sooner could go to another
    // window and leave the tool waiting.
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }));
    x.key(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }));
    // Cancelling has its own code, 1, distinct from the 2 for wrong arguments.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(CaptureToolOnX11, WrongArgumentsAreRefusedBeforeAnythingIsRead)
{
    // Three numbers instead of four make the rectangle incomplete.
    const ToolRun r = runTool({"-x", "-R1,2,3"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.text.contains("usage:")) << r.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(r.output));
}
