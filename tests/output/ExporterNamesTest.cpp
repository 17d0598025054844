/*
 * Checks how a template, a moment and an application name become a file name that the file system
 * accepts. Most calls pass these in directly; the others let the exporter take them from the
 * hidden setting and from the capture data in the shared AppLogic. Tests that fill that shared
 * object reset it at their end, so no date or name passes to the next test. The last test covers
 * length, which is counted in UTF-8 bytes and not in characters.
 */
#include "app/AppLogic.h"
#include "HiddenSetting.h"
#include "output/Exporter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// The time is local, and the milliseconds matter because "%t" changes four times a second.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

} // namespace

// "%T" counts steps of two seconds in base 36, starting from "100": 13:45:30 is 49530 seconds or
// 24765 steps, and 24765 + 1296 is written K3X.
TEST(FileNames, TemplatesGiveTheirTokens)
{
    TempHome home;
    // "%t" counts quarter seconds with the letters a to z as digits, starting from "baaa": 49530.6
    // seconds give 198122 quarters, and 198122 + 17576 is written mhcc.
    const QDateTime thursday = at(2024, 3, 7, 13, 45, 30, 600);
    struct Case {
        const char* templ;
        QDateTime when;
        const char* app;
        const char* name;
    } cases[] = {
        {"SCR-%Y%m%d-%t", thursday, "", "SCR-20240307-mhcc"},
        {"SCR-%Y%m%d-%T", at(2024, 3, 7, 13, 45, 30), "", "SCR-20240307-K3X"},
        {"%t %T", at(2024, 3, 7, 0, 0, 0), "", "baaa 100"},
        {"%t", at(2024, 3, 7, 0, 0, 0, 250), "", "baab"},
        {"%t", at(2024, 3, 7, 23, 59, 59, 750), "", "urgh"},
        {"%Y/%m/%d %H:%M", thursday, "", "2024-03-07 13-45"},
        {"a::b", thursday, "", "a-b"},
        {"%P%p", at(2024, 3, 7, 13, 0, 0), "", "pmPM"},
        {"%p %I", at(2024, 3, 7, 0, 5, 0), "", "AM 12"},
        {"%x-%Y", thursday, "", "%x-2024"},
        {" %n ", thursday, "Preview", "Preview"},
        {"%y %b %B %j %A %a %W %Q %I %S", thursday, "", "24 Mar March 067 Thursday Thu 10 1 01 30"},
        // US weeks begin on Sunday; the week that holds 1 January is week 1.
        {"%W", at(2024, 12, 31, 12, 0, 0), "", "01"},
        {"%W", at(2022, 1, 1, 12, 0, 0), "", "01"},
        {"%W", at(2022, 1, 2, 12, 0, 0), "", "02"},
        {"%W", at(2023, 12, 30, 12, 0, 0), "", "52"},
        // The captured application's name cannot reach outside the folder or hide the file.
        {"%n", thursday, "../../etc\x01/pass\nwd", "-..-etc-passwd"},
        {"%n %Y", thursday, "AC/DC Player", "AC-DC Player 2024"},
        {"%n-%Y", thursday, "...Hidden", "Hidden-2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exporter::fileName(c.templ, c.when, c.app), c.name) << c.templ << " / " << c.app;
}

TEST(FileNames, EmptyTemplatesAndEmptyNamesFallBackToTheDefault)
{
    TempHome home;
    const QDateTime when = at(2024, 3, 7, 13, 45, 30, 600);
    EXPECT_EQ(Exporter::fileName(QString(), when, QString()), "SCR-20240307-mhcc");
    // Without an application name only blanks remain, which counts as an empty name.
    EXPECT_EQ(Exporter::fileName(" %n ", when, QString()), "SCR-20240307-mhcc");

    setHiddenSetting("fileNameTemplate", "");
    AppLogic::shared().screenshotDate = when;
    EXPECT_EQ(Exporter::fileName(), "SCR-20240307-mhcc");
    // With an empty setting the letters reported are those of the default template.
    EXPECT_EQ(Exporter::templateMacros(), "Ymdt");
    AppLogic::resetShared();
}

TEST(FileNames, TheSettingAndTheCaptureDecideTheName)
{
    TempHome home;
    AppLogic& logic = AppLogic::shared();
    logic.screenshotDate = at(2024, 3, 7, 13, 45, 30, 600);
    logic.metadata["app"] = "Terminal";
    EXPECT_EQ(Exporter::fileName(), "SCR-20240307-mhcc");
    setHiddenSetting("fileNameTemplate", "%n %Y");
    EXPECT_EQ(Exporter::fileName(), "Terminal 2024");
    // A template passed in wins over the setting, while the date still comes from the capture.
    EXPECT_EQ(Exporter::fileName(QStringLiteral("x%T")), "xK3X");
    EXPECT_EQ(Exporter::templateMacros(), "nY");
    setHiddenSetting("fileNameTemplate", "plain");
    EXPECT_EQ(Exporter::templateMacros(), "");
    setHiddenSetting("fileNameTemplate", "%x%Y%%");
    // Unknown letters such as x are listed too, but "%%" adds nothing.
    EXPECT_EQ(Exporter::templateMacros(), "xY");
    AppLogic::resetShared();
}

TEST(FileNames, NamesFitInTheFileSystemsLimit)
{
    QString longTemplate;
    for (int i = 0; i < 300; ++i)
        longTemplate += QChar(0x00e9);
    // Each "é" takes two bytes, so 300 of them make 600 and whole letters can fill at most 254 of
    // the 255.
    const QString name = Exporter::fileName(longTemplate, at(2024, 3, 7, 1, 2, 3), QString());
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GT(name.toUtf8().size(), 250);
    // The suffix takes 8 bytes, which leaves 247 for the name, or 123 letters of two bytes.
    const QString fitted = Exporter::fitName(name, "-12.jpeg");
    EXPECT_LE((fitted + "-12.jpeg").toUtf8().size(), 255);
    EXPECT_TRUE(name.startsWith(fitted));
    // A character outside the basic plane is never cut in half.
    QString wide;
    for (int i = 0; i < 100; ++i)
        wide += QString::fromUcs4(U"\U0001F600");
    const QString cut = Exporter::fitName(wide, ".png");
    EXPECT_LE((cut + ".png").toUtf8().size(), 255);
    // Each of these characters takes two UTF-16 units, so an odd size would mean a split pair.
    EXPECT_EQ(cut.size() % 2, 0);
}
