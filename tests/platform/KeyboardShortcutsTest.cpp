/*
 * Drives the shared KeyboardShortcuts object with a backend that only records grabs, so no real
 * key is taken from the desktop. A test declares names with defaults, changes their combinations
 * and then releases a combination on the fake backend, which travels back by grab id to the
 * handlers of that name. Stored choices go through UserDefaults inside a temporary home. The
 * fixture installs the backend factory before the shared object is first used and drops that
 * object again after each test.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QAction>

#include <map>
#include <set>

using namespace platform;

namespace {

// Records grabs; refuses the combinations it is told are taken.
class FakeBackend : public HotkeyBackend {
public:
    // KeyboardShortcuts owns the backend, so this is how a test reaches it. The destructor clears
    // the pointer whichever backend it shows, so an old backend has to go before the next is made.
    static inline FakeBackend* last = nullptr;
    std::map<int, Shortcut> grabbed;
    // Consulted only at the moment of a grab: adding a combination here doesn't undo a grab
    // already made.
    std::vector<Shortcut> taken;
    FakeBackend() { last = this; }
    ~FakeBackend() override { last = nullptr; }
    bool grab(int id, const Shortcut& s, QString* reason) override
    {
        // A refusal records nothing and fills in the reason.
        if (std::find(taken.begin(), taken.end(), s) != taken.end()) {
            *reason = "taken";
            return false;
        }
        grabbed[id] = s;
        return true;
    }
    void ungrab(int id) override { grabbed.erase(id); }
    // Releases the combination as a user would.
    bool release(const Shortcut& s)
    {
        for (auto& [id, g] : grabbed)
            if (g == s) {
                // Returning straight after the call matters: a handler may change the grabs, and
                // the loop's iterator might then no longer be valid. Only the first match is
                // reported.
                released(id);
                return true;
            }
        // False means nobody holds the combination, which tests use to show that a grab was given
        // up.
        return false;
    }
};

// The home is a member, so it is in place before the constructor body runs and is removed only
// after the destructor body. The shared object thus works within the temporary home from start to
// end.
struct ShortcutsTest : ::testing::Test {
    TempHome home;
    ShortcutsTest()
    {
        // The factory is set before the reset, so the next shared object is built with the fake
        // backend.
        KeyboardShortcuts::setBackendFactory([] { return std::make_unique<FakeBackend>(); });
        KeyboardShortcuts::resetShared();
    }
    ~ShortcutsTest() override
    {
        // The object using the fake goes first, then the factory that makes it.
        KeyboardShortcuts::resetShared();
        KeyboardShortcuts::setBackendFactory(nullptr);
    }
    // Fetched anew at each call, because a reference kept across resetShared would refer to the
    // old object.
    KeyboardShortcuts& ks() { return KeyboardShortcuts::shared(); }
};

// Code 19 is the 2 of the digit row and 20 the 3, as the menu item test shows with Shift+Ctrl+2
// and Shift+Ctrl+3.
const Shortcut kShiftCmd2{19, Shortcut::kShift | Shortcut::kCommand};
const Shortcut kShiftCmd3{20, Shortcut::kShift | Shortcut::kCommand};

} // namespace

TEST_F(ShortcutsTest, DefaultsApplyUntilRecordedOrClearedAndChoicesSurviveARestart)
{
    ks().declare({"area", kShiftCmd2});
    ks().declare({"window", std::nullopt});
    EXPECT_EQ(ks().getShortcut("area"), kShiftCmd2);
    EXPECT_EQ(ks().getShortcut("window"), std::nullopt);

    ks().setShortcut("area", kShiftCmd3);
    ks().setShortcut("window", std::nullopt);
    // The storage key is the name with "KeyboardShortcuts_" in front.
    const auto stored = UserDefaults::standard().object("KeyboardShortcuts_area");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["keyCode"], 20);

    // The services and the shared object are both renewed, so the choice read back below has to
    // come from storage and not from memory.
    TempHome::restartServices();
    KeyboardShortcuts::resetShared();
    ks().declare({"area", kShiftCmd2});
    EXPECT_EQ(ks().getShortcut("area"), kShiftCmd3);

    // Clearing is a choice of its own and differs from having none: after it the default stays
    // hidden until resetToDefault.
    ks().setShortcut("area", std::nullopt);
    EXPECT_EQ(ks().getShortcut("area"), std::nullopt) << "a cleared shortcut overrides its default";
    ks().resetToDefault("area");
    EXPECT_EQ(ks().getShortcut("area"), kShiftCmd2);
}

TEST_F(ShortcutsTest, UnusableStoredValuesFallBackToTheDefault)
{
    ks().declare({"area", kShiftCmd2});
    // One value has the wrong type, one a code far beyond the keyboard's range, and one no key
    // code at all.
    for (const nlohmann::json& bad : {nlohmann::json{{"keyCode", "x"}, {"modifiers", 0}},
                                      nlohmann::json{{"keyCode", 5000}, {"modifiers", 0}},
                                      nlohmann::json{{"modifiers", 0}}}) {
        // Written straight to the store, past setShortcut, as a damaged settings file would bring
        // it in.
        UserDefaults::standard().set("KeyboardShortcuts_area", bad);
        EXPECT_EQ(ks().getShortcut("area"), kShiftCmd2) << bad.dump();
    }
}

TEST_F(ShortcutsTest, HandlersRunInOrderOnlyForTheCurrentCombination)
{
    ks().declare({"area", kShiftCmd2});
    std::vector<std::string> ran;
    ks().onKeyUp("area", [&] { ran.push_back("first"); });
    ks().onKeyUp("area", [&] { ran.push_back("second"); });
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd2));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

    ks().setShortcut("area", kShiftCmd3);
    EXPECT_FALSE(FakeBackend::last->release(kShiftCmd2)) << "the old combination is no longer grabbed";
    ran.clear();
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd3));
    // Both handlers belong to the name, not to the combination, so they move along with it.
    EXPECT_EQ(ran.size(), 2u);

    ks().setShortcut("area", std::nullopt);
    EXPECT_TRUE(FakeBackend::last->grabbed.empty());
}

TEST_F(ShortcutsTest, ATakenCombinationIsReportedAsAConflict)
{
    FakeBackend* backend = FakeBackend::last;
    ks(); // make the backend
    // Read again because the call above may have made the backend only now; before it the pointer
    // can be null.
    backend = FakeBackend::last;
    // Marked as taken before the name is declared, so the very first attempt to grab it fails.
    backend->taken.push_back(kShiftCmd2);
    QString reported;
    // Connected before the declaration, or the signal could be sent with nobody listening.
    QObject::connect(&ks(), &KeyboardShortcuts::conflictFound, [&](const QString& name, const QString&) { reported = name; });
    ks().declare({"area", kShiftCmd2});
    ks().onKeyUp("area", [] {});
    EXPECT_EQ(reported, "area");
    EXPECT_FALSE(ks().conflict("area").isEmpty());
    ks().setShortcut("area", kShiftCmd3);
    EXPECT_TRUE(ks().conflict("area").isEmpty());
}

TEST_F(ShortcutsTest, TwoNamesOnOneCombinationConflictUntilOneMoves)
{
    ks().declare({"fullscreen", kShiftCmd2});
    ks().declare({"area", kShiftCmd3});
    std::vector<std::string> ran;
    ks().onKeyUp("fullscreen", [&] { ran.push_back("fullscreen"); });
    ks().onKeyUp("area", [&] { ran.push_back("area"); });
    QString reported;
    QObject::connect(&ks(), &KeyboardShortcuts::conflictFound, [&](const QString& name, const QString&) { reported = name; });

    // The combination already belongs to "fullscreen", which keeps it; the newcomer gets the
    // conflict and gives up its former one.
    ks().setShortcut("area", kShiftCmd2);
    EXPECT_EQ(reported, "area");
    EXPECT_FALSE(ks().conflict("area").isEmpty());
    EXPECT_EQ(FakeBackend::last->grabbed.size(), 1u) << "one grab per combination";
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd2));
    // Only the holder's handler runs, though both names now have the same combination set.
    EXPECT_EQ(ran, (std::vector<std::string>{"fullscreen"}));

    // Once the other name lets the combination go, the waiting one takes it.
    ran.clear();
    // This goes to the combination "area" left earlier, so it is free, and the one given up here
    // passes to the waiting name without another call for "area".
    ks().setShortcut("fullscreen", kShiftCmd3);
    EXPECT_TRUE(ks().conflict("area").isEmpty());
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd2));
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd3));
    // The order is that of the two releases: the names have traded combinations.
    EXPECT_EQ(ran, (std::vector<std::string>{"area", "fullscreen"}));
}

TEST_F(ShortcutsTest, NamesFirstResetThenUsedKeepTheirOwnHandlers)
{
    // Resetting a name that was not declared is allowed. Both names first appear this way, and
    // each must still get a grab of its own.
    ks().resetToDefault("reopen");
    ks().resetToDefault("library");
    ks().setShortcut("reopen", kShiftCmd2);
    ks().setShortcut("library", kShiftCmd3);
    std::vector<std::string> ran;
    ks().onKeyUp("reopen", [&] { ran.push_back("reopen"); });
    ks().onKeyUp("library", [&] { ran.push_back("library"); });
    // Released in the opposite order to the registration, so handlers tied to the wrong name would
    // show in the list.
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd3));
    ASSERT_TRUE(FakeBackend::last->release(kShiftCmd2));
    EXPECT_EQ(ran, (std::vector<std::string>{"library", "reopen"}));
}

TEST_F(ShortcutsTest, MenuItemsFollowTheShortcut)
{
    ks().declare({"area", kShiftCmd2});
    // The item is gone at the end of the test while the shared object lives on until the fixture's
    // destructor, so the binding has to cope with an item that disappears first.
    QAction item("Capture Area");
    ks().bindMenuItem(&item, "area");
    // The command modifier shows as Ctrl on this desktop.
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_2));
    ks().setShortcut("area", kShiftCmd3);
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_3));
    EXPECT_EQ(ks().displayText("area"), item.shortcut().toString(QKeySequence::NativeText));
    ks().setShortcut("area", std::nullopt);
    EXPECT_TRUE(item.shortcut().isEmpty());
    EXPECT_EQ(ks().displayText("area"), "");
}

TEST_F(ShortcutsTest, AMenuItemBoundBeforeTheDeclarationGetsTheDefault)
{
    // The tray menu is built before the shortcuts are declared with their defaults.
    QAction item("Capture Area");
    ks().bindMenuItem(&item, "area");
    EXPECT_TRUE(item.shortcut().isEmpty());
    ks().declare({"area", kShiftCmd2});
    // The declaration itself has to update items bound earlier; nothing is bound again here.
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_2));
    bool fired = false;
    ks().onKeyUp("area", [&fired] { fired = true; });
    ASSERT_TRUE(FakeBackend::last);
    // The late declaration must also lead to a grab and not just to the text in the menu.
    EXPECT_TRUE(FakeBackend::last->release(kShiftCmd2));
    EXPECT_TRUE(fired);
}

// A plain test without the fixture: only static conversions are called, so neither a shared object
// nor a backend is needed.
TEST(KeyboardShortcutsKeys, ModifiersMapToThisDesktopsKeys)
{
    struct Case {
        Shortcut shortcut;
        QKeySequence keys;
    } cases[] = {
        {{18, Shortcut::kShift | Shortcut::kCommand}, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_1)},
        {{31, Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand}, QKeySequence(Qt::META | Qt::ALT | Qt::CTRL | Qt::Key_O)},
        {{122, 0}, QKeySequence(Qt::Key_F1)},
        {{126, Shortcut::kOption}, QKeySequence(Qt::ALT | Qt::Key_Up)},
        {{49, Shortcut::kCommand}, QKeySequence(Qt::CTRL | Qt::Key_Space)},
    };
    // Each pair is checked in both directions, so the conversion loses nothing for these keys:
    // code 31 with control, option and command becomes Meta+Alt+Ctrl+O and comes back the same.
    for (const Case& c : cases) {
        EXPECT_EQ(KeyboardShortcuts::keySequence(c.shortcut), c.keys) << c.shortcut.keyCode;
        EXPECT_EQ(KeyboardShortcuts::fromKeySequence(c.keys), c.shortcut) << c.shortcut.keyCode;
    }
    // A key without a code yields no shortcut at all, even with a valid modifier.
    EXPECT_EQ(KeyboardShortcuts::fromKeySequence(QKeySequence(Qt::CTRL | Qt::Key_Launch0)), std::nullopt);
    EXPECT_TRUE(KeyboardShortcuts::keySequence({10, 0}).isEmpty()) << "a code without a key";
}
