/*
 * Checks what the crop tool writes beside a selection: its size, its contrast figures and the hint
 * text. Expected contrast comes from formulas written out separately here, and is then pinned
 * again with literal figures, so a mistake shared by both calculations would still show. Tests of
 * the static functions need no fixture, while those that use the shared tool or settings create a
 * Canvas first.
 */
#include "CanvasFixture.h"

#include "capture/Contrast.h"
#include "foundation/Settings.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace canvas_test;

namespace {

// The published formulas, written out here on their own: WCAG 2.0 relative luminance and ratio,
// and APCA 0.0.98G (SAPC-4g) with its exponents and clamps.
double wcagLuminance(int r, int g, int b)
{
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so for a grey the luminance is simply lin of its level.
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The lighter grey must come first, as nothing swaps them. For 255 and 0 this gives 1.05 / 0.05 =
// 21.
double wcagRatio(int light, int dark)
{
    return (wcagLuminance(light, light, light) + 0.05) / (wcagLuminance(dark, dark, dark) + 0.05);
}

// Covers dark text on a light background only; the reverse makes sapc negative and returns 0. For
// 0 on 255, (1 - 0.046) * 1.14 - 0.027 is about 1.060, hence 106.0 after rounding.
double apcaLc(int text, int background)
{
    auto y = [](int c) { return 0.2126729 * std::pow(c / 255.0, 2.4) + 0.7151522 * std::pow(c / 255.0, 2.4) +
                                0.0721750 * std::pow(c / 255.0, 2.4); };
    // Lifts luminance near black: 0 becomes about 0.0045, while values above 0.022 pass unchanged.
    auto clamp = [](double v) { return v > 0.022 ? v : v + std::pow(0.022 - v, 1.414); };
    const double t = clamp(y(text)), b = clamp(y(background));
    const double sapc = (std::pow(b, 0.56) - std::pow(t, 0.57)) * 1.14;
    return (sapc < 0.1 ? 0 : sapc - 0.027) * 100;
}

std::optional<CropTool::ContrastPair> measure(const QImage& img, const Rect& selection)
{
    return CropTool::measureContrast(CurrentImage::ofImage(img), Rect{0, 0, double(img.width()), double(img.height())},
                                     selection);
}

QImage halves(QColor left, QColor right)
{
    QImage img = solidImage(100, 50, right);
    // The temporary painter ends with this statement, so it no longer holds the image when it is
    // returned.
    QPainter(&img).fillRect(0, 0, 50, 50, left);
    return img;
}

} // namespace

TEST(CropLabels, SizeReadsInPointsOrPixels)
{
    const QString times = QString(QChar(0x00D7)), hair = QString(QChar(0x200A));
    EXPECT_EQ(CropTool::sizeLabel(Rect{0, 0, 640, 480}, 2, true), "320" + times + "240" + hair + "pt");
    EXPECT_EQ(CropTool::sizeLabel(Rect{0, 0, 640, 480}, 2, false), "640" + times + "480" + hair + "px");
    // The sign is dropped and halves round up: 641 / 2 = 320.5 reads 321, and 481 / 2 = 240.5
    // reads 241.
    EXPECT_EQ(CropTool::sizeLabel(Rect{0, 0, -641, 481}, 2, true), "321" + times + "241" + hair + "pt");

    // Switching to points at a ratio of 2 makes a 641-pixel selection 640 wide.
    Canvas c;
    // Pixel mode comes first so that the odd width 641 survives.
    Settings::shared().setRealPixels(true);
    CropTool::shared().setSelection(Rect{0, 0, 641, 200});
    EXPECT_EQ(CropTool::sizeLabel(CropTool::shared().selection, 2, false), "641" + times + "200" + hair + "px");
    Settings::shared().setRealPixels(false);
    CropTool::shared().normalizeSelection();
    EXPECT_EQ(CropTool::shared().selection.width, 640);
}

TEST(CropLabels, ContrastLabelFollowsTheSetting)
{
    const CropTool::ContrastPair value{4.5, 71.1};
    EXPECT_EQ(CropTool::contrastLabel(value, "wcag2"), "W: 4.5");
    // An unknown kind reads as WCAG, which is the first number of the pair.
    EXPECT_EQ(CropTool::contrastLabel(value, "anything"), "W: 4.5");
    EXPECT_EQ(CropTool::contrastLabel(value, "apca"), "A: 71.1");
    EXPECT_EQ(CropTool::contrastLabel({21, 106}, "wcag2"), "W: 21.0");
}

TEST(CropLabels, ContrastOfTheSelectedPixels)
{
    struct Case {
        const char* name;
        QImage image;
        double wcag, apca;
    } cases[] = {
        {"black on white", halves(Qt::black, Qt::white), std::round(wcagRatio(255, 0) * 10) / 10,
         std::round(apcaLc(0, 255) * 10) / 10},
        {"grey 119 on white", halves(QColor(119, 119, 119), Qt::white), std::round(wcagRatio(255, 119) * 10) / 10,
         std::round(apcaLc(119, 255) * 10) / 10},
        {"one colour", solidImage(100, 50, QColor(30, 90, 160)), 1.0, 0.0},
    };
    for (const Case& k : cases) {
        // Columns 10 to 89 take in 40 columns on each side of the colour border at 50, so both
        // colours are sampled.
        const auto m = measure(k.image, Rect{10, 5, 80, 40});
        ASSERT_TRUE(m.has_value()) << k.name;
        EXPECT_DOUBLE_EQ(m->first, k.wcag) << k.name;
        EXPECT_DOUBLE_EQ(m->second, k.apca) << k.name;
    }
    // The figures the read-out is known by.
    EXPECT_EQ(measure(halves(Qt::black, Qt::white), Rect{0, 0, 100, 50}), (CropTool::ContrastPair{21.0, 106.0}));
    // The unrounded ratio here is about 4.478.
    EXPECT_EQ(measure(halves(QColor(119, 119, 119), Qt::white), Rect{0, 0, 100, 50}),
              (CropTool::ContrastPair{4.5, 71.1}));
    // With no image there is no value at all, which differs from the 1.0 and 0.0 of a single
    // colour.
    EXPECT_FALSE(CropTool::measureContrast(CurrentImage{}, Rect{0, 0, 10, 10}, Rect{0, 0, 5, 5}).has_value());
}

TEST(CropLabels, ContrastFormulasAndRounding)
{
    EXPECT_DOUBLE_EQ(Contrast::apca(0, 1), 106.0);
    // Swapping text and background changes the size as well as the sign, unlike the WCAG ratio
    // below.
    EXPECT_DOUBLE_EQ(Contrast::apca(1, 0), -107.9);
    EXPECT_DOUBLE_EQ(Contrast::apca(0.5, 0.5004), 0);
    // Low ratios keep two decimals, as 1.234 shows, while 4.478 is reduced to one.
    for (auto [in, out] : {std::pair{1.234, 1.23}, {1.499, 1.5}, {1.5, 1.5}, {4.478, 4.5}})
        EXPECT_DOUBLE_EQ(Contrast::roundRatio(in), out) << in;
    EXPECT_DOUBLE_EQ(Contrast::ratio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(Contrast::ratio(Qt::white, Qt::black), 21.0);
    // An invalid colour gives 0, which no real pair can produce since equal colours give 1.
    EXPECT_EQ(Contrast::ratio(QColor(), Qt::white), 0);
    // 12,000,000 pixels / 640,000 = 18.75, whose root is 4.33, so about 640,000 samples are taken
    // at any larger size.
    EXPECT_NEAR(CropTool::samplingStep(4000, 3000), std::sqrt(12000000.0 / 640000.0), 1e-12);
    EXPECT_NEAR(CropTool::samplingStep(4000, 3000), 4.33, 0.01);
    // The formula alone would give 0.125 here; the step stays at 1 so that pixels are not sampled
    // repeatedly.
    EXPECT_EQ(CropTool::samplingStep(100, 100), 1.0);
}

TEST(CropLabels, LabelClickSwitchesTheKindWithOption)
{
    Canvas c;
    Settings& s = Settings::shared();
    // Anything other than "apca" switches to it, in line with unknown kinds being shown as WCAG.
    for (auto [from, to] : {std::pair{"apca", "wcag2"}, {"wcag2", "apca"}, {"other", "apca"}}) {
        s.setContrastType(from);
        CropTool::shared().contrastLabelClicked(true);
        EXPECT_EQ(s.getString("contrastType", "wcag2"), to);
    }
    EXPECT_FALSE(Canvas::events("setting-contrastType").empty());
}

TEST(CropLabels, HoverChangesTheHint)
{
    Canvas c;
    CropTool& t = CropTool::shared();
    t.setSelection(Rect{100, 100, 100, 80});
    // Brings the label frames up to date before they are read below.
    Painter::shared().repaint(false);
    EXPECT_EQ(t.ltcrop->string(), "Hit Enter to crop");
    // Layer frames are in points and mouseMoved takes view pixels, hence the factor of the ratio.
    t.mouseMoved(t.ltextbg->frame().center() * Framer::shared().dpr());
    EXPECT_EQ(t.ltcrop->string(), "Click to switch PX/PT");
    t.mouseMoved(t.ltextbgContrast->frame().center() * Framer::shared().dpr());
    EXPECT_EQ(t.ltcrop->string(), "WCAG 2.0 Contrast Ratio");
    // A point away from both labels must bring the first hint back.
    t.mouseMoved(QPointF(5, 5));
    EXPECT_EQ(t.ltcrop->string(), "Hit Enter to crop");
}
