/*
 * Tests AppLogic in a temporary home: what its creation records, how it compares versions and
 * migrates settings, the link to the uploads page, the cursors and the report of a new version.
 * Results are read from Settings and from the events that Telemetry has collected, usually
 * filtered by eventsOfType. These objects are shared across the process, so the fixture resets
 * AppLogic around each test. The tests that loop over stored versions also give each case its own
 * home and telemetry.
 */
#include "app/AppLogic.h"
#include "canvas/Framer.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "library/ScreenLib.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWidget>

namespace {

// Returns copies in the order of recording, so front and back mean the earliest and the latest
// event, and the result outlives a reset of Telemetry.
std::vector<Telemetry::Event> eventsOfType(const std::string& type)
{
    std::vector<Telemetry::Event> out;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == type)
            out.push_back(e);
    return out;
}

struct AppLogicTest : ::testing::Test {
    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the resets run while the temporary home exists.
    TempHome home;
    AppLogicTest() { AppLogic::resetShared(); }
    ~AppLogicTest() override
    {
        AppLogic::resetShared();
        ScreenLib::resetShared();
        // An opener set by a test refers to that test's local variables and must not outlive it.
        platform::Workspace::setOpener(nullptr);
    }
};

} // namespace

TEST_F(AppLogicTest, CreationSendsLaunchOnceAndRecordsTheRunningVersion)
{
    AppLogic& logic = AppLogic::shared();
    // The second call must find the existing object; if it created another, two launch events
    // would be counted below.
    AppLogic::shared();
    const auto launches = eventsOfType("launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].contains("screens"));
    EXPECT_EQ(Settings::shared().getInt("activeAppVersion", -1), Telemetry::shared().vc());
    EXPECT_TRUE(eventsOfType("version-upgrade").empty()) << "a first run is no upgrade";
    // Every cursor image of the table was made.
    EXPECT_EQ(logic.cursors.size(), AppLogic::cursorTable().size());
}

TEST_F(AppLogicTest, EventsCarryTheEditorsZoomAndScale)
{
    AppLogic::shared();
    Framer::shared().setZoom(2.5);
    Framer::shared().setDpr(2.0);
    // No zoom or scale is passed here, so both values in the event must have been added from the
    // Framer.
    Telemetry::shared().track("zoom");
    const auto zooms = eventsOfType("zoom");
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0]["zoom"], 2.5);
    EXPECT_EQ(zooms[0]["dpr"], 2.0);
    // The zoom and scale set above would otherwise carry over to later tests.
    Framer::resetShared();
}

TEST_F(AppLogicTest, CreationOpensTheLibraryOfTheDefaultFolderOnly)
{
    AppLogic::shared();
    EXPECT_EQ(ScreenLib::shared(), nullptr) << "no default folder, no library";
    // The library is opened during creation, so AppLogic has to be created anew after the folder
    // is set.
    AppLogic::resetShared();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Settings::shared().setDefaultFolderURL(folder.path());
    AppLogic::shared();
    const std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    ASSERT_NE(lib, nullptr);
    // Both paths are normalised, as a trailing slash would make equal folders differ.
    EXPECT_EQ(QDir::cleanPath(lib->folder()), QDir::cleanPath(folder.path()));
}

TEST_F(AppLogicTest, VersionComparison)
{
    // A stored 0 is a first run and gives no event. 1080109 is the last version that migrates and
    // 1080110 the first that does not, so the pair pins the boundary.
    struct Case {
        qint64 stored;
        qint64 running;
        const char* event;
        bool migrates;
    } cases[] = {
        {0, 1090000, nullptr, false},
        {1080109, 1090000, "version-upgrade", true},
        {1080110, 1090000, "version-upgrade", false},
        {1100000, 1090000, "version-downgrade", false},
        {1090000, 1090000, nullptr, false},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        AppLogic& logic = AppLogic::shared();
        // Set after shared(), because creation itself writes the running version and would
        // overwrite it.
        Settings::shared().setActiveAppVersion(c.stored);
        // Drops the events of the creation, so events[0] comes from compareVersions.
        Telemetry::resetShared();
        logic.compareVersions(c.running);
        const auto events = Telemetry::shared().events();
        SCOPED_TRACE(c.stored);
        if (c.event) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0]["type"], c.event);
            EXPECT_EQ(events[0]["oldVC"], c.stored);
        } else {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(eventsOfType("migration").size(), c.migrates ? 1u : 0u);
        EXPECT_EQ(Settings::shared().getInt("activeAppVersion", -1), c.running);
        AppLogic::resetShared();
    }
}

TEST_F(AppLogicTest, MigrationFromOldVersions)
{
    // Tokens of 12 to 24 characters switch uploads to "cloud", while 11 and 25 fall just outside.
    // The last row has a suitable token but too new a version, so nothing may change.
    struct Case {
        qint64 from;
        int tokenLength;
        bool oldPermission;
        const char* uploadMode;
        bool migrated;
    } cases[] = {
        {1080109, 20, false, "cloud", true},  {1080109, 12, false, "cloud", true},
        {1080109, 24, false, "cloud", true},  {1080109, 25, false, "none", true},
        {1080109, 11, true, "none", true},    {1080109, 30, false, "none", true},
        {1080110, 20, true, "none", false},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        SCOPED_TRACE(std::to_string(c.from) + " token " + std::to_string(c.tokenLength));
        Settings::shared().setToken(QString(c.tokenLength, 'a'));
        if (c.oldPermission)
            Settings::shared().storage().set("allowDeeplinks", true);
        AppLogic& logic = AppLogic::shared();
        Telemetry::resetShared();
        logic.migrateSettings(c.from);
        EXPECT_EQ(Settings::shared().getString("uploadMode", "none"), c.uploadMode);
        const auto migrations = eventsOfType("migration");
        ASSERT_EQ(migrations.size(), c.migrated ? 1u : 0u);
        if (c.migrated) {
            EXPECT_EQ(migrations[0]["message"], "Migrated from 1.8.1 #108");
            EXPECT_FALSE(Settings::shared().storage().contains("allowDeeplinks"));
            EXPECT_FALSE(Secrets::shared().getBool("allowDeeplinks", false)) << "the old permission is not carried over";
        } else if (c.oldPermission) {
            // Without a migration the old entry stays where it was.
            EXPECT_TRUE(Settings::shared().storage().contains("allowDeeplinks"));
        }
        AppLogic::resetShared();
    }
}

TEST_F(AppLogicTest, UploadsCode)
{
    const QString salt = "saltsaltsaltsalt";
    // The third part of the code, computed independently: the SHA-256 of time, token and salt
    // joined in this order, as hex digits.
    const auto check = [&](const QString& time, const QString& token) {
        return QString::fromLatin1(
            QCryptographicHash::hash((time + token + salt).toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    // The middle part is a base 36 number made of the digit and up to five leading characters of
    // the token, in small letters. Digit 34 is "y", so "ABCDEfghij" gives "yabcde"; the short
    // "xyz" is used whole. A character outside the alphabet among those five gives 0.
    struct Case {
        const char* token;
        int digit;
        qint64 prefix;
    } cases[] = {
        {"abcdefghij", 1, QString("1abcde").toLongLong(nullptr, 36)},
        {"ABCDEfghij", 34, QString("yabcde").toLongLong(nullptr, 36)},
        {"xyz", 9, QString("9xyz").toLongLong(nullptr, 36)},
        {"ab-cdefgh", 5, 0},
        // A blank after the prefix is outside the alphabet, though a number conversion would skip it.
        {"abcd efgh", 5, 0},
        {"abcd\tefgh", 5, 0},
    };
    for (const Case& c : cases) {
        const QString code = AppLogic::uploadsCode(c.token, salt, 1700000000, c.digit);
        const QStringList parts = code.split('.');
        ASSERT_EQ(parts.size(), 3) << code.toStdString();
        EXPECT_EQ(parts[0], "1700000000");
        EXPECT_EQ(parts[1].toLongLong(), c.prefix) << c.token;
        EXPECT_EQ(parts[2], check("1700000000", c.token));
    }
}

TEST_F(AppLogicTest, GotoUploadsNeedsATokenAndNeverPutsItInTheLink)
{
    // The clock stands still, so both links made below carry the same time and can be compared.
    auto clock = ManualClock::install();
    std::vector<QUrl> opened;
    // Collects the addresses instead of starting a browser.
    platform::Workspace::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    AppLogic& logic = AppLogic::shared();
    EXPECT_FALSE(logic.gotoUploads("menu"));
    const auto oops = eventsOfType("oops");
    ASSERT_FALSE(oops.empty());
    EXPECT_EQ(oops.back()["message"], "User without token executed goToUploads()");
    EXPECT_TRUE(opened.empty());

    Settings::shared().setToken("secrettoken12345");
    ASSERT_TRUE(logic.gotoUploads("menu"));
    ASSERT_TRUE(logic.gotoUploads("menu"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(UrlPolicy::allowed(opened[0]));
    EXPECT_EQ(opened[0].path(), "/gallery.html");
    EXPECT_FALSE(opened[0].toString().contains("secrettoken"));
    const QStringList first = QUrlQuery(opened[0]).queryItemValue("code").split('.');
    const QStringList second = QUrlQuery(opened[1]).queryItemValue("code").split('.');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], QString::number(qint64(clock->nowMs() / 1000)));
    EXPECT_EQ(first[0], second[0]);
    // Time, token and salt are the same for both calls, so the check part must be too; the middle
    // part is not compared.
    EXPECT_EQ(first[2], second[2]);
    const auto events = eventsOfType("goto:uploads");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["method"], "menu");
}

TEST_F(AppLogicTest, CursorNames)
{
    AppLogic& logic = AppLogic::shared();
    QWidget canvas;
    logic.setCursorTarget(&canvas);
    // Four resize names borrow the picture of the opposite side, for instance "br-resize" that of
    // "tl-resize", yet the name asked for is what gets stored. The unknown "hand" falls back to
    // the arrow and is stored as "default".
    struct Case {
        const char* asked;
        const char* own;        // entry of the cursor table, or
        Qt::CursorShape shape;  // a system cursor
        const char* stored;
    } cases[] = {
        {"br-resize", "tl-resize", Qt::BitmapCursor, "br-resize"},
        {"b-resize", "t-resize", Qt::BitmapCursor, "b-resize"},
        {"r-resize", "l-resize", Qt::BitmapCursor, "r-resize"},
        {"tr-resize", "bl-resize", Qt::BitmapCursor, "tr-resize"},
        {"pen", "pen", Qt::BitmapCursor, "pen"},
        {"open-hand", nullptr, Qt::OpenHandCursor, "open-hand"},
        {"crosshair", nullptr, Qt::CrossCursor, "crosshair"},
        {"ibeam", nullptr, Qt::IBeamCursor, "ibeam"},
        {"default", nullptr, Qt::ArrowCursor, "default"},
        {"hand", nullptr, Qt::ArrowCursor, "default"},
    };
    for (const Case& c : cases) {
        logic.setCursor(c.asked);
        EXPECT_EQ(logic.currentCursor, c.stored);
        if (c.own)
            EXPECT_EQ(canvas.cursor().pixmap().cacheKey(), logic.cursors.at(c.own).pixmap().cacheKey()) << c.asked;
        else
            EXPECT_EQ(canvas.cursor().shape(), c.shape) << c.asked;
    }
    const auto oops = eventsOfType("oops");
    // One report over the whole table: the known names, "default" included, must not be reported.
    ASSERT_EQ(oops.size(), 1u);
    EXPECT_EQ(oops[0]["message"], "Passed unrecognized cursor type: hand");

    // With updating switched off a request changes neither the stored name nor the canvas, so both
    // keep the state left by the last case.
    logic.cursorUpdating = false;
    logic.setCursor("move");
    EXPECT_EQ(logic.currentCursor, "default");
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AppLogicTest, NewVersionIsReportedOnce)
{
    AppLogic& logic = AppLogic::shared();
    logic.newVersionFound(QString("2.0.1"));
    logic.newVersionFound(QString("2.0.1"));
    // A call without a version adds no event and does not erase the version already known.
    logic.newVersionFound(std::nullopt);
    const auto found = eventsOfType("newVersionFound");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["latestVersion"], "2.0.1");
    EXPECT_EQ(logic.latestVersion, "2.0.1");
}
