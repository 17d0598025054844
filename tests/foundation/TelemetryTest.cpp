/*
 * Tests how Telemetry builds, stamps, merges and bounds its queued events, with sending switched
 * off. Events are added through the tracking calls and read back from the queue, mostly by looking
 * at the newest one. Each event takes its number from the counter in Settings, and sessions change
 * with the "show" and "hide" events. The services are shared by the process, so stored values and
 * the clock are set before the first event is tracked.
 */
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <ctime>

using Json = nlohmann::json;

namespace {

// Gives a JSON null for an empty queue, so a comparison fails in the test instead of reading past
// the end.
Json newest()
{
    auto events = Telemetry::shared().events();
    return events.empty() ? Json() : events.back();
}

// An event without a type appears as an empty text, so the list is as long as the queue.
std::vector<std::string> types()
{
    std::vector<std::string> out;
    for (auto& e : Telemetry::shared().events())
        out.push_back(e.value("type", ""));
    return out;
}

// Usage events stay in memory: sending is off, so no flush reaches for the network.
struct QuietTelemetry {
    TempHome home;
    // Runs after the home member is built, so the switch lands in the temporary defaults.
    QuietTelemetry()
    {
        platform::UserDefaults::standard().set("allowTelemetry", false);
    }
};

} // namespace

TEST(Telemetry, EventsCarryTheirStamp)
{
    QuietTelemetry t;
    auto clock = ManualClock::install(1700000000123.4);
    // The caller's own "ts" of 5 is there to be overwritten: the stamp wins over it, while
    // "method" is passed through.
    Telemetry::shared().track("grab:interactive", {{"ts", 5}, {"method", "menu"}});
    const Json e = newest();
    EXPECT_EQ(e["type"], "grab:interactive");
    // The clock stands at 1700000000123.4 ms and the fraction is cut.
    EXPECT_EQ(e["ts"], 1700000000123LL);
    EXPECT_EQ(e["method"], "menu");
    EXPECT_NE(e["sid"], "0");
    const qint64 evtid = e["evtid"].get<qint64>();
    // The id is the time since a fixed start, times 10000, plus a number from 1 to 9999. Dividing
    // by 10000 gives 123200000123 back.
    EXPECT_EQ(evtid / 10000, 1700000000123LL - 1576800000000LL);
    EXPECT_GE(evtid % 10000, 1);
    for (const char* key : {"vc", "uid", "dev", "zoom", "dpr", "lec", "lid", "beta"})
        EXPECT_TRUE(e.contains(key)) << key;
    EXPECT_EQ(e["dev"], false);
    EXPECT_EQ(e["uid"], Settings::shared().uid().toStdString());
}

TEST(Telemetry, SessionsFollowShowAndHide)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    tm.track("a");
    const Json first = newest();
    // "show" opens a new session and already carries its id. "hide" still belongs to that session,
    // and what follows it has the sid "0".
    tm.track("show");
    const Json show = newest();
    EXPECT_NE(show["sid"], first["sid"]);
    tm.track("hide");
    EXPECT_EQ(newest()["sid"], show["sid"]);
    tm.track("after");
    EXPECT_EQ(newest()["sid"], "0");
}

TEST(Telemetry, PresetServesOneEventAndTheCallerWins)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    tm.setPreset("zoom", {{"method", "menu"}, {"extra", 1}});
    // Setting a preset again for the same type makes the later value count, so "extra" is 2 below.
    tm.setPreset("zoom", {{"extra", 2}});
    tm.track("zoom", {{"method", "hotkey:Z"}});
    EXPECT_EQ(newest()["method"], "hotkey:Z");
    EXPECT_EQ(newest()["extra"], 2);
    // The first event used the preset up, so this one goes out without "extra".
    tm.track("zoom");
    EXPECT_FALSE(newest().contains("extra"));
}

TEST(Telemetry, QueueIsBoundedAndTheCounterWraps)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    for (int i = 0; i < 1000; ++i)
        tm.track("e", {{"i", i}});
    // The queue may reach 1001 events. The next call finds it over 1000, drops the oldest 100 and
    // adds its own: 1001 - 100 + 1 = 902, starting at number 100.
    tm.track("e", {{"i", 1000}});
    EXPECT_EQ(tm.events().size(), 1001u);
    tm.track("e", {{"i", 1001}});
    const auto events = tm.events();
    EXPECT_EQ(events.size(), 902u);
    EXPECT_EQ(events.front()["i"], 100);

    // The event carries the counter's value from before the step, so 9999999 is still used and the
    // counter goes on at 0.
    Settings::shared().setLocalEventCounter(9999999);
    tm.track("e");
    EXPECT_EQ(newest()["lec"], 9999999);
    EXPECT_EQ(Settings::shared().localEventCounter(), 0);
}

TEST(Telemetry, CollapsingFoldsRepeats)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    const qint64 before = Settings::shared().localEventCounter();
    tm.trackCollapsing("z", {{"method", "menu"}});
    tm.trackCollapsing("z", {{"method", "menu"}});
    EXPECT_EQ(types(), std::vector<std::string>{"z"});
    EXPECT_EQ(newest()["rep"], 2);
    // The folded repeat takes no number of its own, so two calls raise the counter by one.
    EXPECT_EQ(Settings::shared().localEventCounter(), before + 1);

    // Another method is not a repeat, so it starts a new event with its own count.
    tm.trackCollapsing("z", {{"method", "toolbar"}});
    EXPECT_EQ(tm.events().size(), 2u);
    EXPECT_EQ(newest()["rep"], 1);

    // A plain event of the same type and method is replaced and counts as none before.
    tm.track("y", {{"method", "m"}});
    tm.trackCollapsing("y", {{"method", "m"}});
    EXPECT_EQ(tm.events().size(), 3u);
    EXPECT_EQ(newest()["rep"], 1);

    // Both methods present but only one a text: no repeat.
    tm.trackCollapsing("y", {{"method", 3}});
    EXPECT_EQ(tm.events().size(), 4u);
}

TEST(Telemetry, ErrorLineFloodGuard)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    for (int i = 0; i < 5; ++i)
        tm.oops("place", "boom");
    tm.oops("place", "boom");
    EXPECT_EQ(tm.events().size(), 6u); // five oops in a queue of five: the sixth still counts
    // The seventh is dropped, which leaves the size at 6 and keeps a repeating error from filling
    // the queue.
    tm.oops("place", "boom");
    EXPECT_EQ(tm.events().size(), 6u);
    EXPECT_EQ(newest()["function"], "place");
    EXPECT_EQ(newest()["message"], "boom");
}

TEST(Telemetry, TrackUnlessLast)
{
    QuietTelemetry t;
    Telemetry& tm = Telemetry::shared();
    // Nothing is added to an empty queue, so the call needs an earlier event to compare with.
    tm.trackUnlessLast("show", "active");
    EXPECT_TRUE(tm.events().empty());
    tm.track("show");
    tm.trackUnlessLast("show", "active");
    tm.trackUnlessLast("hide", "active");
    // Of the two calls after "show", which differ just in the type they compare with, one adds
    // "active".
    EXPECT_EQ(types(), (std::vector<std::string>{"show", "active"}));
}

TEST(Telemetry, VersionCode)
{
    struct Case {
        const char* shortVersion;
        const char* build;
        qint64 code;
    } cases[] = {
        {"1.8.1", "110", 1080110}, {"1.10.3", "7", 1100307}, {"2.0", "5", 0},
        {"1.2.3", "abc", 1020300},  {"1..2.3.9", "250", 1020350}, {"", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Telemetry::versionCode(c.shortVersion, c.build), c.code) << c.shortVersion;
}

TEST(Telemetry, LaunchCarriesTheTimeZoneOffset)
{
    const QByteArray saved = qgetenv("TZ");
    // The sign in TZ is the reverse of the usual one: EST5 lies five hours behind UTC, hence -300,
    // and IST-5:30 is ahead, hence 330.
    for (auto [zone, minutes] : {std::pair{"EST5", -300}, std::pair{"IST-5:30", 330}}) {
        qputenv("TZ", zone);
        // The C library may keep the old zone until it is told to read TZ again; the call at the
        // end does the same for the restored value.
        tzset();
        QuietTelemetry t;
        Telemetry::shared().track("launch");
        EXPECT_EQ(newest()["tz"], minutes) << zone;
        for (const char* key : {"os", "appv", "build", "ln", "loc", "appdir", "cpu"})
            EXPECT_TRUE(newest().contains(key)) << key;
    }
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(Telemetry, RestoreTakesOnlyAListOfDictionaries)
{
    {
        // Each case has its own scope so that its home is gone before the next begins. The list
        // must be stored before Telemetry is first used, as that is when it is restored.
        TempHome home;
        platform::UserDefaults::standard().set("allowTelemetry", false);
        platform::UserDefaults::standard().set("GATelemetry", Json::array({Json{{"type", "old"}}}));
        EXPECT_EQ(types(), std::vector<std::string>{"old"});
    }
    {
        TempHome home;
        platform::UserDefaults::standard().set("allowTelemetry", false);
        // The single 3 makes the whole list invalid; the good entry beside it isn't rescued.
        platform::UserDefaults::standard().set("GATelemetry", Json::array({Json{{"type", "old"}}, 3}));
        EXPECT_TRUE(Telemetry::shared().events().empty());
    }
}

TEST(Telemetry, SwitchingDumpingIsRefusedWithAWarning)
{
    QuietTelemetry t;
    // The spy must be connected before the call, since it records only signals sent after it
    // exists.
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    EXPECT_FALSE(Telemetry::shared().switchDumping());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Can't switch dumping");
    EXPECT_EQ(notices.at(0).at(1).toString(), "Default folder is not set");
    EXPECT_TRUE(notices.at(0).at(2).toBool());
}
