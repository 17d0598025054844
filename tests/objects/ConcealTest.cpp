#include "KindsFixture.h"

#include "foundation/Notifier.h"
#include "objects/kinds/ObjConceal.h"
#include "platform/vision/VisionEngine.h"
#include "support/TextImages.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace kinds_test;
namespace vision = platform::vision;

namespace {

// A picture made pixel by pixel from a function of its column and its row counted from the bottom.
QImage picture(int w, int h, const std::function<QColor(int x, int y)>& at)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, h - 1 - y, at(x, y));
    return img;
}

// One-pixel checks of black and white: no block of two pixels or more averages to either.
QImage checker(int w, int h)
{
    return picture(w, h, [](int x, int y) { return (x + y) % 2 ? QColor(Qt::black) : QColor(Qt::white); });
}

// A recogniser that answers with fixed line boxes (normalised, origin at the bottom left), or fails.
struct FixedLines : vision::VisionEngine {
    std::vector<QRectF> boxes;
    bool fail = false;
    vision::TextResult recognizeText(const QImage&, const vision::TextRequest&) override
    {
        vision::TextResult r;
        r.ok = !fail;
        r.error = fail ? QStringLiteral("engine down") : QString();
        for (const QRectF& b : boxes)
            r.observations.push_back({QStringLiteral("line"), b});
        return r;
    }
    std::vector<QString> readQRCodes(const QImage&) override { return {}; }
    vision::MaskResult foregroundMask(const QImage&) override { return {}; }
};

// Fixed lines that are answered only once the test lets them go (or after ten seconds).
struct GatedLines : FixedLines {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    QThread* ranOn = nullptr;
    vision::TextResult recognizeText(const QImage& img, const vision::TextRequest& request) override
    {
        {
            std::unique_lock lock(m);
            ranOn = QThread::currentThread();
            cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        }
        return FixedLines::recognizeText(img, request);
    }
    void release()
    {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Lets the work queue finish and hands its results to the main thread.
void deliverRecognitions()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

struct EngineGuard {
    explicit EngineGuard(std::shared_ptr<vision::VisionEngine> e) { vision::setEngine(std::move(e)); }
    ~EngineGuard()
    {
        QThreadPool::globalInstance()->waitForDone();
        vision::setEngine(nullptr);
    }
};

// The bitmap of a fill over a region of the loaded image (bitmap origin at the bottom left).
QImage fill(const QRectF& region, bool erase, ObjConceal* object = nullptr)
{
    QImage bitmap = ObjConceal::newBitmap(int(region.width()), int(region.height()));
    QPainter p(&bitmap);
    ObjConceal::flipToBottomLeft(p, bitmap.height());
    if (erase)
        ObjConceal::erase(p, region, QPointF(0, 0));
    else
        object->pixelate(p, region, QPointF(0, 0));
    return bitmap;
}

int countColour(const QImage& img, const QRect& area, const QColor& c)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

} // namespace

TEST(ConcealFills, TheGradientFillFollowsThePictureAcrossOrAlongTheRegion)
{
    struct Case {
        const char* name;
        std::function<QColor(int, int)> at;
        QRectF region;
    };
    const QColor a(200, 30, 30), b(30, 30, 200);
    const Case cases[] = {
        {"one colour, row by row", [](int, int) { return QColor(90, 140, 60); }, QRectF(10, 5, 20, 10)},
        {"stripes that run from bottom to top, column by column", [&](int x, int) { return x % 2 ? a : b; },
         QRectF(10, 5, 20, 10)},
        {"stripes that run from left to right, row by row", [&](int, int y) { return y % 2 ? a : b; },
         QRectF(10, 5, 20, 10)},
        {"one pixel high, each column its own pixel", [&](int x, int) { return QColor(x * 6, 100, 255 - x * 6); },
         QRectF(4, 7, 30, 1)},
    };
    for (const Case& c : cases) {
        Kinds k(picture(40, 30, c.at));
        const QImage bitmap = fill(c.region, true);
        for (int y = 0; y < int(c.region.height()); ++y)
            for (int x = 0; x < int(c.region.width()); ++x)
                ASSERT_EQ(Kinds::upPixel(bitmap, x, y), c.at(x + int(c.region.x()), y + int(c.region.y())))
                    << c.name << " at " << x << "," << y;
    }
}

TEST(ConcealFills, PixelationPaintsBlockAveragesThatDifferFromRenderToRender)
{
    const QRectF region(40, 40, 300, 100);
    {
        Kinds k(checker(400, 300));
        auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 1, 1});
        ASSERT_TRUE(area);
        const QImage first = fill(region, false, area);
        const QRect all(0, 0, 300, 100);
        EXPECT_EQ(countColour(first, all, Qt::black) + countColour(first, all, Qt::white), 0)
            << "every block is an average of both colours, never a pixel of the original";
        EXPECT_EQ(countColour(first, all, Qt::transparent), 0) << "the blocks tile the region";
    }
    {
        Kinds k(picture(400, 300, [](int x, int y) { return QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256); }));
        auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 1, 1});
        ASSERT_TRUE(area);
        EXPECT_NE(fill(region, false, area), fill(region, false, area)) << "the block pattern is random";
    }
    {
        // A region of one colour stays that colour.
        Kinds k(solidImage(400, 300, QColor(10, 120, 90)));
        auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 1, 1});
        ASSERT_TRUE(area);
        const QImage flat = fill(QRectF(5, 5, 200, 150), false, area);
        EXPECT_EQ(countColour(flat, QRect(0, 0, 200, 150), QColor(10, 120, 90)), 200 * 150);
    }
}

TEST(Conceal, DrawingAnAreaHidesItsPixelsInTheExportInEitherMode)
{
    // A grey picture with a secret of fine black and white detail in the middle of the area.
    const QImage img = picture(400, 300, [](int x, int y) {
        const bool secret = x >= 150 && x < 200 && y >= 100 && y < 130;
        return secret ? ((x + y) % 2 ? QColor(Qt::black) : QColor(Qt::white)) : QColor(128, 128, 128);
    });
    for (const char* mode : {"pixelate", "erase"}) {
        Kinds k(img);
        ObjectHandlers& m = Kinds::objects();
        m.createOnClick = "ObjConceal";
        Kinds::gesture(QPointF(120, 80), QPointF(260, 160));
        ASSERT_EQ(m.objects.size(), 1u) << mode;
        auto* area = dynamic_cast<ObjConceal*>(m.objects[0].get());
        ASSERT_TRUE(area);
        EXPECT_EQ(area->rect, (Rect{120, 80, 140, 80}));
        area->setParam("concealType", mode);
        EXPECT_TRUE(area->isRendered()) << mode;
        const QImage out = k.exported();
        const QRect all(0, 0, 400, 300);
        EXPECT_EQ(countColour(out, all, Qt::black) + countColour(out, all, Qt::white), 0) << mode;
        EXPECT_EQ(Kinds::upPixel(out, 50, 50), QColor(128, 128, 128)) << "outside the area the picture stays";
    }
}

TEST(Conceal, AnAreaDrawnFromOutsideTheImageIsSmallAndMovedInside)
{
    Kinds k(solidImage(400, 300), 2);
    ObjectHandlers& m = Kinds::objects();
    m.createOnClick = "ObjConceal";
    Kinds::gesture(QPointF(-30, -20), QPointF(200, 150));
    ASSERT_EQ(m.objects.size(), 1u);
    const Rect r = m.objects[0]->rect;
    EXPECT_EQ(r.width, 40) << "20 points at a ratio of 2";
    EXPECT_EQ(r.height, 40);
    EXPECT_GE(r.x1, 0);
    EXPECT_GE(r.y1, 0);
}

TEST(Conceal, TextModesHideOnlyTheRecognisedLines)
{
    // White with a band of one-pixel black and white checks in each half; the recogniser reports
    // only the band in the left half. No block of a pixelation (two pixels or more each way)
    // averages to black, and the area's edges are white, so any black pixel in the recognised
    // box would be the picture itself.
    const QImage img = picture(400, 300, [](int x, int y) {
        const bool band = y >= 140 && y < 150 && ((x >= 120 && x < 180) || (x >= 200 && x < 300));
        return band && (x + y) % 2 ? QColor(Qt::black) : QColor(Qt::white);
    });
    auto engine = std::make_shared<FixedLines>();
    // The area is (100, 100, 200, 100); the box covers its left half of the band, 40..50 up.
    engine->boxes = {QRectF(0.1, 0.4, 0.3, 0.1)};
    EngineGuard guard(engine);
    for (const char* mode : {"pixelate-text", "erase-text"}) {
        Kinds k(img);
        auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{100, 100, 200, 100});
        ASSERT_TRUE(area);
        area->setParam("concealType", mode);
        deliverRecognitions();
        ASSERT_TRUE(area->isRendered()) << mode;
        const QImage out = k.exported();
        // The recognised line (x 120..180) is hidden; the unrecognised right half is not.
        EXPECT_EQ(countColour(out, QRect(120, 300 - 150, 60, 10), Qt::black), 0) << mode;
        EXPECT_GT(countColour(out, QRect(220, 300 - 150, 60, 10), Qt::black), 100) << mode;
        EXPECT_EQ(Kinds::upPixel(out, 250, 110), QColor(Qt::white)) << "away from text the picture shows";
    }
}

TEST(Conceal, TheRealRecogniserFindsTheLineToHide)
{
    vision::setEngine(nullptr);
    QImage img = textimages::render({"Confidential words"}, 28, {600, 120});
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Kinds k(img, 1);
    auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 600, 120});
    ASSERT_TRUE(area);
    area->setParam("concealType", "erase-text");
    deliverRecognitions();
    ASSERT_TRUE(area->isRendered());
    const auto darkPixels = [](const QImage& i) {
        int n = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x)
                n += qGray(i.pixel(x, y)) < 100;
        return n;
    };
    const int before = darkPixels(img);
    ASSERT_GT(before, 500);
    EXPECT_LT(darkPixels(k.exported()), before / 50) << "the erased line leaves (almost) no dark text pixel";
}

TEST(Conceal, TextIsRecognisedOffTheMainThreadWhileTheWholeAreaStaysCovered)
{
    auto engine = std::make_shared<GatedLines>();
    // The area is (50, 50, 100, 80); the box is its bottom-left quarter.
    engine->boxes = {QRectF(0, 0, 0.5, 0.5)};
    EngineGuard guard(engine);
    Kinds k(checker(400, 300));
    auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{50, 50, 100, 80});
    ASSERT_TRUE(area);
    area->setParam("concealType", "pixelate-text");
    // The change returned while the recogniser still works: it runs on the work queue.
    ASSERT_TRUE(area->recognitionPending());
    EXPECT_FALSE(area->isRendered());
    const QImage cover = area->lbitmap->contents();
    ASSERT_FALSE(area->lbitmap->isHidden());
    EXPECT_EQ(countColour(cover, cover.rect(), Qt::transparent), 0) << "until the text is known, all of it is covered";
    EXPECT_EQ(countColour(cover, cover.rect(), Qt::black) + countColour(cover, cover.rect(), Qt::white), 0);

    // An export does not go out with the cover or the picture: it waits for the text.
    engine->release();
    const QImage out = k.exported();
    EXPECT_NE(engine->ranOn, QThread::currentThread());
    EXPECT_FALSE(area->recognitionPending());
    EXPECT_TRUE(area->isRendered());
    EXPECT_EQ(countColour(out, QRect(52, 300 - 88, 46, 36), Qt::black), 0) << "the recognised box is hidden";
    EXPECT_GT(countColour(out, QRect(110, 300 - 125, 35, 30), Qt::black), 400) << "the rest of the area shows";
    deliverRecognitions();
    EXPECT_TRUE(area->isRendered()) << "the queued result of the same render changes nothing";

    // A result that comes after a newer render is dropped.
    engine->open = false;
    area->setParam("concealType", "erase-text");
    ASSERT_TRUE(area->recognitionPending());
    area->setParam("concealType", "pixelate");
    EXPECT_FALSE(area->recognitionPending());
    engine->release();
    deliverRecognitions();
    EXPECT_TRUE(area->isRendered());
    const QImage full = area->lbitmap->contents();
    EXPECT_EQ(countColour(full, full.rect(), Qt::transparent), 0) << "the whole area stays pixelated";
}

TEST(Conceal, AFailedRenderCoversTheAreaAndSaysSo)
{
    auto engine = std::make_shared<FixedLines>();
    engine->fail = true;
    EngineGuard guard(engine);
    const QImage img = checker(400, 300);
    Kinds k(img);
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{50, 50, 100, 80});
    ASSERT_TRUE(area);
    area->setParam("concealType", "pixelate-text");
    deliverRecognitions();
    EXPECT_TRUE(area->renderFailed());
    const QImage out = k.exported();
    EXPECT_EQ(countColour(out, QRect(50, 300 - 130, 100, 80), QColor(Qt::black)), 100 * 80)
        << "opaque, never the picture under a light shade";
    EXPECT_EQ(notices.count(), 1);

    // A later render that works takes the cover away.
    engine->fail = false;
    area->setParam("concealType", "pixelate");
    EXPECT_FALSE(area->renderFailed());
    EXPECT_TRUE(area->isRendered());
}

TEST(Conceal, ExportRendersAnAreaThatWasChangedSinceItsLastRender)
{
    Kinds k(checker(400, 300));
    auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{50, 50, 100, 80});
    ASSERT_TRUE(area);
    area->reconceal();
    ASSERT_TRUE(area->isRendered());
    // A handle drag hides the bitmap until the release; the export does not wait for it.
    area->state = "r-resize";
    area->mouseDown(Kinds::view(150, 90).x(), Kinds::view(150, 90).y(), Kinds::mouse(150, 90), 0);
    area->mouseDrag(Kinds::view(200, 90).x(), Kinds::view(200, 90).y(), Kinds::mouse(200, 90), 0);
    EXPECT_FALSE(area->isRendered());
    const QImage out = k.exported();
    EXPECT_TRUE(area->isRendered());
    const QRect hidden(50, 300 - 130, 150, 80);
    EXPECT_EQ(countColour(out, hidden, Qt::black) + countColour(out, hidden, Qt::white), 0);
}

TEST(Conceal, SavedFormKeysAndGeometryRules)
{
    Kinds k;
    auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{10, 20, 30, 40});
    ASSERT_TRUE(area);
    area->setParam("concealType", "erase");
    area->size = 4;
    const QString saved = area->dump();
    EXPECT_EQ(saved, R"({"fillMode":"erase","rect":{"height":40.0,"width":30.0,"x1":10.0,"y1":20.0},"size":4})");

    auto* other = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 5, 5});
    ASSERT_TRUE(other);
    other->restore(R"({"rect":{"height":40.0,"width":30.0,"x1":10.0,"y1":20.0},"size":4})");
    EXPECT_EQ(other->fillMode, "pixelate") << "without fillMode nothing is restored";
    EXPECT_EQ(other->rect, (Rect{0, 0, 5, 5}));
    other->restore(saved);
    EXPECT_EQ(other->fillMode, "erase");
    EXPECT_EQ(other->rect, (Rect{10, 20, 30, 40}));
    EXPECT_TRUE(other->isRendered());

    // A Command-arrow that would leave both sides at nothing is taken back.
    other->state = "selected";
    other->rect = Rect{10, 20, 0, 2};
    other->keyDown(nullptr, key(platform::keys::UpArrow, true, true));
    EXPECT_EQ(other->rect.y1, 20);
    EXPECT_EQ(other->rect.height, 2);
}

TEST(ConcealFills, TheCellGrowsWithTheHeightOfTheTextAndStaysWhereItHides)
{
    // Black text of a pixel size on white.
    const auto page = [](int pixelSize) {
        return textimages::render({"Hidden 4827"}, pixelSize, {600, 300}, {10, 10})
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    struct Case {
        const char* name;
        QImage picture;
        double dpr;
        int size;
        QRectF region;
        double cell;
    };
    const Case cases[] = {
        // round(100 / 6) = 17, capped at 5 × 2 = 10, times 1.35² → 18 (the small text keeps it).
        {"small text at a ratio of 2", page(26), 2, 2, QRectF(0, 200, 300, 100), 18},
        {"small text at a ratio of 1", page(13), 1, 0, QRectF(0, 0, 600, 300), 5},
        // 80-pixel letters are about 58 pixels tall: a quarter of that, never 5.
        {"large text at a ratio of 1", page(80), 1, 0, QRectF(0, 0, 600, 300), 15},
        {"large text at a ratio of 1, size 2", page(80), 1, 2, QRectF(0, 0, 600, 300), 27},
        // Without a background any shape may be text as tall as the region.
        {"no background", picture(600, 300, [](int x, int y) { return QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256); }),
         1, 0, QRectF(0, 0, 400, 200), 50},
    };
    for (const Case& c : cases) {
        Kinds k(c.picture, c.dpr);
        auto* area = Kinds::add<ObjConceal>("ObjConceal", Rect{0, 0, 1, 1});
        ASSERT_TRUE(area);
        area->size = c.size;
        EXPECT_NEAR(area->pixelCell(PixelMagic::capturedImage(), c.region), c.cell, c.cell * 0.15) << c.name;
    }
}
