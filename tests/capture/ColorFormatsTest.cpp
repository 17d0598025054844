/*
 * Checks how a picked colour becomes text and how colours are converted between colour spaces. The
 * format tests store an identifier through chooseFormat and then call PixelMagic::colorText, so
 * the choice travels through the shared settings and has to be stored before each call. The later
 * tests go down to the arithmetic: brightness, saturation, conversion from the image's colour
 * space, and the OKLCH functions, whose matrices, reference values and sRGB results are checked
 * apart so that a failure points to one stage.
 */
#include "capture/OKLCH.h"
#include "capture/PixelMagic.h"

#include "foundation/Settings.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

void chooseFormat(const QString& id)
{
    // The value comes first and the key second. colorText takes no format argument, so this
    // setting is how the tests pick one.
    Settings::shared().store(id, QStringLiteral("colorFormat"));
}

} // namespace

TEST(ColorFormats, TableRowsAndTheirOrder)
{
    const auto& t = colorFormats();
    ASSERT_EQ(t.size(), 8u);
    const char* ids[] = {"HEX", "HEXno", "RGBA", "RGB1", "Android", "UIColor", "CSharp", "OKLCH"};
    const int widths[] = {102, 102, 112, 120, 112, 120, 112, 112};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(t[i].identifier, ids[i]);
        EXPECT_EQ(t[i].widthValue(), widths[i]);
    }
    EXPECT_EQ(t[5].label, "UIColor (red: 1.00, gre...");
    // The last member is the width as text; an empty or non-numeric one falls back to 102.
    EXPECT_EQ((ColorFormat{"x", "x", "", "", ""}).widthValue(), 102);
    EXPECT_EQ((ColorFormat{"x", "x", "", "", "wide"}).widthValue(), 102);
}

TEST(ColorFormats, EveryFormatOfTheSampleColour)
{
    TempHome home;
    struct Case { const char* id; const char* display; const char* copy; };
    // The sample exercises rounding: 194 / 255 = 0.7608 gives 0.76, and the OKLCH value 0.84598,
    // 0.17326, 85.568 is displayed in whole numbers, with L and C times 100, but copied as 84.60%,
    // 0.17 and 85.57.
    const Case cases[] = {
        {"HEX", "#FFC200", "#FFC200"},
        {"HEXno", "FFC200", "FFC200"},
        {"RGBA", "255, 194, 0", "rgba(255, 194, 0, 1)"},
        {"RGB1", "1.00, 0.76, 0.00", "(1.00, 0.76, 0.00)"},
        {"Android", "0xFFFFC200", "0xFFFFC200"},
        {"UIColor", "1.00, 0.76, 0.00", "UIColor(red: 1.00, green: 0.76, blue: 0.00, alpha: 1.00)"},
        {"CSharp", "255, 194, 0", "Color.fromArgb(255, 194, 0);"},
        {"OKLCH", "L85 C17 H86", "oklch(84.60% 0.17 85.57)"},
    };
    for (const auto& c : cases) {
        chooseFormat(c.id);
        const auto [display, copy] = PixelMagic::colorText(255, 194, 0);
        EXPECT_EQ(display, c.display) << c.id;
        EXPECT_EQ(copy, c.copy) << c.id;
    }
}

TEST(ColorFormats, EdgeColoursAndUnknownFormats)
{
    TempHome home;
    struct Case { const char* id; uint8_t r, g, b; const char* display; const char* copy; };
    // Black, white and greys have no hue, so H must read 0 and not whatever angle rounding noise
    // would give.
    const Case cases[] = {
        {"RGB1", 0, 0, 0, "0.00, 0.00, 0.00", "(0.00, 0.00, 0.00)"},
        {"RGBA", 0, 0, 0, "0, 0, 0", "rgba(0, 0, 0, 1)"},
        {"OKLCH", 255, 255, 255, "L100 C0 H0", "oklch(100.00% 0.00 0.00)"},
        {"OKLCH", 0, 0, 0, "L0 C0 H0", "oklch(0.00% 0.00 0.00)"},
        {"OKLCH", 128, 128, 128, "L60 C0 H0", "oklch(59.99% 0.00 0.00)"},
        {"hex", 1, 2, 255, "#0102FF", "#0102FF"},      // no case-insensitive match: falls back to row 0
        {"nonsense", 10, 11, 12, "#0A0B0C", "#0A0B0C"},
        {"HEXno", 10, 11, 12, "0A0B0C", "0A0B0C"},
    };
    for (const auto& c : cases) {
        chooseFormat(c.id);
        const auto [display, copy] = PixelMagic::colorText(c.r, c.g, c.b);
        EXPECT_EQ(display, c.display) << c.id;
        EXPECT_EQ(copy, c.copy) << c.id;
    }
    // The fallback leaves the stored value alone.
    EXPECT_EQ(Settings::shared().getString("colorFormat", "HEX"), "HEXno");
}

TEST(ColorOps, BrightnessAndSaturated)
{
    EXPECT_DOUBLE_EQ(PixelMagic::brightness(QColor()), 0.0);
    EXPECT_NEAR(PixelMagic::brightness(QColor(255, 255, 255)), 1.0, 1e-9);
    EXPECT_NEAR(PixelMagic::brightness(QColor(255, 0, 0)), 0.299, 1e-9);
    EXPECT_NEAR(PixelMagic::brightness(QColor(0, 0, 255)), 0.114, 1e-9);

    struct Case { float r, g, b; float er, eg, eb; };
    // The results follow (c - min) / (max - min) for each channel: 0.1, 0.2, 0.9 has the range
    // 0.8, so green is 0.1 / 0.8 = 0.125. A grey has the range 0 and needs an answer of its own.
    const Case cases[] = {
        {0.2f, 0.6f, 0.4f, 0.0f, 1.0f, 0.5f},
        {0.3f, 0.3f, 0.3f, 0.0f, 0.0f, 1.0f}, // a grey turns pure blue
        {0.8f, 0.8f, 0.2f, 1.0f, 1.0f, 0.0f},
        {0.9f, 0.1f, 0.5f, 1.0f, 0.0f, 0.5f},
        {0.1f, 0.2f, 0.9f, 0.0f, 0.125f, 1.0f},
    };
    for (const auto& c : cases) {
        const QColor s = PixelMagic::saturated(QColor::fromRgbF(c.r, c.g, c.b, 0.3f));
        EXPECT_NEAR(s.redF(), c.er, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s.greenF(), c.eg, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s.blueF(), c.eb, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(s.alpha(), 255);
    }
}

TEST(ColorOps, ConversionFollowsTheCurrentImage)
{
    // Without an image there is no colour space to convert from, so rgb is black and color fully
    // transparent; the input 10, 20, 30 does not pass through.
    CurrentImage none;
    const auto fallback = PixelMagic::convertColorSpaces(none, 10, 20, 30);
    EXPECT_EQ(fallback.rgb, (RGBColor{0, 0, 0}));
    EXPECT_EQ(fallback.color.alpha(), 0);

    QImage srgb(2, 2, QImage::Format_ARGB32_Premultiplied);
    srgb.fill(Qt::white);
    const auto plain = PixelMagic::convertColorSpaces(CurrentImage::ofImage(srgb), 10, 20, 30);
    EXPECT_EQ(plain.rgb, (RGBColor{10, 20, 30}));

    // Display P3 red lies outside sRGB: its red channel stays saturated, green goes negative and
    // is clamped to 0.
    QImage p3 = srgb;
    // setColorSpace only relabels this copy and leaves its pixel values alone; srgb stays
    // untagged.
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto wide = PixelMagic::convertColorSpaces(CurrentImage::ofImage(p3), 255, 0, 0);
    EXPECT_EQ(wide.rgb.r, 255);
    EXPECT_EQ(wide.rgb.g, 0);
    // Display P3 and sRGB share their white point and transfer curve, so equal channels map to
    // equal channels; the tolerance of 1 covers rounding.
    const auto mid = PixelMagic::convertColorSpaces(CurrentImage::ofImage(p3), 128, 128, 128);
    EXPECT_NEAR(mid.rgb.r, 128, 1); // greys stay grey
}

// Reference values: the test table of the OKLab definition (Björn Ottosson, "A perceptual color
// space for image processing", 2020), XYZ (D65) in, OKLab out, three decimals.
TEST(Oklab, PublishedXyzReferenceValues)
{
    struct Case { OKLCH::Vec3 xyz, lab; };
    const Case cases[] = {
        {{0.950, 1.000, 1.089}, {1.000, 0.000, 0.000}},
        {{1.000, 0.000, 0.000}, {0.450, 1.236, -0.019}},
        {{0.000, 1.000, 0.000}, {0.922, -0.671, 0.263}},
        {{0.000, 0.000, 1.000}, {0.153, -1.415, -0.449}},
    };
    for (const auto& c : cases) {
        // The forward check is loose because the table has three decimals; the way back starts
        // from the unrounded lab and must restore xyz to 1e-9.
        const auto lab = OKLCH::xyzToOklab(c.xyz);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(lab[i], c.lab[i], 2e-3) << c.xyz[0] << " " << c.xyz[1] << " " << c.xyz[2];
        const auto back = OKLCH::oklabToXyz(lab);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], c.xyz[i], 1e-9);
    }
}

TEST(Oklab, MatricesAreEachOthersInverse)
{
    const std::pair<const OKLCH::Mat3*, const OKLCH::Mat3*> pairs[] = {
        {&OKLCH::kLinearSrgbToXyz, &OKLCH::kXyzToLinearSrgb},
        {&OKLCH::kXyzToLms, &OKLCH::kLmsToXyz},
        {&OKLCH::kLmsToOklab, &OKLCH::kOklabToLms},
    };
    for (const auto& [m, inv] : pairs) {
        // Multiplying by a unit vector picks out one column, so the three passes compare inv times
        // m with the identity matrix column by column.
        for (int col = 0; col < 3; ++col) {
            OKLCH::Vec3 e{0, 0, 0};
            e[size_t(col)] = 1;
            const auto v = OKLCH::multiply(*inv, OKLCH::multiply(*m, e));
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(v[size_t(i)], i == col ? 1.0 : 0.0, 1e-9);
        }
    }
}

// OKLCH of sRGB colours as CSS Color 4 gives them (its worked examples and sample code).
TEST(Oklch, FromSrgbColours)
{
    struct Case { uint8_t r, g, b; double l, c, h; };
    const Case cases[] = {
        {255, 194, 0, 0.84598, 0.17326, 85.568},
        {255, 0, 0, 0.62796, 0.25768, 29.234},
        {0, 255, 0, 0.86644, 0.29483, 142.495},
        {0, 0, 255, 0.45201, 0.31321, 264.052},
    };
    for (const auto& c : cases) {
        const auto lch = OKLCH::fromRGB(c.r, c.g, c.b);
        EXPECT_NEAR(lch[0], c.l, 1e-4) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(lch[1], c.c, 1e-4);
        EXPECT_NEAR(lch[2], c.h, 1e-2);
    }
    const auto black = OKLCH::fromRGB(0, 0, 0);
    EXPECT_EQ(black, (OKLCH::Vec3{0, 0, 0}));
    const auto white = OKLCH::fromRGB(255, 255, 255);
    EXPECT_NEAR(white[0], 1.0, 1e-6);
    EXPECT_LT(white[1], 1e-6);
    // White's chroma may be a tiny residue, yet its hue is compared exactly: near-zero chroma has
    // to yield hue 0, because the angle of such a residue would be arbitrary.
    EXPECT_EQ(white[2], 0.0);
    for (int v = 1; v < 255; v += 17)
        EXPECT_EQ(OKLCH::fromRGB(uint8_t(v), uint8_t(v), uint8_t(v))[2], 0.0) << v;
    // Hues wrap into 0 to 360.
    const double b = std::tan(-0.5 * M_PI / 180);
    // With a = 1 and b = tan(-0.5°) the angle is -0.5, and adding 360 makes it 359.5.
    EXPECT_NEAR(OKLCH::oklabToOklch({0.5, 1.0, b})[2], 359.5, 1e-9);
}

TEST(Oklch, AdjustMovesLightnessAndChromaAndClamps)
{
    EXPECT_FALSE(OKLCH::adjust(QColor(), 0.1, 0.1).isValid());

    const QColor same = OKLCH::adjust(QColor(40, 120, 200, 80), 0, 0);
    EXPECT_NEAR(same.red(), 40, 1);
    EXPECT_NEAR(same.green(), 120, 1);
    EXPECT_NEAR(same.blue(), 200, 1);
    EXPECT_EQ(same.alpha(), 255); // alpha is dropped

    // Grey 128 has an L of about 0.60, so +2.0 aims at 2.60 and ends at 1, while -2.0 aims at
    // -1.40 and ends at 0.
    const QColor white = OKLCH::adjust(QColor(128, 128, 128), 2.0, 0);
    EXPECT_EQ(white, QColor(255, 255, 255));
    const QColor black = OKLCH::adjust(QColor(128, 128, 128), -2.0, 0);
    EXPECT_EQ(black, QColor(0, 0, 0));
    // Far too much chroma: every channel stays within 0 to 1.
    const QColor vivid = OKLCH::adjust(QColor(200, 60, 60), 0, 0.8);
    for (float ch : {vivid.redF(), vivid.greenF(), vivid.blueF()}) {
        EXPECT_GE(ch, 0.0f);
        EXPECT_LE(ch, 1.0f);
    }

    // Lighter: L goes up by about dL.
    const QColor base(60, 90, 160);
    const auto before = OKLCH::fromRGB(60, 90, 160);
    const QColor lighter = OKLCH::adjust(base, 0.05, 0.03);
    // The result is read back through 8-bit channels, so the changes in L and C are compared to
    // 3e-3 only, and the hue, which adjust has to keep, to one degree.
    const auto after = OKLCH::fromRGB(uint8_t(lighter.red()), uint8_t(lighter.green()), uint8_t(lighter.blue()));
    EXPECT_NEAR(after[0] - before[0], 0.05, 3e-3);
    EXPECT_NEAR(after[1] - before[1], 0.03, 3e-3);
    EXPECT_NEAR(after[2], before[2], 1.0);
}
