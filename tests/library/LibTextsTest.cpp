/*
 * Pins down the texts for sizes, counts and dates, and the place and size of the Quick Look panel.
 * The functions under test are called without an object, so no window or library is opened. Only
 * the text tests need a fixture, since their results follow the default locale.
 */
#include "library/LibTexts.h"
#include "library/QuickLookWinController.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QTimeZone>

namespace {

// The default locale is global to the process, so TearDown sets it to C and later tests do not
// inherit English.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(EnglishLocale, SizesRoundHalfAwayAndSwitchToMegabytesAboveOneMebibyte)
{
    // 1536 bytes are 1.5 kb and read as 2kb, 1535 fall just short and read as 1kb. Exactly 1048576
    // still counts in kilobytes, and 0 gives no text at all.
    const std::pair<qint64, const char*> cases[] = {
        {1048576, "  \u2219  1024kb"}, {1048577, "  \u2219  1.0mb"}, {1536, "  \u2219  2kb"},
        {1535, "  \u2219  1kb"},       {1572864, "  \u2219  1.5mb"}, {2097152, "  \u2219  2.0mb"},
        {0, ""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(LibTexts::sizePart(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(EnglishLocale, CountsAreGroupedAndOneImageIsSingular)
{
    EXPECT_EQ(LibTexts::formattedCount(12345), "12,345");
    EXPECT_EQ(LibTexts::formattedCount(1234), "1,234");
    EXPECT_EQ(LibTexts::imageCount(1), "1 image");
    EXPECT_EQ(LibTexts::imageCount(12345), "12,345 images");
    EXPECT_EQ(LibTexts::imageCount(0), "0 images");
}

TEST_F(EnglishLocale, DatesReadAsMonthDayYearAtTwelveHourTime)
{
    // QDateTime takes this date and time as local time, so the expected text does not depend on
    // the machine's zone.
    const qint64 afternoon = QDateTime(QDate(2024, 3, 5), QTime(15, 7)).toSecsSinceEpoch();
    EXPECT_EQ(LibTexts::dateText(afternoon), "Mar 5, 2024 at 3:07pm");
    const qint64 morning = QDateTime(QDate(2024, 12, 25), QTime(0, 30)).toSecsSinceEpoch();
    EXPECT_EQ(LibTexts::fileDescription(morning, 1536), QString::fromUtf8("Dec 25, 2024 at 12:30am  \u2219  2kb"));
    EXPECT_EQ(LibTexts::fileDescription(morning, 0), "Dec 25, 2024 at 12:30am");
}

// The panel's place beside the popover (frames in top-left screen coordinates).
TEST(QuickLookPlacement, FitsLeftOfTheSenderUnderItsTopOrCentres)
{
    const QRectF visible(0, 0, 1920, 1055);
    const QRectF sender(1500, 0, 380, 580); // top edge at the top of the visible area
    struct Case {
        QSizeF image;
        std::optional<QRectF> sender;
        QRectF frame;
    } cases[] = {
        {{2400, 1600}, sender, {284, 30, 1200, 800}},
        {{500, 3000}, sender, {1316, 30, 168, 1005}},
        {{800, 600}, std::nullopt, {560, 227.5, 800, 600}},
        {{300, 200}, sender, {1184, 30, 300, 200}},
    };
    // The panel ends 16 left of the sender: 1500 - 16 - 1200 = 284. The 500 x 3000 picture is held
    // to a height of 1005, so its width is 500 * 1005 / 3000 = 167.5, rounded to 168.
    for (const Case& c : cases)
        EXPECT_EQ(QuickLookWinController::panelFrame(visible, c.sender, c.image), c.frame) << c.image.width();
    // Without room beside the sender the panel is centred, never sized to nothing.
    const QRectF tight = QuickLookWinController::panelFrame(visible, QRectF(20, 0, 380, 580), {800, 600});
    EXPECT_EQ(tight, QRectF(560, 227.5, 800, 600));
}

TEST(QuickLookPlacement, ImagesMeasureInPointsByTheirResolution)
{
    QImage retina(1600, 1000, QImage::Format_ARGB32);
    // This is 144 dots per inch given per metre and cut to 5669. At 72 points an inch, 1600 pixels
    // come to about 800 points, hence the tolerance below.
    retina.setDotsPerMeterX(int(144 / 0.0254));
    retina.setDotsPerMeterY(int(144 / 0.0254));
    const QSizeF size = QuickLookWinController::pointSize(retina);
    EXPECT_NEAR(size.width(), 800, 0.5);
    EXPECT_NEAR(size.height(), 500, 0.5);
    // A picture that gives no resolution counts one pixel a point.
    const QImage plain(640, 480, QImage::Format_ARGB32);
    EXPECT_NEAR(QuickLookWinController::pointSize(plain).width(), 640, 0.5);
}
