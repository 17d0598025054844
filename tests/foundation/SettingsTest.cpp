/*
 * Tests the typed settings and the key-value store beneath them, in a temporary home. Getters are
 * checked by what they return and what they leave in the store or on disk, setters also by the
 * events they queue in Telemetry. Settings answers from a cache above UserDefaults, so a test that
 * needs a fresh read resets the shared object or restarts the services. Settings, defaults and
 * event queue are shared by the whole process, which is why each test creates its TempHome before
 * touching them.
 */
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>

using platform::UserDefaults;

namespace {

// Synchronizes first, so that pending writes are in the file before it is read. A file that can't
// be opened gives a JSON null, and bad JSON gives a discarded value instead of an exception;
// neither passes is_object().
nlohmann::json readDefaultsFile(const TempHome& home)
{
    UserDefaults::standard().synchronize();
    QFile f(home.defaultsFile());
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

// Picks matching events out of the queue in their queued order, so index 0 is the oldest of that
// type.
std::vector<Telemetry::Event> eventsOfType(const QString& type)
{
    std::vector<Telemetry::Event> out;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == type.toStdString())
            out.push_back(e);
    return out;
}

} // namespace

TEST(Settings, FirstReadPersistsItsDefault)
{
    TempHome home;
    EXPECT_TRUE(Settings::shared().afterGrabShow());
    EXPECT_EQ(Settings::shared().colorFormat(), "HEX");
    EXPECT_EQ(Settings::shared().scrollingMax(), 20000);
    // The getters above wrote nothing explicitly; the three keys are in the file because reading a
    // missing key stores its default.
    const auto file = readDefaultsFile(home);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["afterGrabShow"], true);
    EXPECT_EQ(file["colorFormat"], "HEX");
    EXPECT_EQ(file["scrollingMax"], 20000);
}

TEST(Settings, WrongTypedStoredValuesReadAsDefault)
{
    TempHome home;
    UserDefaults::standard().set("colorFormat", nlohmann::json::object({{"a", 1}}));
    EXPECT_EQ(Settings::shared().colorFormat(), "HEX");
    // The second read must give the same answer as the first, whether it comes from the cache or
    // the store.
    EXPECT_EQ(Settings::shared().colorFormat(), "HEX");
    // The stored value is left as it was.
    EXPECT_TRUE(UserDefaults::standard().object("colorFormat")->is_object());

    // A key cached by a getter of another type answers with the default.
    EXPECT_EQ(Settings::shared().getInt("contrastType", 7), 7);
    // The integer read just before must not leave its 7 behind for the text getter of the same
    // key.
    EXPECT_EQ(Settings::shared().contrastType(), "wcag2");
}

TEST(Settings, IntegerAndBooleanReadsConvert)
{
    struct Case {
        nlohmann::json stored;
        qint64 asInt;
        bool asBool;
        const char* asString; // nullptr: the string read gives nothing
    };
    // Conversion is lenient: leading blanks are skipped and fractions cut, so "  12.9" reads as
    // 12. "YES" and "true" are true as booleans yet 0 as integers. An array reads as 0 and false,
    // not as the caller's default; only the text read falls back.
    const Case cases[] = {
        {"25", 25, true, "25"},
        {"abc", 0, false, "abc"},
        {"  12.9", 12, true, "  12.9"},
        {"YES", 0, true, "YES"},
        {"true", 0, true, "true"},
        {3.7, 3, true, "3.7"},
        {0, 0, false, "0"},
        {true, 1, true, "1"},
        {nlohmann::json::array({1}), 0, false, nullptr},
    };
    for (const auto& c : cases) {
        // A new home for each case, so the key "k" holds nothing from the case before.
        TempHome home;
        UserDefaults::standard().set("k", c.stored);
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(Settings::shared().getInt("k", 99), c.asInt);
        // Drops the cached integer, so that the next getter converts the stored value itself and
        // doesn't meet an entry of another type.
        Settings::resetShared();
        // The default passed in is the opposite of the expected answer, so a getter that merely
        // fell back to it would fail here.
        EXPECT_EQ(Settings::shared().getBool("k", !c.asBool), c.asBool);
        Settings::resetShared();
        EXPECT_EQ(Settings::shared().getString("k", "dflt"), c.asString ? QString(c.asString) : QString("dflt"));
    }
}

TEST(Settings, SettersSendTheirEvents)
{
    TempHome home;
    Settings& s = Settings::shared();
    s.setRealPixels(true);
    s.setShowMenubarIcon(false);
    s.setDefaultFolder("/home/someone/Pictures");
    s.setUploadS3Region("eu-west-1");
    s.setActiveAppVersion(1080110);

    auto real = eventsOfType("setting-realPixels");
    ASSERT_EQ(real.size(), 1u);
    EXPECT_EQ(real[0]["setting"], true);
    auto icon = eventsOfType("setting-showMenubarIcon");
    ASSERT_EQ(icon.size(), 1u);
    // This setting is stored and reported as the number 0, unlike realPixels above, which reports
    // a real boolean.
    EXPECT_EQ(icon[0]["setting"], 0);
    EXPECT_EQ(UserDefaults::standard().object("showMenubarIcon"), nlohmann::json(0));
    auto folder = eventsOfType("setting-defaultFolder");
    ASSERT_EQ(folder.size(), 1u);
    // The event tells that the folder changed but leaves out the path. The region and the version
    // below send no event at all.
    EXPECT_FALSE(folder[0].contains("setting"));
    EXPECT_TRUE(eventsOfType("setting-uploadS3Region").empty());
    EXPECT_TRUE(eventsOfType("setting-activeAppVersion").empty());
    EXPECT_EQ(s.uploadS3Region(), "eu-west-1");
}

TEST(Settings, RepeatedWindowShadowCollapses)
{
    TempHome home;
    Settings::shared().setWindowShadow("solid");
    Settings::shared().setWindowShadow("wallpaper");
    auto events = eventsOfType("setting-windowShadow");
    // Two calls in a row leave one event: rep counts both and the value is that of the later call.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["rep"], 2);
    EXPECT_EQ(events[0]["setting"], "wallpaper");
}

TEST(Settings, SideEffectsRunBeforeTheValueIsStored)
{
    TempHome home;
    qint64 limit = -1;
    qint64 seenBefore = -1;
    // The hook receives the new value while the getter still answers with the old one. For the
    // first call that is the default 10000 against the new 10; for the second it is 10 against
    // 10000, which the hook caps at 50. As the hook reads a setting itself, the setter must not
    // hold a lock that this read would wait for.
    Settings::setSideEffect("libLimit", [&](const nlohmann::json& v) {
        limit = std::min<qint64>(v.get<qint64>(), 50);
        seenBefore = Settings::shared().libLimit();
    });
    Settings::shared().setLibLimit(10);
    EXPECT_EQ(limit, 10);
    EXPECT_EQ(seenBefore, 10000);
    Settings::shared().setLibLimit(10000);
    EXPECT_EQ(limit, 50);
    EXPECT_EQ(seenBefore, 10);
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    Settings::setSideEffect("libLimit", nullptr);
}

TEST(Settings, UidHasItsFormatAndSurvivesARestart)
{
    TempHome home;
    const QString uid = Settings::shared().uid();
    EXPECT_TRUE(QRegularExpression("^[0-9A-Z]+-[0-9A-Z]+$").match(uid).hasMatch()) << uid.toStdString();
    // After the restart the uid has to come from the store; a newly generated one would differ.
    TempHome::restartServices();
    EXPECT_EQ(Settings::shared().uid(), uid);
}

TEST(Settings, ResetAllKeepsUidAndCounter)
{
    TempHome home;
    Settings& s = Settings::shared();
    const QString uid = s.uid();
    s.setRealPixels(true);
    s.setLocalEventCounter(4321);
    // These two keys are written straight to the store, to show that the reset also removes
    // entries that no setter of this test made.
    UserDefaults::standard().set("GATelemetry", nlohmann::json::array());
    UserDefaults::standard().set("defaultFolderBookmark", nlohmann::json::object({{"path", "/tmp"}}));
    s.resetAll();
    EXPECT_EQ(UserDefaults::standard().object("uid"), nlohmann::json(uid.toStdString()));
    EXPECT_EQ(UserDefaults::standard().integer("localEventCounter"), 4321);
    EXPECT_FALSE(UserDefaults::standard().contains("GATelemetry"));
    EXPECT_FALSE(UserDefaults::standard().contains("defaultFolderBookmark"));
    EXPECT_FALSE(UserDefaults::standard().contains("realPixels"));
    // The cache answers as before until a restart.
    EXPECT_TRUE(s.realPixels());
}

TEST(Settings, DefaultFolderBookmark)
{
    TempHome home;
    const QString folder = home.path() + "/shots";
    QDir().mkpath(folder);
    Settings::shared().setDefaultFolderURL(folder);
    EXPECT_EQ(Settings::shared().defaultFolderURL(), folder);
    // The folder replaced by another of the same name: the bookmark is stale.
    QDir().mkpath(home.path() + "/other");
    // The second folder was created while the first still existed, so the two are certainly
    // different directories. Deleting first and creating afterwards could let the file system
    // reuse the old one's identity.
    QDir(folder).removeRecursively();
    QDir().rename(home.path() + "/other", folder);
    EXPECT_EQ(Settings::shared().defaultFolderURL(), std::nullopt);
    // A stale bookmark reads as nothing but stays stored; it goes away when the folder is set to
    // nothing.
    EXPECT_TRUE(UserDefaults::standard().contains("defaultFolderBookmark"));
    Settings::shared().setDefaultFolderURL(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains("defaultFolderBookmark"));
}

TEST(Settings, ConcurrentReadsAndWrites)
{
    TempHome home;
    Settings& s = Settings::shared();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&s, t] {
            for (int i = 0; i < 300; ++i) {
                // Four even threads write values 0 to 3 while four odd ones read, so a reader must
                // never see more than 3. The default also has to lie within that range, as a
                // reader may come first.
                if (t % 2 == 0)
                    s.setScrollingSpeed(i % 4);
                else
                    EXPECT_LE(s.scrollingSpeed(), 3);
                // Seventeen key names shared by eight threads make several of them read the same
                // missing key at once, which also stores its default.
                s.getBool(QString("key%1").arg(i % 17), true);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Four writers with 300 calls each make 1200 events, and a lost update of the counter would
    // leave it lower.
    EXPECT_GE(Settings::shared().localEventCounter(), 4 * 300);
}

TEST(UserDefaults, CorruptFileIsMovedAside)
{
    TempHome home;
    // The broken file must be in place before the first setting is read, as that read loads it.
    QDir().mkpath(home.configDir() + "/glimra");
    QFile f(home.defaultsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    EXPECT_EQ(Settings::shared().colorFormat(), "HEX");
    const auto aside = QDir(home.configDir() + "/glimra").entryList({"*.corrupt-*"});
    EXPECT_EQ(aside.size(), 1);
    // The error line is queued as soon as the usage events start.
    EXPECT_EQ(eventsOfType("oops").size(), 1u);
}

TEST(UserDefaults, FilesThatAreNoDictionaryOrNestTooDeepAreMovedAside)
{
    // One text is valid JSON nested far too deep, the other is valid and shallow but has a list at
    // the top. Both take the same way out as a broken file.
    const QByteArray deep = "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    for (const QByteArray& text : {deep, QByteArray("[1,2]")}) {
        SCOPED_TRACE(text.left(12).toStdString());
        TempHome home;
        QDir().mkpath(home.configDir() + "/glimra");
        QFile f(home.defaultsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        EXPECT_EQ(Settings::shared().colorFormat(), "HEX");
        const auto aside = QDir(home.configDir() + "/glimra").entryList({"*.corrupt-*"});
        // Stops the test here if nothing was moved aside, because aside[0] is used next.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(home.configDir() + "/glimra/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), text); // kept as it was, for inspection
        EXPECT_EQ(eventsOfType("oops").size(), 1u);

        // The first write after it works and makes a good file.
        Settings::shared().setColorFormat("RGB");
        EXPECT_EQ(readDefaultsFile(home)["colorFormat"], "RGB");
    }
    QString why;
    // The parser is called directly to tell the two refusals apart by their reason. The last call
    // shows that the reason argument may be left out.
    EXPECT_FALSE(UserDefaults::parseFile(deep, &why));
    EXPECT_EQ(why, "JSON nested deeper than 512 levels");
    EXPECT_FALSE(UserDefaults::parseFile("[]", &why));
    EXPECT_EQ(why, "not a dictionary");
    EXPECT_TRUE(UserDefaults::parseFile(R"({"a":[1]})"));
}
