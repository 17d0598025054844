#include "PixelFixtures.h"

#include "capture/PixelMagic.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace fixtures;

TEST(FloodFill, FillsARegionInImageSpace)
{
    TempHome home;
    QImage img = solid(40, 30, QColor(250, 250, 250));
    fillRect(img, 10, 5, 20, 8, QColor(30, 60, 90)); // Qt rows 5–12 from the top
    const CurrentImage s = CurrentImage::ofImage(img);
    // Image rows from the bottom: 30 − 13 = 17 up to 24.
    EXPECT_EQ(PixelMagic::floodFill(s, 15, 20), QRectF(10, 17, 20, 8));
    // The background around it: the whole image.
    EXPECT_EQ(PixelMagic::floodFill(s, 0, 0), QRectF(0, 0, 40, 30));

    const auto events = eventsOf("floodfill-select");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["aborted"], "false");
    EXPECT_EQ(events[0]["width"], 20);
    EXPECT_EQ(events[0]["height"], 8);
    EXPECT_TRUE(events[0]["timer"].is_string());
}

TEST(FloodFill, ComparesNeighboursWithTheTolerance)
{
    TempHome home;
    // A horizontal gradient whose neighbours differ by 3: filled end to end although its ends
    // differ by far more than the tolerance.
    QImage grad(80, 10, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 80; ++x)
        fillRect(grad, x, 0, 1, 10, QColor(x * 3, 0, 0));
    fillRect(grad, 0, 0, 80, 2, QColor(0, 0, 255)); // two top rows of another colour
    EXPECT_EQ(PixelMagic::floodFill(CurrentImage::ofImage(grad), 40, 3), QRectF(0, 0, 80, 8));

    struct Case { int delta; QRectF expected; };
    const Case cases[] = {
        {9, QRectF(0, 0, 30, 20)},   // the band above joins in
        {10, QRectF(0, 0, 30, 10)},  // exactly the tolerance: not similar
        {11, QRectF(0, 0, 30, 10)},
    };
    for (const auto& c : cases) {
        QImage img = solid(30, 20, QColor(100, 100, 100 + c.delta)); // top band (image rows 10–19)
        fillRect(img, 0, 10, 30, 10, QColor(100, 100, 100));
        EXPECT_EQ(PixelMagic::floodFill(CurrentImage::ofImage(img), 5, 2), c.expected) << c.delta;
    }
}

TEST(FloodFill, IsolatedPixelAndEdges)
{
    TempHome home;
    QImage img = solid(9, 9, QColor(0, 0, 0));
    img.setPixelColor(4, 4, QColor(10, 0, 0)); // differs from every neighbour by exactly 10
    const CurrentImage s = CurrentImage::ofImage(img);
    EXPECT_EQ(PixelMagic::floodFill(s, 4, 4), QRectF(4, 4, 1, 1));

    // A seed in the last column or the top row fills leftwards and downwards.
    EXPECT_EQ(PixelMagic::floodFill(s, 8, 8), QRectF(0, 0, 9, 9));

    // A crop: the fill stays inside the current image.
    const CurrentImage part = cropped(img, QRect(0, 0, 4, 9));
    EXPECT_EQ(PixelMagic::floodFill(part, 0, 0), QRectF(0, 0, 4, 9));

    // No pixel copy: a zero-size rectangle at the point and no event.
    const int before = countEvents("floodfill-select");
    CurrentImage none;
    EXPECT_EQ(PixelMagic::floodFill(none, 3, 5), QRectF(3, 5, 0, 0));
    EXPECT_EQ(countEvents("floodfill-select"), before);
}

namespace {

// A one-pixel white frame around a black inside: the fill runs along the frame only, but its
// bounding box grows to the whole image.
CurrentImage frame(int side)
{
    QImage img = solid(side, side, Qt::white);
    fillRect(img, 1, 1, side - 2, side - 2, Qt::black);
    return CurrentImage::ofImage(img);
}

} // namespace

TEST(FloodFill, AbortsOnTooLargeRegions)
{
    TempHome home;
    // 2099 × 2099 > 4,000,000: aborted; 2000 × 2000 completes.
    EXPECT_EQ(PixelMagic::floodFill(frame(2100), 0, 7), QRectF(0, 7, 0, 0));
    const auto aborted = eventsOf("floodfill-select");
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0]["aborted"], "true");
    EXPECT_EQ(aborted[0]["width"], 0);
    EXPECT_EQ(aborted[0]["height"], 0);

    EXPECT_EQ(PixelMagic::floodFill(frame(2000), 0, 7), QRectF(0, 0, 2000, 2000));
    // A plain area of the same size completes too.
    EXPECT_EQ(PixelMagic::floodFill(CurrentImage::ofImage(solid(2000, 2000, Qt::white)), 5, 5),
              QRectF(0, 0, 2000, 2000));
}
