// The preferences window comes back from the desktop's task bar by every road that opens it.
#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "foundation/Notifier.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "preferences/PrefWindowController.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

// Matches by the visible text among the menu's top-level actions. Gives null both when there is no
// menu and when nothing matches, so the result has to be checked before it is triggered.
QAction* settingsItem()
{
    QMenu* menu = StatusMenu::shared().menu();
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Settings")
            return a;
    return nullptr;
}

} // namespace

TEST(PreferencesWindowOnX11, AMinimisedWindowIsRestoredAndRaisedByEveryRoad)
{
    TempHome home;
    Secrets::shared().setBool(QStringLiteral("allowDeeplinks"), true); // links may run commands
    AppDelegate delegate;
    AppDelegate::setPreferencesFactory([] { return new PrefWindowController(); });
    delegate.showPreferences();
    QWidget* window = delegate.wcPreferences.data();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The menu has to exist before the tray road runs, because settingsItem() searches it at that
    // moment.
    StatusMenu::shared().buildMenu();

    struct Road {
        const char* name;
        std::function<void()> open;
    } roads[] = {
        {"the tray's Settings item", [] {
             // A failed ASSERT leaves just this lambda, not the test: the loop goes on, and the
             // window that stays minimised fails the expectations below too.
             QAction* item = settingsItem();
             ASSERT_TRUE(item);
             item->trigger();
         }},
        {"the settings link", [&delegate] { delegate.handleGetURLEvent(QStringLiteral("glimra://settings")); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        window->showMinimized();
        // The window manager applies the state later, so the road opens after the change has been
        // seen; otherwise the check below could pass on a window that was never minimised.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000));
        road.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized() && window->isVisible(); }, 5000));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The window goes while the delegate and the shared objects still exist; the resets then keep
    // this test's state out of the next one.
    delete delegate.wcPreferences.data();
    StatusMenu::resetShared();
    AppLogic::resetShared();
    Notifier::resetShared();
}
