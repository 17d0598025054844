/*
 * Checks the tray menu, its icon and its library popover, together with the global shortcuts and
 * hints tied to them. The tests share process-wide singletons, so the fixture resets the menu and
 * the shortcuts around each one, and tests that install further commands or objects take them out
 * at their end. Time-dependent behaviour runs on a manual clock that moves when a test advances
 * it. Outcomes are read from the menu's actions, the icon's name and the telemetry events.
 */
#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/ScreenLib.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/workspace/LoginItem.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

using platform::KeyboardShortcuts;
using platform::Shortcut;

namespace {

struct StatusMenuTest : ::testing::Test {
    TempHome home;
    StatusMenuTest()
    {
        // No system-wide grabs from unit tests.
        KeyboardShortcuts::setBackendFactory([] { return nullptr; });
        // The factory is replaced before this reset, so the instance that shared() creates next
        // cannot pick up a backend from an earlier one. The shortcut names are declared on that
        // new instance.
        KeyboardShortcuts::resetShared();
        StatusMenu::resetShared();
        for (const auto& name : GlobalHotkeys::names())
            KeyboardShortcuts::shared().declare(name);
    }
    ~StatusMenuTest() override
    {
        // The singletons go while the test's factory is still in place, and the factory is cleared
        // last, so nothing set here reaches the next test.
        StatusMenu::resetShared();
        KeyboardShortcuts::resetShared();
        KeyboardShortcuts::setBackendFactory(nullptr);
    }
};

// Lists one level of a menu as it would be read on the screen. Separators become "-", hidden
// actions are left out, and a submenu appears by its title without its contents.
QStringList visibleTitles(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            out << (a->isSeparator() ? "-" : a->text());
    return out;
}

// Searches depth first and returns the first action with exactly this title, or null. Hidden
// actions are found too, so a null result means that the item is absent, not that it is invisible.
// Items of the "more" submenu can be looked up from the top menu.
QAction* item(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction* inner = item(a->menu(), title))
                return inner;
    }
    return nullptr;
}

// Noon local time on the given day, in milliseconds since the epoch. Subtracting twelve hours
// therefore gives the midnight at which that day begins.
double msAt(int year, int month, int day)
{
    return double(QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::systemTimeZone()).toMSecsSinceEpoch());
}

} // namespace

TEST_F(StatusMenuTest, FullMenuItemsInOrderWithTheirHidingRules)
{
    auto clock = ManualClock::install(msAt(2025, 12, 9));
    StatusMenu& status = StatusMenu::shared();
    status.buildMenu();
    EXPECT_EQ(visibleTitles(status.menu()),
              (QStringList{"Reopen Glimra", "-", "Capture Screen", "Capture Area", "Scrolling Capture",
                           "Recognize Text/QR", "more", "-", "Glimra on Twitter", "Report a Bug", "-",
                           "Launch at Startup", "Settings", "Quit"}));
    EXPECT_EQ(visibleTitles(item(status.menu(), "more")->menu()),
              (QStringList{"Repeat Area Capture", "Capture Active Window", "Capture Any Window",
                           "Delayed Screenshot (3s)", "Scrolling (Up)", "-", "Open File", "Load From Clipboard"}));
    EXPECT_FALSE(status.itemNewVersion->isVisible()) << "no installable update";

    // The hidden items show when their settings say so; "Report a Bug" goes on 10 December 2025.
    Settings::shared().setScrollingManualEnabled(true);
    Settings::shared().setToken("abcdefghijklmnop");
    // Noon on the 10th less 12 × 3600 × 1000 = 43,200,000 ms is the first moment of that day,
    // which tests the cut-off at its edge.
    clock->setNowMs(msAt(2025, 12, 10) - 12 * 3600 * 1000.0);
    status.buildMenu();
    EXPECT_TRUE(status.itemScrollingManual->isVisible());
    EXPECT_TRUE(status.itemGoToUploads->isVisible());
    EXPECT_EQ(item(status.menu(), "Report a Bug"), nullptr);

    // The caller owns the short menu, hence the unique_ptr. It still lists "Report a Bug" at this
    // date, unlike the full menu.
    std::unique_ptr<QMenu> shortMenu(status.buildShortMenu());
    EXPECT_EQ(visibleTitles(shortMenu.get()),
              (QStringList{"Capture Active Window", "Delayed Capture", "Open File", "-", "Manage Uploads",
                           "Glimra on Twitter", "Report a Bug", "-", "Launch at Startup", "Settings", "Quit"}));
}

TEST_F(StatusMenuTest, ItemsOfCommandsNotProvidedStayOffUntilTheyAre)
{
    StatusMenu& status = StatusMenu::shared();
    Settings::shared().setScrollingManualEnabled(true);
    status.buildMenu();
    QMenu* menu = status.menu();
    QMenu* more = item(menu, "more")->menu();
    std::unique_ptr<QMenu> shortMenu(status.buildShortMenu());
    // Each entry names the menu to search as well as the title, because "Settings" stands in both
    // the full and the short menu and both copies must follow the command.
    const std::pair<QMenu*, const char*> dependent[] = {{menu, "Scrolling Capture"},
                                                        {menu, "Manual Scrolling Capture"},
                                                        {more, "Scrolling (Up)"},
                                                        {menu, "Settings"},
                                                        {shortMenu.get(), "Settings"}};
    for (const auto& [in, title] : dependent)
        EXPECT_FALSE(item(in, title)->isEnabled()) << title;
    for (const char* title : {"Capture Screen", "Capture Area", "Recognize Text/QR", "Quit"})
        EXPECT_TRUE(item(menu, title)->isEnabled()) << title;

    // Once the commands are there, the items are on the next time their menu opens.
    AppLogic::setScrollingCapture([] { return true; }, [](int, std::function<void(QImage)>, std::function<void()>) {});
    AppLogic::setManualScrollingCapture([](std::function<void(QImage, QRectF)>, std::function<void()>) {});
    AppDelegate::setPreferencesFactory([] { return new QWidget(); });
    // The signal is sent by hand in place of opening the menus. The submenu needs its own, as its
    // items are refreshed separately from those of its parent.
    for (QMenu* m : {menu, more, shortMenu.get()})
        emit m->aboutToShow();
    for (const auto& [in, title] : dependent)
        EXPECT_TRUE(item(in, title)->isEnabled()) << title;
    // The commands are static and outlive the fixture, so they are emptied again for tests that
    // expect them to be absent.
    AppLogic::setScrollingCapture({}, {});
    AppLogic::setManualScrollingCapture({});
    AppDelegate::setPreferencesFactory(nullptr);
}

TEST_F(StatusMenuTest, TheScrollingShortcutWithoutItsCommandWritesTheErrorLine)
{
    // Grabs go to a recorder, which then reports the key's release as the X server would.
    struct Recorder : platform::HotkeyBackend {
        std::map<int, Shortcut> grabbed;
        bool grab(int id, const Shortcut& shortcut, QString*) override
        {
            grabbed[id] = shortcut;
            return true;
        }
        void ungrab(int id) override { grabbed.erase(id); }
    };
    // Points into the backend that the shortcuts own, and stays null until the factory runs. It is
    // valid for as long as that instance lives, which is until the fixture's destructor.
    Recorder* recorder = nullptr;
    KeyboardShortcuts::setBackendFactory([&recorder] {
        auto backend = std::make_unique<Recorder>();
        recorder = backend.get();
        return backend;
    });
    // Drops the instance the fixture made with no backend, so that the next use builds one around
    // the recorder. Without this the grab would never be recorded.
    KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    const Shortcut keys{1, Shortcut::kShift | Shortcut::kCommand};
    KeyboardShortcuts::shared().setShortcut("scrolling", keys);
    ASSERT_NE(recorder, nullptr);
    // Grab ids are handed out by the shortcuts and not known here, so the id is looked up by its
    // key combination. −1 marks that no such grab was made.
    int id = -1;
    for (const auto& [grabId, shortcut] : recorder->grabbed)
        if (shortcut == keys)
            id = grabId;
    ASSERT_NE(id, -1);
    // The handler runs on release, not on the grab or a press. With no scrolling command installed
    // it must log an "oops" event that names the function.
    recorder->released(id);
    const auto& all = Telemetry::shared().events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["type"], "oops");
    EXPECT_EQ(all.back()["function"], "grabScrolling(direction:method:then:)");
    AppLogic::resetShared();
}

TEST_F(StatusMenuTest, KeyEquivalentsFollowTheShortcuts)
{
    StatusMenu& status = StatusMenu::shared();
    status.buildMenu();
    QMenu* menu = status.menu();
    EXPECT_EQ(item(menu, "Capture Screen")->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(item(menu, "Capture Area")->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(item(menu, "Recognize Text/QR")->shortcut(), QKeySequence(Qt::META | Qt::ALT | Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(item(menu, "Settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The update item must not answer the full-screen capture's keys.
    EXPECT_TRUE(status.itemNewVersion->shortcut().isEmpty());
    for (const char* none : {"Repeat Area Capture", "Delayed Screenshot (3s)", "Scrolling (Up)", "Open File",
                             "Load From Clipboard", "Capture Active Window", "Reopen Glimra"})
        EXPECT_TRUE(item(menu, none)->shortcut().isEmpty()) << none;

    // The menu is not rebuilt after these changes, so the existing actions have to follow them.
    // Key code 20 shows as 3 and 13 as W, while the command modifier becomes Ctrl and option
    // becomes Alt.
    KeyboardShortcuts::shared().setShortcut("area", Shortcut{20, Shortcut::kShift | Shortcut::kCommand});
    KeyboardShortcuts::shared().setShortcut("window", Shortcut{13, Shortcut::kOption | Shortcut::kCommand});
    EXPECT_EQ(item(menu, "Capture Area")->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_3));
    EXPECT_EQ(item(menu, "Capture Active Window")->shortcut(), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_W));
}

TEST_F(StatusMenuTest, IconStatesTakeOverFromEachOther)
{
    auto clock = ManualClock::install();
    StatusMenu& status = StatusMenu::shared();
    status.createStatusItem();
    EXPECT_EQ(status.iconName(), "glimra-22");
    status.animateProgress();
    EXPECT_EQ(status.iconName(), "glimra-22-animated-1");
    status.animateProgress();
    EXPECT_EQ(status.iconName(), "glimra-22-animated-2") << "a second start continues the frames";
    // Four frames of 0.05 s lead from frame 2 through 3, 4 and 5 back to 1.
    clock->advance(0.05 * 4);
    EXPECT_EQ(status.iconName(), "glimra-22-animated-1") << "frames run 1 to 5 and round";
    status.flashDone();
    EXPECT_EQ(status.iconName(), "glimra-22-ok");
    // An animation still running would have replaced the name many times within this second. The
    // done icon is thus still there at 1.0 s and gone by 1.6 s.
    clock->advance(1.0);
    EXPECT_EQ(status.iconName(), "glimra-22-ok") << "the progress animation stopped";
    clock->advance(0.6);
    EXPECT_EQ(status.iconName(), "glimra-22");
}

TEST_F(StatusMenuTest, LaunchAtStartupTogglesTheLoginEntry)
{
    StatusMenu& status = StatusMenu::shared();
    status.buildMenu();
    status.launchAtStartup();
    EXPECT_TRUE(platform::LoginItem::isEnabled());
    EXPECT_TRUE(status.itemAutostart->isChecked());
    status.launchAtStartup();
    EXPECT_FALSE(platform::LoginItem::isEnabled());
    EXPECT_FALSE(status.itemAutostart->isChecked());
    // Other events may be in the log as well, so the two toggles are picked out by type and
    // compared in order: on first, then off.
    std::vector<Telemetry::Event> events;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "setting-autostart")
            events.push_back(e);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["method"], "appmenu");
    EXPECT_EQ(events[0]["setting"], true);
    EXPECT_EQ(events[1]["setting"], false);
}

TEST_F(StatusMenuTest, FirstHideHintShowsOnceAtTheTrayIconForTenSeconds)
{
    auto clock = ManualClock::install();
    StatusMenu::shared().createStatusItem();
    AppLogic::resetShared();
    AppLogic& logic = AppLogic::shared();
    logic.showFirstHideHint();
    EXPECT_TRUE(Settings::shared().getBool("everHidMainWindow", false));
    // The hint is looked up after this short step, since it comes up by way of the clock. The
    // later steps reach 9.9 s, where it still shows, and 10.1 s, where it is gone.
    clock->advance(0.1);
    QWidget* hint = Notifier::shared().popoverHelper;
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    // It shows its picture, not an empty frame.
    const QList<QLabel*> pictures = hint->findChildren<QLabel*>();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_FALSE(pictures.first()->pixmap().isNull());
    clock->advance(9.8);
    EXPECT_TRUE(hint->isVisible());
    clock->advance(0.2);
    EXPECT_FALSE(hint->isVisible());

    // From then on nothing.
    const auto pending = clock->pending();
    // An unchanged number of pending timers shows that the second call scheduled nothing, which is
    // stronger than seeing no hint at this moment.
    logic.showFirstHideHint();
    EXPECT_EQ(clock->pending(), pending);
    AppLogic::resetShared();
    Notifier::resetShared();
}

TEST_F(StatusMenuTest, LibraryShortcut)
{
    // The spy must be connected before the handler runs, or the notice would be missed.
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    GlobalHotkeys::libraryHandler("hotkey:");
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Screenshot Library is disabled");
    EXPECT_EQ(notices.at(0).at(1).toString(), "Enable it in the app settings");
    EXPECT_TRUE(notices.at(0).at(2).toBool());

    // With the library on it opens the popover, and a second press closes it.
    Settings::shared().setLibEnabled(true);
    StatusMenu& status = StatusMenu::shared();
    status.attachLibraryPopover();
    EXPECT_TRUE(status.popoverAttached());
    GlobalHotkeys::libraryHandler("hotkey:x");
    EXPECT_TRUE(status.popoverShown());
    GlobalHotkeys::libraryHandler("hotkey:x");
    EXPECT_FALSE(status.popoverShown());
    // The handler ran twice with the library on, but the second press closed the popover, so a
    // single show event is expected. It carries the handler's argument unchanged as its method.
    std::vector<Telemetry::Event> shows;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "lib:show")
            shows.push_back(e);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0]["method"], "hotkey:x");
    EXPECT_EQ(shows[0]["count"], 0) << "no library yet";

    // With a library the event counts its records.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::shared_ptr<ScreenLib> lib = ScreenLib::open(folder.path());
    {
        // The lock guards the record list and is released at the closing brace, before the popover
        // is opened and the records are counted.
        std::lock_guard lock(lib->recLock);
        lib->records = {std::make_shared<GrabData>(), std::make_shared<GrabData>()};
    }
    // The popover is closed at this point, so the toggle opens it and logs the event with the two
    // records.
    status.togglePopover();
    status.closePopover();
    ScreenLib::resetShared();
    EXPECT_EQ(Telemetry::shared().events().back()["type"], "lib:show");
    EXPECT_EQ(Telemetry::shared().events().back()["count"], 2);

    // Switched off while attached: the next show goes back to the menu.
    Settings::shared().setLibEnabled(false);
    // Changing the setting alone does not detach the popover. The switch back to the menu happens
    // in this call.
    status.showPopover();
    EXPECT_FALSE(status.popoverAttached());
    EXPECT_NE(status.menu(), nullptr);
}
