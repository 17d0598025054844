/*
 * Checks what Capturer does with the transparent shadow margin around a captured window: measure
 * it, cut it off, or fill it with a colour or the desktop's wallpaper. Pictures with known margins
 * go in, and single pixels of the result show where the body ended up. The wallpaper tests use a
 * FakeScreen to supply the desktop picture and the window list. applyMode picks one treatment per
 * mode and leaves its outcome in a flag that outlives the call, so the test that reads the flag
 * resets it before each mode.
 */
#include "CaptureTestUtil.h"

#include "capture/Capturer.h"
#include "foundation/Settings.h"
#include "platform/screen/FakeScreen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using platform::FakeScreen;
using platform::FakeScreenGuard;

TEST(WindowTreatments, ModesParseOnlyTheirExactTexts)
{
    // Parsing neither folds case nor strips blanks: a capital letter or a leading space gives
    // nullopt, not the nearest mode.
    const std::vector<std::pair<QString, std::optional<WindowMode>>> cases = {
        {"transparent", WindowMode::transparent}, {"trimmed", WindowMode::trimmed},
        {"wallpaper", WindowMode::wallpaper},     {"solid", WindowMode::solid},
        {"Wallpaper", std::nullopt},              {"", std::nullopt},
        {" solid", std::nullopt},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(Capturer::windowMode(text), mode) << text.toStdString();
}

TEST(WindowTreatments, TrimCutsTheShadowMarginLeavingOneSoftPixel)
{
    // 39 transparent columns on each side, 23 rows above and 55 below the body: paddings of one
    // less on each side, and a 1000 × 800 picture from (38, 22).
    QImage pic = windowPicture(1076, 876, 23, 39, 55, 39);
    // The marker lies off the middle column (538), with an alpha of 4, so it can show the cut's
    // origin without being part of the body.
    pic.setPixelColor(38, 22, QColor(1, 2, 3, 4)); // marks the cut's first pixel
    EXPECT_EQ(Capturer::shadowPaddings(pic), (std::array<int, 4> {22, 38, 54, 38}));
    // Width 1076 − 38 − 38 = 1000 and height 876 − 22 − 54 = 800. Pixel (1, 1) of the cut is (39,
    // 23) of the picture, the first one of the body.
    const QImage cut = Capturer::trimShadow(pic);
    ASSERT_EQ(cut.size(), QSize(1000, 800));
    EXPECT_EQ(cut.pixel(0, 0), pic.pixel(38, 22));
    EXPECT_EQ(cut.pixelColor(1, 1), QColor(200, 40, 40));
}

TEST(WindowTreatments, PaddingsLookAtMostThreeHundredPixelsIn)
{
    // The middle column stays transparent for 320 rows from the top: no top padding found.
    QImage pic = windowPicture(200, 700, 0, 10, 10, 10);
    // Clears the body's upper part as well, so the first opaque pixel from the top is at row 320,
    // beyond the search limit. A failed search gives 0, not 300, while the bottom's 10 clear rows
    // still give 9.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 200; ++x)
            pic.setPixelColor(x, y, Qt::transparent);
    const auto pad = Capturer::shadowPaddings(pic);
    EXPECT_EQ(pad[0], 0);
    EXPECT_EQ(pad[2], 9);
    // An opaque area picture has no margin at all and comes back whole.
    const QImage area = solidImage(64, 48, Qt::blue);
    EXPECT_EQ(Capturer::shadowPaddings(area), (std::array<int, 4> {0, 0, 0, 0}));
    EXPECT_EQ(Capturer::trimShadow(area), area);
}

TEST(WindowTreatments, EdgeTransparencyLooksAtTheMiddleColumn)
{
    // An odd width gives one exact middle column, 801 / 2 = 400, and the two clear pixels at 399
    // and 401 sit right beside it.
    QImage pic = solidImage(801, 50, Qt::green);
    EXPECT_FALSE(Capturer::isEdgeTransparent(pic));
    pic.setPixelColor(399, 0, Qt::transparent);
    pic.setPixelColor(401, 49, Qt::transparent);
    EXPECT_FALSE(Capturer::isEdgeTransparent(pic)) << "only column 400 counts";
    QImage top = pic;
    // Alpha 254 is enough: a pixel counts as transparent as soon as it is not fully opaque. The
    // top and bottom copies each change one edge, which shows that either edge alone decides.
    top.setPixelColor(400, 0, QColor(0, 0, 0, 254));
    EXPECT_TRUE(Capturer::isEdgeTransparent(top));
    QImage bottom = pic;
    bottom.setPixelColor(400, 49, QColor(0, 0, 0, 0));
    EXPECT_TRUE(Capturer::isEdgeTransparent(bottom));
}

TEST(WindowTreatments, ColourBackgroundCentresTheBodyVertically)
{
    TempHome home;
    // Top margin 21 and bottom 61 transparent rows: paddings 20 and 60, so the picture moves
    // down by 20 over the colour.
    const QImage pic = windowPicture(100, 200, 21, 5, 61, 5);
    const QColor grey(0x40, 0x44, 0x48);
    const QImage out = Capturer::addColor(pic, grey);
    ASSERT_EQ(out.size(), pic.size());
    // The move is half the difference of the paddings, (60 − 20) / 2 = 20. The body's rows 21–138
    // land on 41–158, so rows 40 and 159 are the first ones of plain colour on either side.
    EXPECT_EQ(out.pixelColor(50, 21 + 19), grey) << "colour above the moved body";
    EXPECT_EQ(out.pixelColor(50, 21 + 20), QColor(200, 40, 40));
    EXPECT_EQ(out.pixelColor(50, 200 - 61 + 19), QColor(200, 40, 40));
    EXPECT_EQ(out.pixelColor(50, 200 - 61 + 20), grey);
    EXPECT_EQ(out.pixelColor(0, 100), grey);

    EXPECT_TRUE(Capturer::addColor(QImage(), grey).isNull());
    EXPECT_EQ(oopsMessages("addColor(img:clr:)"), std::vector<QString> {"No image to add color to"});
}

TEST(WindowTreatments, WallpaperBackgroundUsesTheCentreOfTheDesktopPicture)
{
    TempHome home;
    FakeScreenGuard fake(FakeScreen::withDisplay({400, 300}));
    // The cut starts at ((400 − 100) / 2, (300 − 80) / 2) = (150, 110). A single cyan column on
    // yellow makes a shift of even one pixel visible.
    QImage wall(400, 300, QImage::Format_ARGB32_Premultiplied);
    wall.fill(Qt::yellow);
    for (int y = 0; y < 300; ++y)
        wall.setPixelColor(200, y, Qt::cyan); // the centre column
    fake->background = wall;

    const QImage pic = windowPicture(100, 80, 11, 11, 11, 11);
    const QImage out = Capturer::addWallpaper(pic);
    ASSERT_EQ(out.size(), pic.size());
    EXPECT_EQ(out.pixelColor(50, 2), QColor(Qt::cyan)) << "cut from (150, 110): its column 50 is the centre";
    EXPECT_EQ(out.pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_EQ(out.pixelColor(40, 40), QColor(200, 40, 40));

    // An opaque picture has no shadow: it comes back as it was.
    const QImage area = solidImage(90, 60, Qt::blue);
    // Equal cache keys mean the same shared image data. A repainted copy with identical pixels
    // would fail here.
    EXPECT_EQ(Capturer::addWallpaper(area).cacheKey(), area.cacheKey());
}

TEST(WindowTreatments, WallpaperWithoutDesktopLeavesThePicture)
{
    TempHome home;
    FakeScreenGuard fake(FakeScreen::withDisplay({400, 300}));
    const QImage pic = windowPicture(100, 80, 11, 11, 11, 11);
    // With no desktop picture and no windows to take one from, the shadow stays as it was and the
    // failure is logged.
    EXPECT_EQ(Capturer::addWallpaper(pic), pic);
    EXPECT_EQ(oopsMessages("addWallpaper(img:)"), std::vector<QString> {"Can't identify desktop"});
}

TEST(WindowTreatments, WallpaperWindowIsTheLastDesktopWindowElseTheFirstWallpaperOne)
{
    TempHome home;
    FakeScreenGuard fake(FakeScreen::withDisplay({400, 300}));
    auto entry = [](quint32 number, const QString& name, bool desktop) {
        platform::WindowInfo w;
        w.number = number;
        w.name = name;
        w.isDesktop = desktop;
        w.layer = desktop ? platform::WindowLayer::desktop : platform::WindowLayer::normal;
        return w;
    };
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    // Window n shows colour n − 1, so one pixel from the margin tells which window was picked.
    for (quint32 n = 1; n <= 4; ++n)
        fake->windowImages[n] = solidImage(400, 300, colours[n - 1]);
    const QImage pic = windowPicture(100, 80, 11, 11, 11, 11);

    // Front to back: two "Wallpaper" windows, then two desktop windows.
    fake->windows = {entry(1, "Wallpaper one", false), entry(2, "Wallpaper two", false), entry(3, "", true),
                     entry(4, "Desktop Picture - main", false)};
    // Window 4 wins although its isDesktop is false and its layer is normal: its name alone marks
    // it as a desktop window. Being later in the list, it also beats window 3, which has the flag.
    EXPECT_EQ(Capturer::addWallpaper(pic).pixelColor(2, 2), QColor(Qt::magenta));
    // Without a desktop window, the first "Wallpaper" one.
    fake->windows = {entry(1, "Wallpaper one", false), entry(2, "Wallpaper two", false)};
    EXPECT_EQ(Capturer::addWallpaper(pic).pixelColor(2, 2), QColor(Qt::red));
}

TEST(WindowTreatments, ModesRecordWhetherABackdropWasApplied)
{
    TempHome home;
    FakeScreenGuard fake(FakeScreen::withDisplay({400, 300}));
    Settings::shared().setWindowSolidColor("#102030");
    const QImage window = windowPicture(60, 60, 5, 5, 5, 5);
    const QImage area = solidImage(60, 60, Qt::blue);
    struct Case {
        WindowMode mode;
        bool windowApplied;
    };
    // The fake has no wallpaper here, yet wallpaper mode expects true: the flag follows the mode
    // and the picture's clear edge, not whether a desktop picture was found.
    for (const Case& c : {Case {WindowMode::transparent, false}, Case {WindowMode::trimmed, false},
                          Case {WindowMode::wallpaper, true}, Case {WindowMode::solid, true}}) {
        Capturer::setBackdropApplied(false);
        const QImage treated = Capturer::applyMode(window, c.mode, true);
        EXPECT_EQ(Capturer::backdropApplied(), c.windowApplied) << Capturer::rawText(c.mode).toStdString();
        if (c.mode == WindowMode::solid) {
            EXPECT_EQ(treated.pixelColor(0, 0), QColor(0x10, 0x20, 0x30));
        }
        if (c.mode == WindowMode::trimmed) {
            // Margins of 5 give paddings of 4, and 60 − 4 − 4 = 52.
            EXPECT_EQ(treated.size(), QSize(52, 52));
        }
        // An area picture keeps its pixels in every mode, and no backdrop is recorded.
        const QImage same = Capturer::applyMode(area, c.mode, true);
        // No reset comes between the two calls, so after wallpaper and solid the flag is still
        // true from the window picture. applyMode itself has to set it back to false.
        EXPECT_FALSE(Capturer::backdropApplied());
        EXPECT_EQ(same, area);
    }
}
