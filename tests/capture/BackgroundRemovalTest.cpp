#include "PixelFixtures.h"

#include "capture/PixelMagic.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

int alphaAt(const QImage& img, int x, int y)
{
    return qAlpha(img.pixel(x, y));
}

} // namespace

TEST(RemoveBackground, ClearsTheBorderColourConnectedToTheBorder)
{
    // A dialog on a white backdrop, with a white field inside it that the dialog's frame encloses.
    QImage img = solid(40, 30, Qt::white);
    fillRect(img, 10, 8, 20, 14, QColor(60, 60, 200));
    fillRect(img, 14, 12, 12, 6, Qt::white);
    const QImage out = PixelMagic::removeBackground(img, 0.6);
    ASSERT_EQ(out.size(), img.size());
    EXPECT_EQ(alphaAt(out, 0, 0), 0);
    EXPECT_EQ(alphaAt(out, 5, 15), 0);
    EXPECT_EQ(alphaAt(out, 12, 10), 255); // the dialog
    EXPECT_EQ(alphaAt(out, 20, 15), 255); // the enclosed white field stays
    // Removed pixels are fully transparent, so drawing the cut-out over red shows red there.
    QImage canvas = solid(40, 30, Qt::red);
    QPainter(&canvas).drawImage(0, 0, out);
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(20, 15), QColor(Qt::white));
}

TEST(RemoveBackground, ExactColourOnlyAndFourNeighbours)
{
    QImage img = solid(12, 12, QColor(200, 200, 200));
    img.setPixelColor(5, 0, QColor(201, 200, 200));        // one value off: stays
    // A diagonal wall: the corner beyond it touches the outside only at corners.
    for (int i = 0; i < 6; ++i)
        img.setPixelColor(6 + i, 5 - i, QColor(0, 0, 0));
    for (int i = 0; i < 5; ++i)
        img.setPixelColor(7 + i, 5 - i, QColor(0, 0, 0));
    const QImage out = PixelMagic::removeBackground(img, 0.5);
    EXPECT_EQ(alphaAt(out, 5, 0), 255);
    EXPECT_EQ(alphaAt(out, 0, 11), 0);
    EXPECT_EQ(alphaAt(out, 11, 11), 0);
}

TEST(RemoveBackground, BorderShareDecides)
{
    // 10 × 10: the nominal border is 36 pixels. Paint part of the border another colour.
    struct Case { int otherPixels; bool removed; };
    const Case cases[] = {
        {15, false}, // 21 / 36 = 58 %
        {14, true},  // 22 / 36 = 61 %
        {0, true},
    };
    for (const auto& c : cases) {
        QImage img = solid(10, 10, Qt::white);
        for (int i = 0; i < c.otherPixels; ++i)
            img.setPixelColor(i % 10, i < 10 ? 0 : 9, QColor(255, 0, 0)); // top row, then bottom
        const QImage out = PixelMagic::removeBackground(img, 0.6);
        EXPECT_EQ(alphaAt(out, 9, 5) == 0, c.removed) << c.otherPixels;
        if (!c.removed) {
            EXPECT_EQ(out.constBits(), img.constBits()) << "the input itself comes back";
        }
    }
}

TEST(RemoveBackground, ThinImages)
{
    // One row: only the top row is counted, against the nominal border of 2 × width − 2.
    const QImage row = PixelMagic::removeBackground(solid(5, 1, Qt::green), 0.6); // 5 / 8
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(alphaAt(row, x, 0), 0);
    const QImage longRow = solid(8, 1, Qt::green); // 8 / 14 is below 0.6
    EXPECT_EQ(alphaAt(PixelMagic::removeBackground(longRow, 0.6), 3, 0), 255);
    const QImage dot = PixelMagic::removeBackground(solid(1, 1, Qt::green), 0.6);
    EXPECT_EQ(alphaAt(dot, 0, 0), 0);
    EXPECT_TRUE(PixelMagic::removeBackground(QImage(), 0.6).isNull());
}
