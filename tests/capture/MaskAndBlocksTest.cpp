/*
 * Checks that PixelMagic turns a vision engine's mask into transparency and that its random blocks
 * tile a rectangle. The mask tests set the engine, then let runMask drain the thread pool and the
 * event queue in turn, which shows on which side the answer arrives. The blocks differ from run to
 * run, so their tests check limits, overlap and total area instead of fixed positions.
 */
#include "PixelFixtures.h"

#include "capture/PixelMagic.h"

#include "platform/vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <cmath>

using namespace fixtures;

namespace {

class MaskVision : public platform::vision::VisionEngine {
public:
    platform::vision::MaskResult answer;
    platform::vision::TextResult recognizeText(const QImage&, const platform::vision::TextRequest&) override { return {}; }
    std::vector<QString> readQRCodes(const QImage&) override { return {}; }
    platform::vision::MaskResult foregroundMask(const QImage&) override { return answer; }
};

// The outer optional tells whether the callback ran, the inner one whether it brought a picture.
// Once the pool is idle the answer may only be queued; processEvents then delivers it.
std::optional<std::optional<QImage>> runMask(const QImage& img)
{
    std::optional<std::optional<QImage>> got;
    PixelMagic::foregroundMask(img, [&](std::optional<QImage> r) { got = std::move(r); });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(got) << "answers only on the main thread";
    QCoreApplication::processEvents();
    return got;
}

} // namespace

TEST(ForegroundMask, NoModelAnswersNoneOnTheMainThread)
{
    platform::vision::setEngine(nullptr);
    const auto got = runMask(solid(30, 30, Qt::red));
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
}

TEST(ForegroundMask, AppliesAMaskAsAlpha)
{
    auto fake = std::make_shared<MaskVision>();
    QImage mask(10, 10, QImage::Format_Grayscale8);
    mask.fill(0);
    // The mask is half as large as the picture, so its white columns 0 to 4 stand for picture
    // columns 0 to 9. The samples at x = 2 and x = 17 keep clear of the edge, where scaling may
    // blend.
    fillRect(mask, 0, 0, 5, 10, Qt::white);
    fake->answer.mask = mask;
    platform::vision::setEngine(fake);
    const auto got = runMask(solid(20, 20, QColor(0, 128, 255)));
    // The engine is global and a failed ASSERT leaves the test at once, so it is removed before
    // the checks.
    platform::vision::setEngine(nullptr);
    ASSERT_TRUE(got && *got);
    const QImage& out = **got;
    EXPECT_EQ(out.size(), QSize(20, 20));
    EXPECT_EQ(out.pixelColor(2, 10), QColor(0, 128, 255));
    EXPECT_EQ(qAlpha(out.pixel(17, 10)), 0);
    EXPECT_EQ(out.pixel(17, 10), 0u); // transparent black
}

TEST(RandomBlocks, TileTheRectangleExactly)
{
    struct Case { QRectF rect; double size; };
    const Case cases[] = {
        {{0, 0, 10, 10}, 2},
        {{3, 7, 97.5, 41.2}, 5},
        {{-20, -10, 300, 60}, 8},
        {{0, 0, 4, 4}, 1},
    };
    for (const auto& c : cases) {
        const auto blocks = PixelMagic::randomBlocks(c.rect, c.size);
        ASSERT_FALSE(blocks.empty());
        // Units below 2 count as 2, so the case with size 1 allows sides up to 6.
        const double s = std::max(c.size, 2.0);
        double area = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const QRectF& b = blocks[i];
            area += b.width() * b.height();
            EXPECT_LE(b.width(), 3 * s);
            EXPECT_LE(b.height(), 3 * s);
            // QRectF does not count a shared edge as an intersection, so neighbouring blocks pass.
            for (size_t j = i + 1; j < blocks.size(); ++j)
                ASSERT_FALSE(b.intersects(blocks[j])) << "blocks overlap";
        }
        // The cells are rounded to whole pixels: the tiling covers the rounded rectangle.
        const double w = std::round(c.rect.right()) - std::round(c.rect.left());
        const double h = std::round(c.rect.bottom()) - std::round(c.rect.top());
        // For {3, 7, 97.5, 41.2} the right edge 100.5 rounds to 101 and the bottom 48.2 to 48, so
        // the blocks must add up to 98 × 41 = 4018.
        EXPECT_NEAR(area, w * h, 1e-6);
    }
    // A 10 × 10 rectangle with unit 2: its first block is 2 to 6 on each side.
    const auto first = PixelMagic::randomBlocks({0, 0, 10, 10}, 2).front();
    EXPECT_GE(first.width(), 2);
    EXPECT_LE(first.width(), 6);
    EXPECT_EQ(first.topLeft(), QPointF(0, 0));
    // Unit 2 and a 4 × 4 rectangle: one block, nothing exceeds 2s.
    EXPECT_EQ(PixelMagic::randomBlocks({0, 0, 4, 4}, 1), (std::vector<QRectF>{{0, 0, 4, 4}}));
    EXPECT_TRUE(PixelMagic::randomBlocks({0, 0, 0, 10}, 2).empty());
    EXPECT_TRUE(PixelMagic::randomBlocks({0, 0, 10, 0}, 2).empty());
}
