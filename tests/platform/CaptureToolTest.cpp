// The capture tool's own pieces: its PNG, its options, when it may skip the toolkit, and the
// attribute and lines it leaves for the program.

#include "support/PixelCompare.h"
#include "CaptureFile.h"
#include "PngWriter.h"
#include "ScaleHints.h"
#include "ToolOptions.h"

#include "capture/Capturer.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/capturetool/PropertyList.h"
#include "platform/xattr/Xattr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>

namespace {

using Fill = std::function<void(QImage&)>;

// One picture for the PNG tests. The name serves as the trace text and as the file name, so it
// must be unique and free of slashes.
struct PngCase {
    const char* name;
    QSize size;
    Fill fill;
    int colourType; // 2 RGB, 6 RGBA
};

// Works on images of 32 bits a pixel only, since each row is written as quint32. The same seed
// gives the same picture again.
void noise(QImage& img, quint32 seed, bool opaque)
{
    QRandomGenerator gen(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Flat runs with a little noise, as on a screen.
            const quint32 v = (x / 7 + y / 5) % 3 == 0 ? gen.generate() : 0x336699u + quint32(y);
            // Opaque pixels get alpha 255. Otherwise the random alpha is kept and the colours are
            // multiplied by it, as the image format demands; the flat colour has alpha 0 there and
            // so becomes fully transparent.
            row[x] = opaque ? (v | 0xFF000000u) : qPremultiply(v);
        }
    }
}

// The last value is the colour type the encoder must choose by itself: 2 when every pixel is
// opaque, 6 as soon as one is not. The larger pictures are there to make the encoder work in
// several bands.
const std::vector<PngCase> pngCases = {
    {"opaque, odd width", {37, 23}, [](QImage& i) { noise(i, 1, true); }, 2},
    {"one pixel", {1, 1}, [](QImage& i) { i.fill(QColor(10, 200, 30)); }, 2},
    {"many bands", {1500, 900}, [](QImage& i) { noise(i, 2, true); }, 2},
    {"transparent outside the screen",
     {64, 40},
     [](QImage& i) {
         noise(i, 3, true);
         for (int y = 0; y < 10; ++y)
             std::memset(i.scanLine(y), 0, size_t(i.bytesPerLine()));
     },
     6},
    // Every premultiplied value of every alpha: the colours must come back exactly.
    {"every alpha and channel",
     {256, 256},
     [](QImage& i) {
         for (int a = 0; a < 256; ++a)
             for (int c = 0; c < 256; ++c) {
                 // Premultiplied channels may not exceed their alpha, so the column is capped at
                 // it. For a = 100, column 30 gives the channels 30, 70 and 15, and column 200
                 // gives 100, 0 and 50.
                 const int v = std::min(c, a);
                 reinterpret_cast<quint32*>(i.scanLine(a))[c] =
                     quint32(a) << 24 | quint32(v) << 16 | quint32(a - v) << 8 | quint32(v / 2);
             }
     },
     6},
    {"translucent, many bands", {900, 700}, [](QImage& i) { noise(i, 4, false); }, 6},
};

// The first pixel that differs, as text; empty when the pictures are the same.

} // namespace

TEST(CaptureToolPng, ReadsBackPixelForPixelInQtAndInTheProgram)
{
    QTemporaryDir dir;
    for (const auto& c : pngCases) {
        SCOPED_TRACE(c.name);
        QImage src(c.size, QImage::Format_ARGB32_Premultiplied);
        c.fill(src);
        std::string why;
        // The encoder counts the distance between rows in pixels, while Qt gives it in bytes,
        // hence the division by 4.
        const auto png = capturetool::encodePng(reinterpret_cast<const uint32_t*>(src.constBits()), src.width(),
                                                src.height(), size_t(src.bytesPerLine() / 4), &why);
        ASSERT_FALSE(png.empty()) << why;
        // A PNG opens with 8 bytes of signature and a header chunk of 25, together 33. The colour
        // type is the byte at offset 25, after the signature, the chunk's length and type, width,
        // height and bit depth, so this check must come before the index below.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[25], c.colourType);

        const QByteArray bytes(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
        QImage byQt;
        ASSERT_TRUE(byQt.loadFromData(bytes, "PNG"));
        EXPECT_EQ(firstDifference(byQt, src), "");

        const QString path = dir.path() + "/" + c.name + ".png";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffered bytes; loadImage opens the path anew and could otherwise
        // find a shorter file.
        f.close();
        const QImage byProgram = Capturer::loadImage(path);
        // The program's loader must deliver this format whatever the colour type, so RGB files are
        // converted as well.
        EXPECT_EQ(byProgram.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(firstDifference(byProgram, src), "");
    }
}

TEST(CaptureToolPng, TakesRowsApartAndRefusesNoPicture)
{
    // The left 33 columns of a wider picture: the rows lie 48 pixels apart.
    QImage wide(48, 20, QImage::Format_ARGB32_Premultiplied);
    noise(wide, 5, true);
    const auto png = capturetool::encodePng(reinterpret_cast<const uint32_t*>(wide.constBits()), 33, 20, 48);
    QImage back;
    // If the encoder took the width of 33 for the row distance, the second row would start at
    // column 33 of the first, and the comparison below would fail.
    ASSERT_TRUE(back.loadFromData(png.data(), int(png.size()), "PNG"));
    EXPECT_EQ(firstDifference(back, wide.copy(0, 0, 33, 20)), "");

    std::string why;
    // An empty result is the only sign of failure, and the reason goes to the optional last
    // argument, which the calls below leave out.
    EXPECT_TRUE(capturetool::encodePng(nullptr, 10, 10, 10, &why).empty());
    EXPECT_FALSE(why.empty());
    const uint32_t one = 0xFF000000u;
    EXPECT_TRUE(capturetool::encodePng(&one, 0, 1, 1).empty());
    EXPECT_TRUE(capturetool::encodePng(&one, 2, 1, 1).empty()) << "rows narrower than the picture";
}

TEST(CaptureToolOptions, ReadsTheCommandLine)
{
    struct Case {
        // The arguments without the program's name, which the loop puts in front because the
        // parser expects a full argv.
        std::vector<const char*> args;
        bool ok;
        std::optional<std::vector<double>> rect;
        bool picks;
    };
    // The rectangle may be joined to -R or follow it, with blanks around its numbers. Its origin
    // may be negative, but width and height must be above zero and every number finite, within
    // range and read to its end. Exactly one output path is required.
    const std::vector<Case> cases = {
        {{"-x", "-R100.7,50.2,300.9,200", "out.png"}, true, std::vector<double> {100.7, 50.2, 300.9, 200}, false},
        {{"-x", "-R", " -10 , -20 ,30,40", "out.png"}, true, std::vector<double> {-10, -20, 30, 40}, false},
        {{"-x", "-i", "out.png"}, true, std::nullopt, true},
        {{"-x", "-w", "-o", "out.png"}, true, std::nullopt, true},
        {{"-i", "-s", "-x", "out.png"}, true, std::nullopt, true},
        {{"-x", "out.png"}, true, std::nullopt, false},
        {{"-x", "-R1,2,3", "out.png"}, false, std::nullopt, false},
        {{"-x", "-R1,2,3,4,5", "out.png"}, false, std::nullopt, false},
        {{"-x", "-R1,2,0,4", "out.png"}, false, std::nullopt, false},
        {{"-x", "-R1,2,3,-4", "out.png"}, false, std::nullopt, false},
        {{"-x", "-Rnan,2,3,4", "out.png"}, false, std::nullopt, false},
        {{"-x", "-R1,2,1e300,4", "out.png"}, false, std::nullopt, false},
        {{"-x", "-R1,2,3x,4", "out.png"}, false, std::nullopt, false},
        {{"-q", "out.png"}, false, std::nullopt, false},
        {{"-x", "a.png", "b.png"}, false, std::nullopt, false},
        {{"-x"}, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv {"glimra-screencapture"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string all;
        for (const char* a : c.args)
            all += std::string(a) + " ";
        SCOPED_TRACE(all);
        std::string why;
        const auto opt = capturetool::parseOptions(int(argv.size()), argv.data(), &why);
        ASSERT_EQ(bool(opt), c.ok) << why;
        if (!opt) {
            // Each refusal has to give a reason. The continue then keeps the loop from reading
            // options that do not exist.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(opt->picks(), c.picks);
        // This has to stop the test on a mismatch, since both rectangles are dereferenced below.
        ASSERT_EQ(bool(opt->rect), bool(c.rect));
        if (c.rect) {
            // The comparison is exact, so the parser must keep fractions such as 100.7 and not
            // round to whole pixels.
            EXPECT_EQ((std::vector<double> {opt->rect->x, opt->rect->y, opt->rect->width, opt->rect->height}),
                      *c.rect);
        }
    }
    const char* areaOnly[] = {"tool", "-s", "out.png"};
    // The pointer for the reason may be null. Asking for -s alone sets areaOnly and leaves window
    // unset.
    const auto opt = capturetool::parseOptions(3, areaOnly, nullptr);
    ASSERT_TRUE(opt);
    EXPECT_TRUE(opt->areaOnly);
    EXPECT_FALSE(opt->window);
}

TEST(CaptureToolScale, SkipsTheToolkitOnlyWhenNothingAsksForScaling)
{
    struct Case {
        const char* resources;
        std::map<std::string, std::string> env;
        bool one;
    };
    // The answer is true only when the scale is surely one: no Xft.dpi, or a whole number up to
    // 96, and none of the Qt variables set to a value. Anything doubtful, such as 96.5, a word or
    // a wildcard entry, gives false even where the scale might turn out to be one.
    const std::vector<Case> cases = {
        {"", {}, true},
        {"Xft.antialias:\t1\nXft.dpi:\t96\nXft.hinting:\t1\n", {}, true},
        {"Xft.dpi:\t72\n", {}, true},
        {"Xft.dpi:\t192\n", {}, false},
        {"Xft.dpi:\t96.5", {}, false},
        {"Xft.dpi:\tlarge\n", {}, false},
        {"*Xft.dpi:\t96\n", {}, false},
        {"", {{"QT_SCALE_FACTOR", "2"}}, false},
        {"", {{"QT_SCREEN_SCALE_FACTORS", "screen=1.5"}}, false},
        {"", {{"QT_ENABLE_HIGHDPI_SCALING", "0"}}, false},
        {"", {{"QT_FONT_DPI", "120"}}, false},
        {"", {{"QT_SCALE_FACTOR", ""}, {"LANG", "C"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        // Behaves like getenv: null for a variable that is not set, an empty string for one set to
        // nothing. The last case needs the difference, as an empty QT_SCALE_FACTOR must count as
        // no request.
        const auto env = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(capturetool::toolkitScaleIsOne(c.resources, env), c.one);
    }
}

TEST(CaptureToolFile, LeavesTheRectangleAndLinesThatTheProgramReads)
{
    // The tool and the program each hold their own copy of the attribute's name. If they drift
    // apart, the program no longer finds the rectangle.
    EXPECT_EQ(QString::fromLatin1(capturetool::rectAttribute), platform::CaptureTool::rectAttribute());
    // One third has no finite binary or decimal form, so the exact comparisons below pass only if
    // the list is written with enough digits to restore the same double.
    const capturetool::PointRect r {100.7, -50.2, 300.9, 1.0 / 3};
    const auto value = platform::PropertyList::parse(QByteArray::fromStdString(capturetool::rectPropertyList(r)));
    ASSERT_TRUE(value);
    ASSERT_EQ(value->items.size(), 4u);
    EXPECT_EQ(value->items[0].number, r.x);
    EXPECT_EQ(value->items[1].number, r.y);
    EXPECT_EQ(value->items[2].number, r.width);
    EXPECT_EQ(value->items[3].number, r.height);

    // The lines for people round to one decimal, so a third prints as 0.3; the exact values travel
    // in the attribute. A window number of 0 stands for no window and leaves out the second line.
    EXPECT_EQ(capturetool::reportLines(r, 0), "glimra-screencapture: captured rect (100.7, -50.2, 300.9, 0.3)\n");
    EXPECT_EQ(capturetool::reportLines({0, 0, 1920, 1080}, 0x1c00007),
              "glimra-screencapture: captured rect (0.0, 0.0, 1920.0, 1080.0)\n"
              "glimra-screencapture: capture window 0x1c00007\n");
}

TEST(CaptureToolFile, NeverReplacesWhatIsThere)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/shot.png").toStdString();
    const std::vector<unsigned char> first {1, 2, 3}, second {4, 5};
    ASSERT_TRUE(capturetool::writeCapture(first, {1, 2, 3, 4}, path));
    // The second write must fail and leave the first file's bytes and attribute as they were,
    // which is what the checks below read back.
    EXPECT_FALSE(capturetool::writeCapture(second, {1, 2, 3, 4}, path));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x01\x02\x03"));
    // On a file system without extended attributes only the file's contents can be checked.
    if (platform::xattr::supported(dir.path())) {
        EXPECT_EQ(Capturer::getXattrRect(QString::fromStdString(path)), QRectF(1, 2, 3, 4));
    }
    // Nothing beside it either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
