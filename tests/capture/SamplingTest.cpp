#include "PixelFixtures.h"

#include "capture/PixelMagic.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// 4 × 3 pixels: red = 50 × column, green = 80 × row from the top, blue 7.
QImage grid()
{
    QImage img(4, 3, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            img.setPixelColor(col, row, QColor(50 * col, 80 * row, 7));
    return img;
}

RGBColor rgbAt(int col, int rowFromTop)
{
    return {uint8_t(50 * col), uint8_t(80 * rowFromTop), 7};
}

} // namespace

TEST(ColorAt, RowsAndColumnsInImageSpace)
{
    const CurrentImage s = CurrentImage::ofImage(grid());
    struct Case { double x, y; std::optional<RGBColor> expected; };
    const Case cases[] = {
        {0.5, 0.5, rgbAt(0, 2)},     // the bottom row
        {3.5, 2.5, rgbAt(3, 0)},     // the top row
        {1.0, 1.2, rgbAt(1, 1)},
        {2.2, 2.0, rgbAt(2, 1)},     // a whole y selects the pixel below it
        {3.5, 1.5, rgbAt(3, 1)},     // width − 0.5 is the last column
        {-0.1, 1.5, std::nullopt},   // ⌊−0.1⌋ = −1
        {4.0, 1.5, std::nullopt},
        {1.5, 0.0, std::nullopt},    // row 3 from the top lies below the image
        {1.5, 3.5, std::nullopt},
        {std::nan(""), 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = PixelMagic::colorAt(s, c.x, c.y);
        const RGBColor want = c.expected.value_or(RGBColor{0, 0, 0});
        EXPECT_EQ(got.rgb, want) << c.x << "," << c.y;
        EXPECT_EQ(got.color.alpha(), 255) << c.x << "," << c.y;
    }
}

TEST(ColorAt, ReadsTheLoadedCaptureThroughTheCrop)
{
    // The current image is columns 1–3, rows 0–1 (from the top) of the capture.
    const CurrentImage s = cropped(grid(), QRect(1, 0, 3, 2));
    EXPECT_EQ(PixelMagic::colorAt(s, 0.5, 0.5).rgb, rgbAt(1, 1));
    EXPECT_EQ(PixelMagic::colorAt(s, 2.5, 1.5).rgb, rgbAt(3, 0));
    EXPECT_EQ(PixelMagic::colorAt(s, 3.5, 1.5).rgb, (RGBColor{0, 0, 0}));

    // A crop that reaches past the pixel copy reads black there instead of leaving the copy.
    const CurrentImage bad = cropped(grid(), QRect(2, 0, 5, 3));
    EXPECT_EQ(PixelMagic::colorAt(bad, 4.5, 0.5).rgb, (RGBColor{0, 0, 0}));

    // Without a working image or pixels: opaque black.
    CurrentImage empty;
    EXPECT_EQ(PixelMagic::colorAt(empty, 1, 1).color, QColor(0, 0, 0, 255));
}

TEST(ColorAt, GoesThroughTheRegisteredSource)
{
    const CurrentImage s = CurrentImage::ofImage(grid());
    PixelMagic::setImageSource([s] { return s; });
    EXPECT_EQ(PixelMagic::colorAt(2.5, 2.5).rgb, rgbAt(2, 0));
    PixelMagic::setImageSource({});
    EXPECT_EQ(PixelMagic::colorAt(2.5, 2.5).rgb, (RGBColor{0, 0, 0}));
}

TEST(ColorAt, SnapshotOutlivesTheReplacedImage)
{
    auto held = std::make_shared<CurrentImage>(CurrentImage::ofImage(grid()));
    const CurrentImage reader = *held; // a reader's copy
    held.reset();                      // the controller loads another image
    EXPECT_EQ(PixelMagic::colorAt(reader, 3.5, 0.5).rgb, rgbAt(3, 2));
}

TEST(AvgColorFast, AveragesAndDarkestWithinTheImage)
{
    TempHome home;
    QImage img = solid(20, 20, QColor(200, 100, 50));
    fillRect(img, 0, 0, 10, 20, QColor(100, 50, 20));      // left half, darker
    const CurrentImage s = CurrentImage::ofImage(img);

    // Half the square lies left of the image: only the inside half counts.
    const auto inside = PixelMagic::avgColorFast(s, QRectF(-10, 0, 20, 20), "average");
    EXPECT_EQ(inside.rgb, (RGBColor{100, 50, 20}));
    // Across both halves: integer averages.
    const auto both = PixelMagic::avgColorFast(s, QRectF(5, 5, 10, 10), "average");
    EXPECT_EQ(both.rgb, (RGBColor{150, 75, 35}));
    EXPECT_EQ(PixelMagic::avgColorFast(s, QRectF(5, 5, 10, 10), "darkest").rgb, (RGBColor{100, 50, 20}));
    // Negative extents are normalised.
    EXPECT_EQ(PixelMagic::avgColorFast(s, QRectF(15, 15, -10, -10), "average").rgb, (RGBColor{150, 75, 35}));
    // Uniform areas: both modes agree; pure white stays white.
    EXPECT_EQ(PixelMagic::avgColorFast(s, QRectF(12, 2, 4, 4), "darkest").rgb,
              PixelMagic::avgColorFast(s, QRectF(12, 2, 4, 4), "average").rgb);
    const CurrentImage white = CurrentImage::ofImage(solid(5, 5, Qt::white));
    EXPECT_EQ(PixelMagic::avgColorFast(white, QRectF(0, 0, 5, 5), "darkest").rgb, (RGBColor{255, 255, 255}));
    // Wholly outside: opaque black, no error.
    EXPECT_EQ(PixelMagic::avgColorFast(s, QRectF(30, 30, 20, 20), "average").color, QColor(0, 0, 0, 255));
    EXPECT_EQ(countEvents("oops"), 0);

    // No pixel copy: black and the error line.
    CurrentImage noPixels = s;
    noPixels.pixels.reset();
    EXPECT_EQ(PixelMagic::avgColorFast(noPixels, QRectF(0, 0, 5, 5), "average").rgb, (RGBColor{0, 0, 0}));
    EXPECT_EQ(countEvents("oops"), 1);
}

TEST(DetectBG, BackgroundOfTextAndItsClusters)
{
    TempHome home;
    // Dark "text" strokes on a light background with a second, close shade.
    QImage img = solid(100, 60, QColor(240, 240, 240));
    fillRect(img, 0, 40, 100, 20, QColor(230, 232, 236));   // a close shade, fewer samples
    for (int x = 10; x < 90; x += 8)
        fillRect(img, x, 10, 3, 25, QColor(20, 20, 20));
    const CurrentImage s = CurrentImage::ofImage(img);
    EXPECT_EQ(PixelMagic::detectBG(s, QRectF(0, 0, 100, 60), 400), QColor(240, 240, 240));

    // Mostly transparent: the clear colour.
    QImage glass = solid(40, 40, Qt::transparent);
    fillRect(glass, 0, 0, 40, 15, QColor(10, 200, 10));
    EXPECT_EQ(PixelMagic::detectBG(CurrentImage::ofImage(glass), QRectF(0, 0, 40, 40), 400).alpha(), 0);

    // Two shades far apart: the more frequent wins outright.
    QImage two = solid(50, 50, QColor(0, 0, 200));
    fillRect(two, 0, 0, 50, 20, QColor(250, 250, 0));
    EXPECT_EQ(PixelMagic::detectBG(CurrentImage::ofImage(two), QRectF(0, 0, 50, 50), 100), QColor(0, 0, 200));

    // Outside the image, or no working image: clear.
    EXPECT_EQ(PixelMagic::detectBG(s, QRectF(200, 200, 10, 10), 400).alpha(), 0);
    CurrentImage none;
    EXPECT_EQ(PixelMagic::detectBG(none, QRectF(0, 0, 10, 10), 400).alpha(), 0);
}

TEST(DetectBG, ReadsAboutTheBudgetWhateverTheArea)
{
    TempHome home;
    // 1000 × 50 with budget 400: a grid of 25 rows × 20 columns (every 2nd row, every 50th
    // column). Mark exactly the grid's columns blue: all 500 samples see blue, although blue
    // covers only 2 % of the area.
    QImage img = solid(1000, 50, QColor(255, 255, 255));
    for (int x = 0; x < 1000; x += 50)
        fillRect(img, x, 0, 1, 50, QColor(0, 0, 255));
    EXPECT_EQ(PixelMagic::detectBG(CurrentImage::ofImage(img), QRectF(0, 0, 1000, 50), 400), QColor(0, 0, 255));
}
