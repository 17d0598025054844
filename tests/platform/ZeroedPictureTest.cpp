#include "platform/memory/ZeroedPicture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

bool allZero(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int i = 0; i < image.width() * image.depth() / 8; ++i)
            if (row[i] != 0)
                return false;
    }
    return true;
}

} // namespace

// A picture made on cleared memory of its own (or, small, from the heap) is transparent
// everywhere, is drawn on like any other, and its pixels outlive the picture through a copy; a
// copy drawn on leaves the first one as it was.
TEST(ZeroedPicture, IsClearEverywhereAndDrawsAndCopiesLikeAnyPicture)
{
    const struct {
        QSize size;
        QImage::Format format;
    } cases[] = {
        {{40, 30}, QImage::Format_ARGB32_Premultiplied},    // from the heap
        {{4700, 3140}, QImage::Format_ARGB32_Premultiplied}, // a 4K render with a backdrop
        {{1025, 1031}, QImage::Format_ARGB32_Premultiplied}, // rows and size off every page's edge
        {{3001, 1500}, QImage::Format_RGB888},              // rows padded to whole words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " format " << c.format);
        QImage copy;
        {
            QImage image = platform::zeroedPicture(c.size, c.format);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), c.size);
            EXPECT_EQ(image.format(), c.format);
            EXPECT_EQ(image.bytesPerLine() % 4, 0);
            EXPECT_TRUE(allZero(image));
            QPainter p(&image);
            p.fillRect(QRect(QPoint(c.size.width() - 5, c.size.height() - 3), QSize(5, 3)), Qt::red);
            p.end();
            copy = image;
        }
        // The first picture is gone; its memory lives on with the copy.
        EXPECT_EQ(copy.pixelColor(c.size.width() - 1, c.size.height() - 1), QColor(Qt::red));
        EXPECT_EQ(copy.pixel(0, 0) & 0xFFFFFFu, 0u);
        if (copy.hasAlphaChannel())
            EXPECT_EQ(qAlpha(copy.pixel(0, 0)), 0);
        QImage second = copy;
        second.fill(Qt::blue);
        EXPECT_EQ(copy.pixelColor(c.size.width() - 1, c.size.height() - 1), QColor(Qt::red));
    }
    EXPECT_TRUE(platform::zeroedPicture(QSize(0, 10), QImage::Format_ARGB32_Premultiplied).isNull());
}

// A large picture made again as the one before goes (a frame's group picture while a slider moves)
// is made on that one's memory, cleared but where it is left out, whatever was drawn on it; one
// much smaller gets memory of its own; memory no picture takes is given back after a moment.
TEST(ZeroedPicture, ClearedPictureReusesMemoryLetGoOfAndGivesItBackLater)
{
    // Until what earlier pictures left has gone back.
    const auto drained = [] {
        QElapsedTimer waited;
        waited.start();
        while (platform::keptPictureMemory() > 0 && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return platform::keptPictureMemory() == 0;
    };
    ASSERT_TRUE(drained());
    const QSize size(2400, 1600);
    const QRect leftOut(100, 200, 2000, 1100);
    const uchar* first = nullptr;
    {
        QImage image = platform::clearedPicture(size, QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(allZero(image));
        first = image.constBits();
        image.fill(Qt::red);
    }
    EXPECT_GT(platform::keptPictureMemory(), qsizetype(size.width()) * size.height() * 4);
    {
        // A little larger: the size a moving slider gives next.
        QImage image = platform::clearedPicture(size + QSize(6, 4), QImage::Format_ARGB32_Premultiplied, leftOut);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.constBits(), first);
        EXPECT_EQ(image.size(), size + QSize(6, 4));
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!leftOut.contains(x, y) && image.pixel(x, y) != 0)
                    ++wrong;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(platform::keptPictureMemory(), 0);
        const QImage small = platform::clearedPicture(QSize(1200, 900), QImage::Format_ARGB32_Premultiplied);
        EXPECT_NE(small.constBits(), first);
        EXPECT_TRUE(allZero(small));
    }
    EXPECT_GT(platform::keptPictureMemory(), 0);
    EXPECT_TRUE(drained());
}
