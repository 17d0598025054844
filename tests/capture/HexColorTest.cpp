/*
 * Checks the conversion between hex texts and colours in both directions. cgColor cleans a text
 * and reads six hex digits, answering anything else with opaque black; hexString writes the RGB
 * part in upper case, and the last test joins the two.
 */
#include "capture/PixelMagic.h"

#include <gtest/gtest.h>

TEST(HexColor, ReadsCleanedSixDigitTexts)
{
    struct Case { const char* text; int r, g, b; };
    const Case cases[] = {
        {"#FFC200", 255, 194, 0},
        {"ffc200", 255, 194, 0},       // lower case
        {" #ffc200\t", 255, 194, 0},   // blanks and tab around
        {"FF#C2#00", 255, 194, 0},     // every "#" removed
        {"#404448", 0x40, 0x44, 0x48},
    };
    for (const auto& c : cases) {
        const QColor col = PixelMagic::cgColor(c.text, 0.5);
        EXPECT_EQ(col.red(), c.r) << c.text;
        EXPECT_EQ(col.green(), c.g) << c.text;
        EXPECT_EQ(col.blue(), c.b) << c.text;
        EXPECT_NEAR(col.alphaF(), 0.5, 1.0 / 255) << c.text;
    }
}

TEST(HexColor, RejectsAnythingButSixDigitsAsOpaqueBlack)
{
    // Blanks are trimmed at the ends only, so "FF C200" keeps its inner one, and trailing line
    // breaks are not trimmed at all.
    for (const char* text : {"#FFC20", "#FFC20000", "#GGGGGG", "", "FF C200", "#FFC200\n\n"}) {
        const QColor col = PixelMagic::cgColor(text, 0.25);
        EXPECT_EQ(col, QColor(0, 0, 0)) << text;
        EXPECT_EQ(col.alpha(), 255) << text; // the alpha argument is ignored then
    }
}

TEST(HexColor, WritesUpperCaseHexWithoutAlpha)
{
    EXPECT_EQ(PixelMagic::hexString(QColor(255, 194, 0)), "#FFC200");
    EXPECT_EQ(PixelMagic::hexString(QColor(255, 194, 0, 40)), "#FFC200");
    // 0.5 × 255 = 127.5 rounds away from zero.
    EXPECT_EQ(PixelMagic::hexString(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), "#808080");
    EXPECT_EQ(PixelMagic::hexString(QColor()), "#000000");
    // Other colour models are read through their RGB values.
    EXPECT_EQ(PixelMagic::hexString(QColor::fromHsv(0, 255, 255)), "#FF0000");
}

TEST(HexColor, ClampsComponentsOutsideTheByteRange)
{
    const QColor wide = QColor::fromRgbF(1.4f, -0.2f, 0.5f).toExtendedRgb();
    // Makes sure the colour really carries a value above 1; one already limited on creation would
    // leave hexString nothing to clamp.
    ASSERT_GT(wide.redF(), 1.0f);
    EXPECT_EQ(PixelMagic::hexString(wide), "#FF0080");
}

TEST(HexColor, RoundTripsEveryStoredText)
{
    // For v = 5 the colour is 5, 250, 2 and the text #05FA02, so channels with a leading zero are
    // covered too.
    for (int v = 0; v < 256; v += 5) {
        const QString hex = PixelMagic::hexString(QColor(v, 255 - v, v / 2));
        EXPECT_EQ(PixelMagic::hexString(PixelMagic::cgColor(hex, 1.0)), hex);
    }
}
