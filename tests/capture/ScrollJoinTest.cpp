#include "CaptureTestUtil.h"
#include "ScrollPage.h"

#include "capture/ScrollCapturer.h"
#include "platform/screen/FakeScreen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

QColor rowColour(const QImage& img, int y)
{
    return img.pixelColor(img.width() / 2, y);
}

// The row ranges of the image and the colour each shows.
void expectBands(const QImage& img, std::vector<std::tuple<int, int, QColor>> bands)
{
    for (const auto& [from, to, colour] : bands)
        for (int y : {from, (from + to) / 2, to - 1})
            EXPECT_EQ(rowColour(img, y), colour) << "row " << y;
}

QImage rows(const QImage& img, int from, int count)
{
    return img.copy(0, from, img.width(), count);
}

} // namespace

TEST(ScrollJoin, CombineLaysStripesOutAtFixedDistancesInBothDirections)
{
    TempHome home;
    const QImage first = solidImage(100, 1200, Qt::red);
    const std::vector<QImage> shots {first, solidImage(100, 700, Qt::green), solidImage(100, 700, Qt::blue)};
    // Down: the first shot at the top (y 400 from the bottom), the stripes 200 px further each.
    const QImage down = ScrollCapturer::combine(shots, {}, -1, 100, 250, 2.0);
    ASSERT_EQ(down.size(), QSize(100, 1600));
    expectBands(down, {{0, 700, Qt::red}, {700, 900, Qt::green}, {900, 1600, Qt::blue}});
    // Up: the first shot at the bottom, the stripes at y 700 and 900; each covers the top of
    // the piece before it.
    const QImage up = ScrollCapturer::combine(shots, {}, 1, 100, 250, 2.0);
    ASSERT_EQ(up.size(), QSize(100, 1600));
    expectBands(up, {{0, 700, Qt::blue}, {700, 900, Qt::green}, {900, 1600, Qt::red}});
    // Measured advances take the place of the step.
    const QImage measured = ScrollCapturer::combine(shots, {}, -1, 100, 250, 2.0, {37, 74});
    ASSERT_EQ(measured.height(), 1200 + 111);
    expectBands(measured, {{0, 537, Qt::red}, {537, 611, Qt::green}, {611, 1311, Qt::blue}});

    EXPECT_TRUE(ScrollCapturer::combine({}, {}, -1, 100, 250, 2.0).isNull());
    EXPECT_EQ(oopsMessages("combine(shots:region:direction:stripeHeight:rectOffset:dpr:)"),
              std::vector<QString> {"OOPS: Trying to combine zero images"});
}

TEST(ScrollJoin, StampFindsTheOverlapOfTwoGrabsInEitherDirection)
{
    TempHome home;
    const QImage page = ScrollPage().content();
    struct Case {
        int direction;
        int olderFrom, newerFrom;
    };
    // Down: the newer grab shows the content 57 rows further on; up: 57 rows earlier.
    for (const Case c : {Case {-1, 0, 57}, Case {1, 100, 43}}) {
        const int overlap = *ScrollCapturer::overlayShiftStamp(rows(page, c.olderFrom, 300), rows(page, c.newerFrom, 300),
                                                                80, c.direction);
        EXPECT_EQ(overlap, 300 - 57) << "direction " << c.direction;
    }
}

TEST(ScrollJoin, StampRefusesUniformAndRepeatingContentAndImpossibleSizes)
{
    TempHome home;
    const QImage plain = solidImage(200, 300, QColor(30, 120, 200));
    EXPECT_FALSE(ScrollCapturer::overlayShiftStamp(plain, plain, 40, -1));
    EXPECT_EQ(oopsMessages("overlayShiftStamp(img1:img2:travel:direction:)").back(),
              "Stamp based overlay failed, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0");

    // Stripes every 10 rows: shifts 10 apart look the same, so no single best is accepted.
    QImage striped(200, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x)
            striped.setPixelColor(x, y, (y % 10 < 3) ? QColor(0, 0, 0) : ((x / 7) % 2 ? Qt::white : Qt::gray));
    EXPECT_FALSE(ScrollCapturer::overlayShiftStamp(striped, rows(striped, 0, 300), 40, -1));
    EXPECT_TRUE(oopsMessages("overlayShiftStamp(img1:img2:travel:direction:)").back().startsWith("Stamp based overlay failed, 0.0, 0.0"));

    // Sizes whose bands would leave an image are refused before any read.
    const QImage page = ScrollPage().content();
    struct Case {
        int h1, h2, travel;
    };
    for (const Case c : {Case {300, 300, 151}, Case {300, 300, 400}, Case {20, 300, 40}, Case {300, 12, 5}, Case {300, 300, 0}})
        EXPECT_FALSE(ScrollCapturer::overlayShiftStamp(rows(page, 0, c.h1), rows(page, 30, c.h2), c.travel, -1))
            << c.h1 << " " << c.h2 << " " << c.travel;
    EXPECT_EQ(oopsMessages("overlayShiftStamp(img1:img2:travel:direction:)").back(), "Stamp overlay: no candidates");
}

TEST(ScrollJoin, BandComparisonCountsDifferencesAndRefusesBandsOutsideTheImages)
{
    TempHome home;
    const QImage page = ScrollPage().content();
    const QImage older = rows(page, 0, 300), newer = rows(page, 50, 300);
    EXPECT_EQ(ScrollCapturer::overlayCompareSegment(older, newer, 250, 80, -1, ~0ull), 0u);
    EXPECT_GT(ScrollCapturer::overlayCompareSegment(older, newer, 251, 80, -1, ~0ull), 0u);
    // The sum stops growing once it passes the threshold.
    const quint64 full = ScrollCapturer::overlayCompareSegment(older, newer, 200, 80, -1, ~0ull);
    EXPECT_LT(ScrollCapturer::overlayCompareSegment(older, newer, 200, 80, -1, 10), full);

    EXPECT_EQ(ScrollCapturer::overlayCompareSegment(older, newer, 50, 80, -1, ~0ull), 99999999u);
    EXPECT_EQ(oopsMessages().back(), "Scrolling capture overlay failed, area > overlap");
    EXPECT_EQ(ScrollCapturer::overlayCompareSegment(older, rows(page, 0, 100), 400, 80, 1, ~0ull), 99999999u);
    EXPECT_TRUE(oopsMessages().back().startsWith("is st2 supposed to be negative? "));
    EXPECT_EQ(ScrollCapturer::overlayCompareSegment(rows(page, 0, 60), newer, 280, 80, -1, ~0ull), 99999999u);
}

TEST(ScrollJoin, ExhaustiveSearchStopsAtThePerfectMatchAndRowsSettleRunsOfIdenticalRows)
{
    TempHome home;
    QString algo;
    const QImage plain = solidImage(200, 300, QColor(30, 120, 200));
    EXPECT_EQ(ScrollCapturer::searchOverlap(plain, plain, 40, -1, &algo), 300 - 40 + 1);
    EXPECT_EQ(algo, "fallback");

    // The stamp's bands lie in the long run of identical rows; the distinct rows elsewhere tell.
    ScrollPage long_run;
    long_run.runHeight = 300;
    const QImage page = long_run.content();
    const int runFrom = long_run.runStart();
    const QImage older = rows(page, runFrom - 100, 300), newer = rows(page, runFrom - 100 + 45, 300);
    EXPECT_EQ(ScrollCapturer::measureStep(older, newer, 60, -1), 45);
    EXPECT_EQ(ScrollCapturer::measureStep(newer, older, 60, 1), 45);
    EXPECT_EQ(ScrollCapturer::measureStep(older, older, 60, -1), 0);

    // A band that stays in place at the entering edge is counted, from that edge only.
    QImage footerBefore = rows(ScrollPage().content(), 0, 300), footerAfter = rows(ScrollPage().content(), 40, 300);
    QPainter(&footerBefore).fillRect(0, 270, 400, 30, Qt::darkGreen);
    QPainter(&footerAfter).fillRect(0, 270, 400, 30, Qt::darkGreen);
    EXPECT_EQ(ScrollCapturer::unchangedEdgeRows(footerBefore, footerAfter, -1), 30);
    EXPECT_EQ(ScrollCapturer::unchangedEdgeRows(footerBefore, footerAfter, 1), 0);
    EXPECT_EQ(ScrollCapturer::measureStep(footerBefore, footerAfter, 60, -1), 40);
}

TEST(ScrollJoin, ComparisonPassJoinsTheLastGrabByItsOverlap)
{
    TempHome home;
    platform::FakeScreenGuard fake {platform::FakeScreen::withDisplay({800, 600})};
    QImage result;
    int calls = 0;
    ScrollCapturer::reset();
    ScrollCapturer::setCompletion([&](QImage img) {
        result = img;
        ++calls;
    });
    const QImage page = ScrollPage().content();
    // Two shots only: nothing is left to join before the last grab, which is 90 rows further on.
    const QImage first = rows(page, 0, 300);
    const QImage last = rows(page, 90, 300);
    ScrollCapturer::findShift({first, rows(page, 200, 200)}, last, 100, 100, 1.0, -1, {});
    EXPECT_EQ(oopsMessages("combine(shots:region:direction:stripeHeight:rectOffset:dpr:)"),
              std::vector<QString> {"OOPS: Trying to combine zero images"});
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(result, rows(page, 0, 390));
    const auto timer = Telemetry::shared().events().back();
    EXPECT_EQ(timer.value("type", std::string()), "timer");

    // Up: the last grab shows 90 rows before the first.
    ScrollCapturer::setCompletion([&](QImage img) { result = img; });
    ScrollCapturer::findShift({rows(page, 400, 300), rows(page, 400, 200)}, rows(page, 310, 300), 100, 100, 1.0, 1, {});
    EXPECT_EQ(result, rows(page, 310, 390));

    // Too few shots end the capture with what there is.
    ScrollCapturer::setCompletion([&](QImage img) { result = img; });
    ScrollCapturer::findShift({first}, QImage(), 100, 100, 1.0, -1, {});
    EXPECT_EQ(result, first);
    EXPECT_EQ(oopsMessages("findShift(shots:lastCapture:step:rectOffset:dpr:direction:region:)"),
              std::vector<QString> {"OOPS: findShift called, not enough shots taken"});
    ScrollCapturer::reset();
}
