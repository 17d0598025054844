#include "backdrop/BgHelper.h"
#include "capture/PixelMagic.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

QColor hex(const char* text)
{
    return PixelMagic::cgColor(QString::fromLatin1(text), 1);
}

uint32_t rgb(int r, int g, int b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 255u << 24;
}

// A template of one grey value.
QImage greyTemplate(int w, int h, uint8_t v)
{
    QImage t(w, h, QImage::Format_RGBA8888_Premultiplied);
    t.fill(QColor(v, v, v));
    return t;
}

} // namespace

TEST(BgHelper, ColourTablesFollowTheStops)
{
    const auto one = BgHelper::gradientMap({}, {hex("#336699")});
    EXPECT_EQ(one[0], rgb(0x33, 0x66, 0x99));
    EXPECT_EQ(one[255], rgb(0x33, 0x66, 0x99));

    const auto half = BgHelper::gradientMap({0, 0.5}, {hex("#000000"), hex("#FFFFFF")});
    EXPECT_EQ(half[0], rgb(0, 0, 0));
    EXPECT_EQ(BgHelper::gradientMap({}, {QColor::fromRgbF(0.5f, 0.5f, 0.5f)})[9], rgb(127, 127, 127))
        << "channels are cut, not rounded";
    EXPECT_EQ(half[128], rgb(255, 255, 255)) << "after the last stop the last colour repeats";
    EXPECT_EQ(half[255], rgb(255, 255, 255));

    for (int i : {0, 77, 255})
        EXPECT_EQ(BgHelper::greyTable()[size_t(i)], rgb(i, i, i));

    // Six colours take four interior stops; other counts give a table of zeros.
    QList<QColor> six;
    for (const char* c : {"#000000", "#330000", "#660000", "#990000", "#CC0000", "#FF0000"})
        six.append(hex(c));
    EXPECT_EQ(BgHelper::gradientMap({0.2, 0.4, 0.6, 0.8}, six)[255], rgb(255, 0, 0));
    testing::internal::CaptureStdout();
    const auto wrong = BgHelper::gradientMap({0.2, 0.4, 0.6}, six);
    const auto tooMany = BgHelper::gradientMap({0.1, 0.2, 0.3, 0.4}, {hex("#000000"), hex("#111111"), hex("#222222")});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\nWRONG number of stops and colors\n\n"), std::string::npos);
    EXPECT_EQ(wrong[200], 0u);
    EXPECT_EQ(tooMany[0], 0u);
    EXPECT_EQ(BgHelper::middleColor({hex("#000000"), hex("#FFFFFF")}, {}), QColor(128, 128, 128));
}

TEST(BgHelper, OklabLightnessOfWhiteBlackAndRed)
{
    const BgHelper::Lab white = BgHelper::oklab(hex("#FFFFFF"));
    EXPECT_GT(white.L, 0.99);
    EXPECT_LE(white.L, 1.0 + 1e-6);
    EXPECT_NEAR(BgHelper::oklab(hex("#000000")).L, 0, 1e-9);
    const BgHelper::Lab red = BgHelper::oklab(hex("#FF0000"));
    EXPECT_NEAR(red.L, 0.627955, 1e-4);
    EXPECT_NEAR(red.a, 0.224863, 1e-4);
    EXPECT_NEAR(red.b, 0.125846, 1e-4);
    EXPECT_NEAR(red.chroma, 0.257683, 1e-4);
    EXPECT_EQ(BgHelper::oklab(QColor()).L, 0);
}

TEST(BgHelper, ShiftPixelsMovesByTheTemplateAndRepeatsTheEdge)
{
    QImage img(40, 1, QImage::Format_RGBA8888_Premultiplied);
    for (int x = 0; x < 40; ++x)
        img.setPixelColor(x, 0, QColor(x, 0, 0));
    const struct {
        uint8_t v;
        int column, from;
    } cases[] = {{0, 20, 7}, {255, 20, 33}, {0, 5, 0}, {255, 35, 39}};
    for (const auto& c : cases) {
        const QImage out = BgHelper::shiftPixels(img, greyTemplate(40, 1, c.v), 26);
        EXPECT_EQ(out.pixelColor(c.column, 0).red(), c.from) << int(c.v) << " at " << c.column;
    }
    const QImage mismatch = BgHelper::shiftPixels(img, greyTemplate(39, 1, 0), 26);
    EXPECT_EQ(mismatch.cacheKey(), img.cacheKey()) << "another size gives the picture back";
}

TEST(BgHelper, BlursKeepOrTrimTheirSize)
{
    QImage img(80, 80, QImage::Format_RGBA8888_Premultiplied);
    img.fill(QColor(10, 200, 30));
    EXPECT_EQ(BgHelper::blurCropped(img, 3).size(), QSize(68, 68));
    EXPECT_TRUE(BgHelper::blurCropped(img, 30).isNull()) << "nothing left after the trim";
    const QImage blurred = BgHelper::blur(img, 5);
    EXPECT_EQ(blurred.size(), img.size());
    EXPECT_EQ(blurred.pixelColor(0, 0).alpha(), 255) << "no transparent fringe";
    EXPECT_EQ(BgHelper::resize(img, 20.9, 10.2).size(), QSize(20, 10));
    EXPECT_TRUE(BgHelper::resize(img, 0.5, 10).isNull());
}

TEST(BgHelper, MeshPicturesAreSixtyEightPixelsAndUseTheTableColours)
{
    const QList<QColor> colors = {hex("#FF0000"), hex("#0000FF")};
    for (const QImage& pic : {BgHelper::noiseMesh(80, colors, {}, 42), BgHelper::noiseGradient(80, colors, {}, 42)}) {
        ASSERT_EQ(pic.size(), QSize(68, 68));
        bool reddish = false, bluish = false;
        for (int y = 0; y < 68; y += 3)
            for (int x = 0; x < 68; x += 3) {
                const QColor c = pic.pixelColor(x, y);
                EXPECT_LE(c.green(), 2) << "only the table's colours mix";
                reddish |= c.red() > 200;
                bluish |= c.blue() > 200;
            }
        EXPECT_TRUE(reddish && bluish);
    }
    EXPECT_NE(BgHelper::noiseMesh(80, colors, {}, 1), BgHelper::noiseMesh(80, colors, {}, 2)) << "the seed counts";
    EXPECT_EQ(BgHelper::noiseMesh(80, colors, {}, 7), BgHelper::noiseMesh(80, colors, {}, 7));
}
