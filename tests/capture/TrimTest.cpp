#include "PixelFixtures.h"

#include "capture/PixelMagic.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// 200 × 150, a white margin around content at Qt (30, 20, 120, 80): in image space the content
// spans x 30–150 and y 50–130.
QImage windowOnMargin()
{
    QImage img = solid(200, 150, Qt::white);
    fillRect(img, 30, 20, 120, 80, QColor(40, 60, 90));
    fillRect(img, 50, 40, 30, 10, QColor(220, 220, 100)); // some detail inside
    return img;
}

QRectF chain(const CurrentImage& s, QRectF r)
{
    r = PixelMagic::trimMinX(s, r);
    r = PixelMagic::trimMaxX(s, r);
    r = PixelMagic::trimMinY(s, r);
    return PixelMagic::trimMaxY(s, r);
}

// One row of pixels given by grey values.
CurrentImage row(const std::vector<int>& greys)
{
    QImage img(int(greys.size()), 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < int(greys.size()); ++x)
        img.setPixelColor(x, 0, QColor(greys[size_t(x)], greys[size_t(x)], greys[size_t(x)]));
    return CurrentImage::ofImage(img);
}

} // namespace

TEST(Trim, EachEdgeMovesToTheContent)
{
    TempHome home;
    const CurrentImage s = CurrentImage::ofImage(windowOnMargin());
    const QRectF all(0, 0, 200, 150);
    EXPECT_EQ(PixelMagic::trimMinX(s, all), QRectF(30, 0, 170, 150));
    EXPECT_EQ(PixelMagic::trimMaxX(s, all), QRectF(0, 0, 150, 150));
    EXPECT_EQ(PixelMagic::trimMinY(s, all), QRectF(0, 50, 200, 100));
    EXPECT_EQ(PixelMagic::trimMaxY(s, all), QRectF(0, 0, 200, 130));
    EXPECT_EQ(chain(s, all), QRectF(30, 50, 120, 80));
    // A rectangle dragged right to left and top to bottom is normalised first.
    EXPECT_EQ(chain(s, QRectF(190, 140, -185, -135)), QRectF(30, 50, 120, 80));
    // Through a crop: the same content, shifted.
    const CurrentImage part = cropped(windowOnMargin(), QRect(10, 10, 180, 130));
    EXPECT_EQ(chain(part, QRectF(0, 0, 180, 130)), QRectF(20, 40, 120, 80));
}

TEST(Trim, NoiseWithinTheToleranceIsMargin)
{
    TempHome home;
    struct Case { int noise; double minX; };
    const Case cases[] = {{20, 30}, {21, 10}};
    for (const auto& c : cases) {
        QImage img = windowOnMargin();
        fillRect(img, 10, 0, 1, 150, QColor(255 - c.noise, 255, 255));
        EXPECT_EQ(PixelMagic::trimMinX(CurrentImage::ofImage(img), QRectF(0, 0, 200, 150)).x(), c.minX) << c.noise;
    }
}

TEST(Trim, UnevenEdgeLineFallsBackToTheScout)
{
    TempHome home;
    QImage img = windowOnMargin();
    img.setPixelColor(20, 2, QColor(0, 0, 0)); // the edge line at x = 20 is not uniform
    const CurrentImage s = CurrentImage::ofImage(img);
    // The scout along the middle row finds the run 0–30 through x = 20: the inward end is nearer.
    EXPECT_EQ(PixelMagic::trimMinX(s, QRectF(20, 0, 180, 150)), QRectF(30, 0, 170, 150));
    // Without any edge the scan reaches the far side and finds nothing; the scout's run is the
    // whole plain area, whose outward ends are nearer, so every edge moves out to them.
    const CurrentImage plain = CurrentImage::ofImage(solid(60, 40, Qt::white));
    EXPECT_EQ(chain(plain, QRectF(5, 5, 50, 30)), QRectF(0, 0, 60, 40));
}

TEST(Trim, ScanReportsEdgePositions)
{
    TempHome home;
    const CurrentImage s = CurrentImage::ofImage(windowOnMargin());
    const QRectF all(0, 0, 200, 150);
    const auto up = PixelMagic::checkHomogeneitySide(s, all, 0, 200, 1, true, 0, 150);
    EXPECT_TRUE(up.found);
    EXPECT_EQ(up.position, 30);
    const auto down = PixelMagic::checkHomogeneitySide(s, all, 199, 0, -1, true, 0, 150);
    EXPECT_TRUE(down.found);
    EXPECT_EQ(down.position, 150);
    // The mismatch on the stop line itself still counts as nothing found.
    EXPECT_FALSE(PixelMagic::checkHomogeneitySide(s, all, 0, 30, 1, true, 0, 150).found);
    // Too small a selection is never scanned.
    EXPECT_FALSE(PixelMagic::checkHomogeneitySide(s, QRectF(0, 0, 1.9, 100), 0, 200, 1, true, 0, 150).found);
    // Positions outside the image are mismatches, never reads outside the copy.
    EXPECT_FALSE(PixelMagic::checkHomogeneitySide(s, all, -5, 100, 1, true, 0, 150).found);
    const auto past = PixelMagic::checkHomogeneitySide(s, all, 160, 400, 1, true, 0, 150);
    EXPECT_TRUE(past.found);
    EXPECT_EQ(past.position, 200);
}

TEST(Scout, RunsAndTransitions)
{
    TempHome home;
    struct Case { std::vector<int> greys; double sx; double lo, hi; };
    const Case cases[] = {
        // A one-pixel anti-aliasing step (0, 40, 200) belongs to the run: the edge is the first 200.
        {{0, 0, 0, 0, 40, 200, 200, 200}, 1, 0, 5},
        // A pixel that steps to a colour and straight back is an edge.
        {{0, 0, 0, 100, 0, 0, 0, 0}, 1, 0, 3},
        {{90, 90, 0, 0, 0, 0, 90, 90}, 3, 2, 6},
        {{5, 5, 5, 5, 5, 5}, 2, 0, 6}, // to both ends
    };
    for (const auto& c : cases) {
        const auto [lo, hi] = PixelMagic::scout(row(c.greys), c.sx, 0.5, false, 0);
        EXPECT_EQ(lo, c.lo) << c.sx;
        EXPECT_EQ(hi, c.hi) << c.sx;
    }
    // Persistence passes confirmed edges (the step up to 100 and the step back are two).
    const auto [lo, hi] = PixelMagic::scout(row({0, 0, 100, 0, 0, 200, 0, 0}), 0, 0.5, false, 2);
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(lo, 0);

    // Start points outside the image.
    const CurrentImage r = row({1, 2, 3});
    EXPECT_EQ(PixelMagic::scout(r, -1, 0.5, false, 0), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(PixelMagic::scout(r, 7, 0.5, false, 0), (std::pair<double, double>{2, 2}));
}

TEST(Scout, VerticalRunsInImageSpace)
{
    TempHome home;
    QImage img = solid(3, 10, Qt::white);
    fillRect(img, 0, 0, 3, 4, Qt::black); // Qt rows 0–3: image rows 6–9
    const CurrentImage s = CurrentImage::ofImage(img);
    // From image row 2 (sy 3 → pixel y = 2) the white run spans image y 0 to 6.
    EXPECT_EQ(PixelMagic::scout(s, 1, 3, true, 0), (std::pair<double, double>{0, 6}));
    EXPECT_EQ(PixelMagic::scout(s, 1, 9, true, 0), (std::pair<double, double>{6, 10}));
}

TEST(Trim, NoPixelsWriteTheErrorLines)
{
    TempHome home;
    CurrentImage s = CurrentImage::ofImage(windowOnMargin());
    s.pixels.reset();
    PixelMagic::trimMinX(s, QRectF(20, 0, 100, 100));
    EXPECT_EQ(countEvents("oops"), 2);
}
