/*
 * Checks how Capturer converts, loads and cuts pictures, and that a SharedImage can be replaced
 * while other threads read it. The wallpaper test puts a FakeScreen in place and then adds
 * windows, a window picture and a root background step by step, so its expectations depend on that
 * order. The last test runs three readers against one writer and ends them through a shared flag.
 */
#include "CaptureTestUtil.h"

#include "capture/Capturer.h"
#include "capture/SharedImage.h"
#include "platform/screen/FakeScreen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <thread>

using platform::FakeScreen;
using platform::FakeScreenGuard;

TEST(ImageLoading, ConversionKeepsThePixelSizeInTheEditorsLayout)
{
    // 200 × 100 counts pixels; at ratio 2 the logical size is only 100 × 50, so a conversion by
    // logical size would fail the checks below.
    QImage hiDpi(200, 100, QImage::Format_RGB888);
    hiDpi.fill(QColor(10, 20, 30));
    hiDpi.setDevicePixelRatio(2.0);
    const QImage out = Capturer::imgNS2CG(hiDpi);
    EXPECT_EQ(out.size(), QSize(200, 100));
    EXPECT_EQ(out.devicePixelRatio(), 1.0);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);

    // With a working image in the editor, its layout is used.
    auto working = std::make_shared<SharedImage>(QImage(4, 4, QImage::Format_ARGB32));
    Capturer::setWorkingImage(working);
    EXPECT_EQ(Capturer::imgNS2CG(hiDpi).format(), QImage::Format_ARGB32);
    // The working image outlives the call that sets it, so it is taken out again, or later
    // conversions would still use its ARGB32 layout.
    Capturer::setWorkingImage(nullptr);
    EXPECT_TRUE(Capturer::imgNS2CG(QImage()).isNull());
}

TEST(ImageLoading, FilesThatAreNoImagesGiveNoneSilently)
{
    TempHome home;
    const QString text = home.path() + "/notes.txt";
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some words\n");
    // QFile buffers its writes; closing puts the words on disk before loadImage opens the same
    // path.
    f.close();
    EXPECT_TRUE(Capturer::loadImage(text).isNull());
    EXPECT_TRUE(Capturer::loadImage(home.path() + "/missing.png").isNull());
    EXPECT_TRUE(oopsMessages().empty());

    const QString png = home.path() + "/shot.png";
    ASSERT_TRUE(solidImage(30, 20, Qt::red).save(png));
    const QImage img = Capturer::loadImage(png);
    EXPECT_EQ(img.size(), QSize(30, 20));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(ImageLoading, WallpaperPerDisplayAndItsAbsence)
{
    TempHome home;
    auto screen = FakeScreen::withDisplay({100, 50});
    // The copy keeps the first display's other values; only the id and both rectangles change,
    // which puts it directly to the right.
    platform::Display second = screen->displayList.front();
    second.id = 2;
    second.bounds = QRectF(100, 0, 100, 50);
    second.pixelBounds = QRect(100, 0, 100, 50);
    screen->displayList.push_back(second);
    FakeScreenGuard fake(screen);

    EXPECT_TRUE(Capturer::getWallpaper(0).isNull());
    EXPECT_EQ(oopsMessages("getWallpaper(screen:)"), std::vector<QString> {"Can't identify desktop"});

    // A desktop-type window stands for the wallpaper when the root has none.
    platform::WindowInfo desk;
    desk.number = 7;
    desk.isDesktop = true;
    desk.layer = platform::WindowLayer::desktop;
    fake->windows = {desk};
    fake->windowImages[7] = solidImage(200, 50, Qt::magenta);
    EXPECT_EQ(Capturer::getWallpaper(5).pixelColor(0, 0), QColor(Qt::magenta));

    // The root's wallpaper wins, cut to the display asked for; an index past the end is the last.
    QImage root(200, 50, QImage::Format_ARGB32_Premultiplied);
    root.fill(Qt::red);
    // Columns 100 to 199 are the second display's pixels, so (5, 5) in its cut is root pixel (105,
    // 5) and must be blue.
    for (int y = 0; y < 50; ++y)
        for (int x = 100; x < 200; ++x)
            root.setPixelColor(x, y, Qt::blue);
    fake->background = root;
    EXPECT_EQ(Capturer::getWallpaper(0).size(), QSize(100, 50));
    EXPECT_EQ(Capturer::getWallpaper(0).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(Capturer::getWallpaper(1).pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(Capturer::getWallpaper(5).pixelColor(5, 5), QColor(Qt::blue));
}

TEST(SharedImageHolder, ReadersKeepThePixelsTheyHoldWhileTheImageIsReplaced)
{
    SharedImage shared(solidImage(256, 256, QColor(1, 1, 1)));
    std::atomic<bool> stop {false};
    std::atomic<long> sum {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // The held copy must keep its own pixels alive for the whole loop below, even if
                // store() replaces the image meanwhile.
                const QImage held = shared.load();
                const uchar* p = held.constBits();
                long s = 0;
                for (qsizetype i = 0; i < held.sizeInBytes(); i += 61)
                    s += p[i];
                sum += s;
            }
        });
    for (int i = 0; i < 300; ++i)
        shared.store(solidImage(256, 256, QColor(i % 255, 2, 3)));
    // The readers loop until this flag is set, so it has to come before the joins, which would
    // otherwise wait forever.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(shared.load().size(), QSize(256, 256));
}
