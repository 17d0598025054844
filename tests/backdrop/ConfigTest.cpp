#include "backdrop/Backdrop.h"
#include "backdrop/BackdropConfig.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

BackdropConfig known()
{
    BackdropConfig c;
    c.seed = 1234;
    c.filepath = QStringLiteral("/home/me/pic.jpeg");
    c.meshType.reset();
    return c;
}

} // namespace

TEST(BackdropConfig, WritesCompactSortedJsonWithEscapedSlashesAndShortNumbers)
{
    EXPECT_EQ(known().toJsonText(),
              QStringLiteral("{\"blur\":0,\"colors\":\"091022,0D2162,144CA0,2B91E2,56C3FF,9AEBFF\","
                             "\"filepath\":\"\\/home\\/me\\/pic.jpeg\",\"gradEnd\":\"-0.33,-0.15\",\"gradStart\":\"0.5,1.1\","
                             "\"gradType\":\"radial\",\"innerRadius\":10,\"inset\":-1,\"isOn\":0,\"minWidth\":0,"
                             "\"mode\":\"mesh\",\"name\":\"default\",\"noise\":0.03,\"outerRadius\":0,\"padding\":68,"
                             "\"ratio\":0,\"seed\":1234,\"shadowIntensity\":0.5,\"stops\":\"0.15,0.3,0.6,0.8\"}"));
    BackdropConfig withMesh = known();
    withMesh.meshType = QStringLiteral("grad");
    EXPECT_TRUE(withMesh.toJsonText().contains(QStringLiteral("\"meshType\":\"grad\",\"minWidth\"")));
}

TEST(BackdropConfig, ReadsBackWhatItWroteAndStopsAtTheFirstBadField)
{
    const BackdropConfig c = known();
    const BackdropConfig back = BackdropConfig::fromJson(c.toJson());
    EXPECT_EQ(back.toJsonText(), c.toJsonText());
    EXPECT_FALSE(back.meshType) << "an absent meshType reads as none";

    nlohmann::json noName = c.toJson();
    noName.erase("name");
    const BackdropConfig d = BackdropConfig::fromJson(noName);
    EXPECT_EQ(d.filepath, QString()) << "nothing after the missing first field is read";
    EXPECT_EQ(d.meshType, std::optional<QString>(QStringLiteral("mesh")));

    nlohmann::json noBlur = c.toJson();
    noBlur["blur"] = "soft"; // mistyped: the fields before it keep their values
    noBlur["padding"] = 12;
    const BackdropConfig e = BackdropConfig::fromJson(noBlur);
    EXPECT_EQ(e.padding, 12);
    EXPECT_EQ(e.filepath, c.filepath);
    EXPECT_EQ(e.blur, 0);

    nlohmann::json badPadding = c.toJson();
    badPadding["padding"] = "68";
    badPadding["noise"] = 0.25;
    const BackdropConfig f = BackdropConfig::fromJson(badPadding);
    EXPECT_EQ(f.noise, 0.25) << "read before the bad field";
    EXPECT_EQ(f.padding, 68);
    EXPECT_NE(f.seed, 1234) << "after it, the defaults (a fresh seed)";
    EXPECT_EQ(BackdropConfig::fromJson(nlohmann::json::array()).name, QStringLiteral("default"));
}

TEST(BackdropConfig, ANumberThatIsNotFiniteIsWrittenAsItsDefault)
{
    BackdropConfig c = known();
    c.padding = std::numeric_limits<double>::quiet_NaN();
    c.ratio = std::numeric_limits<double>::infinity();
    const QString text = c.toJsonText();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("\"padding\":68")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"ratio\":0")));
}

TEST(BackdropConfig, ColourAndStopListsReadLeniently)
{
    const QList<QColor> colors = BackdropText::colorList(QStringLiteral(",#aBc,12345G, 9ae6ff ,#F06A20,,"));
    ASSERT_EQ(colors.size(), 4);
    EXPECT_EQ(colors[0], QColor(0, 0, 0)) << "three digits are no colour";
    EXPECT_EQ(colors[1], QColor(0, 0, 0)) << "not hexadecimal";
    EXPECT_EQ(colors[2], QColor(0x9A, 0xE6, 0xFF)) << "lower case, blanks around, no #";
    EXPECT_EQ(colors[3], QColor(0xF0, 0x6A, 0x20));
    EXPECT_EQ(BackdropText::numberList(QStringLiteral("0.3, 0.6,,1")), (std::vector<double>{0.3, 0, 1}));
    EXPECT_EQ(BackdropText::shortestDouble(1 - 0.8), QStringLiteral("0.19999999999999996"));
    EXPECT_EQ(BackdropText::shortestDouble(1.0), QStringLiteral("1.0"));
}

TEST(BackdropConfig, SavingStoresTheTextAndWarnsWhenOff)
{
    TempHome home;
    Backdrop::resetShared();
    Backdrop& b = Backdrop::shared();
    b.c = known();
    testing::internal::CaptureStdout();
    b.saveConfig();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WTF? Backdrop is off, yet saveConfig"), std::string::npos);
    EXPECT_EQ(Settings::shared().getString(QStringLiteral("bdrConfig"), QString()), known().toJsonText());
    b.c.noise = std::numeric_limits<double>::quiet_NaN();
    b.saveConfig();
    EXPECT_TRUE(Settings::shared().getString(QStringLiteral("bdrConfig"), QString()).contains("\"noise\":0.03"));
    Backdrop::resetShared();
}
