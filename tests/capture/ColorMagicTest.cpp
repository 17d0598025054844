/*
 * Checks how the frequent colours of an image or of a list of hex texts are found, along with some
 * small colour helpers. Colours are counted, similar shades join the more frequent one, and what
 * passes the count threshold comes back sorted by frequency. The first tests feed
 * dominantColorFrequencies a hand-made ColorSet so that merges and thresholds can be worked out by
 * hand; the later ones go through topColors and globalTopColors, which also leave out greys.
 */
#include "PixelFixtures.h"

#include "capture/ColorMagic.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace fixtures;
using ColorMagic::RGB;

TEST(DominantColors, AreaThresholdCountsMergedValues)
{
    // Seeds of 300 and 380 pixels; 150 resp. 10 further distinct values merge into them.
    ColorMagic::ColorSet set;
    set[RGB{200, 20, 20}] = 300;
    set[RGB{20, 20, 200}] = 380;
    // Starting at 1 keeps the seed's own entry from being overwritten, and i % 10 together with i
    // / 10 makes 150 distinct keys. Each is counted twice to get past minCount, yet a merge adds 1
    // and not 2.
    for (int i = 1; i <= 150; ++i)
        set[RGB{uint8_t(200 - i % 10), uint8_t(20 + i / 10), 20}] = 2;
    for (int i = 1; i <= 10; ++i)
        set[RGB{20, 20, uint8_t(200 - i)}] = 2;
    // Area 10,000: minCount 1, so colours counted once do not count at all.
    set[RGB{20, 200, 20}] = 1;
    const auto out = ColorMagic::dominantColorFrequencies(set, 8, 10000, 400);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], QColor(200, 20, 20)); // 300 + 150 = 450 > 400; 380 + 10 = 390 is dropped
    EXPECT_TRUE(ColorMagic::dominantColorFrequencies(set, 0, 10000, 0).empty());
}

TEST(DominantColors, SimilarShadesMergeIntoTheMoreFrequent)
{
    ColorMagic::ColorSet set;
    set[RGB{255, 128, 0}] = 50;  // red 1, green 0.5, blue 0
    set[RGB{255, 140, 13}] = 40; // distance about 0.1: merges, adding 1
    set[RGB{0, 0, 255}] = 45;
    const auto out = ColorMagic::dominantColorFrequencies(set, 8, 100, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], QColor(255, 128, 0)); // 51
    EXPECT_EQ(out[1], QColor(0, 0, 255));   // 45
    // Only the first clusters made are kept, then sorted by frequency.
    const auto one = ColorMagic::dominantColorFrequencies(set, 1, 100, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], QColor(255, 128, 0));
}

TEST(DominantColors, TopColorsOfImages)
{
    TempHome home;
    // 500 × 500 → 100 × 100 after downscaling.
    QImage img = solid(500, 500, QColor(128, 128, 128));     // grey: never counted
    fillRect(img, 0, 0, 500, 250, QColor(30, 144, 255));     // blue, half
    fillRect(img, 0, 400, 250, 100, QColor(255, 99, 71));    // tomato, a tenth
    fillRect(img, 300, 300, 50, 50, QColor(250, 250, 250)); // near white: never counted
    // After downscaling, blue covers 5000 pixels and tomato 250 × 100 / 25 = 1000; both exceed the
    // threshold of 400, and the counts set their order.
    const auto colors = ColorMagic::topColors(img, 8, 400);
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0], QColor(30, 144, 255));
    EXPECT_EQ(colors[1], QColor(255, 99, 71));

    EXPECT_TRUE(ColorMagic::topColors(solid(500, 500, QColor(90, 90, 90)), 8, 400).empty());
    EXPECT_TRUE(ColorMagic::topColors(solid(2, 2, Qt::red), 8, 0).empty()); // rounds to 0 × 0
    // Translucent pixels are not counted.
    EXPECT_TRUE(ColorMagic::topColors(solid(100, 100, QColor(255, 0, 0, 100)), 8, 0).empty());
}

TEST(DominantColors, GlobalTopColorsDropGreysAndBlack)
{
    // The three entries for pure red count as one colour whatever their letter case. Green appears
    // once and is still returned, so a single use is enough in a list this short.
    const QStringList hexes = {"#FF0000", "#ff0000", "#000000", "#808080", "#7F8080", "#FF0000",
                               "#00FF00", "#zzzzzz", "#FA0505"};
    const auto out = ColorMagic::globalTopColors(hexes, 8);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], QColor(255, 0, 0)); // 3, plus 1 for the close shade
    EXPECT_EQ(out[1], QColor(0, 255, 0));
}

TEST(ColorMagicHex, TextsBothWays)
{
    EXPECT_EQ(ColorMagic::cg2hex(QColor(255, 194, 0)), "#FFC200");
    EXPECT_EQ(ColorMagic::cg2hex(QColor()), "#000000");
    EXPECT_EQ(ColorMagic::cg2hex(QColor::fromRgbF(1.3f, -0.1f, 0.5f).toExtendedRgb()), "#FF0080");

    EXPECT_EQ(ColorMagic::hex2cg(" ffc200", 1.0), QColor(255, 194, 0));
    EXPECT_NEAR(ColorMagic::hex2cg("#FFC200", 0.5).alphaF(), 0.5, 1.0 / 255);
    for (const char* bad : {"#GGGGGG", "#FFC20", "#FFC2000", ""})
        EXPECT_EQ(ColorMagic::hex2cg(bad, 0.5), QColor(0, 0, 0, 255)) << bad;
}

TEST(ColorMagicHex, ResizeAndContrast)
{
    QImage img = solid(10, 10, QColor(200, 0, 0));
    fillRect(img, 0, 0, 10, 5, QColor(0, 0, 200));
    const auto avg = ColorMagic::resize(img, 1, 1);
    ASSERT_TRUE(avg);
    // The bytes are read directly, so this also fixes the pixel layout. Half the rows have red 200
    // and half have blue 200, which averages to 100 each.
    const uchar* p = avg->constBits();
    EXPECT_NEAR(p[0], 100, 2); // red, green, blue in this order
    EXPECT_EQ(p[1], 0);
    EXPECT_NEAR(p[2], 100, 2);
    EXPECT_FALSE(ColorMagic::resize(img, 0, 5));
    const auto half = ColorMagic::downscale(img, 0.25); // 2.5 rounds away from zero
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), QSize(3, 3));

    // The window colours are set here so that the result does not hang on the desktop theme: a
    // dark window asks for white, a light one for black.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    EXPECT_EQ(ColorMagic::contrastColor(dark, 1.0), QColor(255, 255, 255));
    EXPECT_EQ(ColorMagic::contrastColor(light, 1.0), QColor(0, 0, 0));
}
