/*
 * Checks the application menu at the level of its actions: which ones are enabled for a given
 * state, how the two snapping items exclude each other, and what triggering an item leaves behind.
 * Items are looked up by their action string or taken from the menu's fields, then validated or
 * triggered directly. The effects are read back from the shared Settings and Telemetry objects and
 * from a replaced URL opener.
 */
#include "app/MainMenu.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/workspace/Workspace.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

struct MainMenuTest : ::testing::Test {
    TempHome home;
    // A test's opener may hold references to that test's locals, so it is dropped here before a
    // later test could call it.
    ~MainMenuTest() override { platform::Workspace::setOpener(nullptr); }
};

// Copies the matching events in recorded order, so a caller can check both how many there were and
// what they carried.
std::vector<Telemetry::Event> eventsOfType(const std::string& type)
{
    std::vector<Telemetry::Event> out;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == type)
            out.push_back(e);
    return out;
}

} // namespace

TEST_F(MainMenuTest, EnablingRule)
{
    MainMenu menu;
    MainMenu::State hidden;
    hidden.clipboardHasImage = true;
    // The two states differ in the editor flag alone, so a row whose columns differ depends on the
    // editor being visible.
    MainMenu::State shown = hidden;
    shown.editorVisible = true;
    struct Case {
        const char* action;
        bool withEditorHidden;
        bool withEditorShown;
    } cases[] = {
        {"menuSave:", false, true},       {"menuSaveAs:", false, true},     {"menuUpload:", false, true},
        {"menuPin:", false, true},        {"menuText:", false, true},       {"menuCounter:", false, true},
        {"menuZoomIn:", false, true},     {"menuZoomToFit:", false, true},  {"changeAltZoom", false, true},
        {"menuSnap:", true, true},        {"menuSnapSimilar:", true, true}, {"menuOpenFromClipboard:", true, true},
        {"menuCopy:", true, true},        {"showPreferences:", true, true}, {"menuUncrop:", false, false},
    };
    // menuUncrop: is off in both columns because neither state is cropped; the cropped state
    // further down turns it on.
    for (const Case& c : cases) {
        QAction* item = menu.action(c.action);
        ASSERT_NE(item, nullptr) << c.action;
        EXPECT_EQ(MainMenu::validateUserInterfaceItem(item, hidden), c.withEditorHidden) << c.action;
        EXPECT_EQ(MainMenu::validateUserInterfaceItem(item, shown), c.withEditorShown) << c.action;
    }
    MainMenu::State cropped = shown;
    cropped.cropped = true;
    EXPECT_TRUE(MainMenu::validateUserInterfaceItem(menu.action("menuUncrop:"), cropped));
    hidden.clipboardHasImage = false;
    EXPECT_FALSE(MainMenu::validateUserInterfaceItem(menu.action("menuOpenFromClipboard:"), hidden));
    QAction toolbarItem("Anything");
    EXPECT_TRUE(MainMenu::validateUserInterfaceItem(&toolbarItem, hidden)) << "not a menu item";
}

TEST_F(MainMenuTest, SnappingItemsAreExclusive)
{
    MainMenu menu;
    EXPECT_TRUE(menu.miSnapSimilar->isChecked()) << "snapping to similar objects by default";
    menu.miSnap->trigger();
    // The fallback of -1 is none of the expected values 0, 1 and 2, so a setting that was never
    // written fails the check.
    EXPECT_EQ(Settings::shared().getInt("snappingMode", -1), 1);
    EXPECT_TRUE(menu.miSnap->isChecked());
    EXPECT_FALSE(menu.miSnapSimilar->isChecked());
    // Triggering the checked item again turns snapping off: the setting goes from 1 to 0.
    menu.miSnap->trigger();
    EXPECT_EQ(Settings::shared().getInt("snappingMode", -1), 0);
    EXPECT_FALSE(menu.miSnap->isChecked());
    // Back to 1 first, so that the next trigger has to move the check mark across and the setting
    // from 1 to 2.
    menu.miSnap->trigger();
    menu.miSnapSimilar->trigger();
    EXPECT_EQ(Settings::shared().getInt("snappingMode", -1), 2);
    EXPECT_FALSE(menu.miSnap->isChecked());
    EXPECT_TRUE(menu.miSnapSimilar->isChecked());
}

TEST_F(MainMenuTest, HelpPagesAndAltZoomCarryTheMenuMethod)
{
    std::vector<QUrl> opened;
    platform::Workspace::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    MainMenu menu;
    menu.action("menuHelpFAQ:")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), "/kb/faq");
    const auto help = eventsOfType("help:FAQ");
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0]["method"], "menu");

    menu.action("changeAltZoom")->trigger();
    // The fallback is false, so true proves that the trigger stored a value.
    EXPECT_TRUE(Settings::shared().getBool("altZoomDirection", false));
    const auto zoom = eventsOfType("setting-altZoomDirection");
    ASSERT_EQ(zoom.size(), 1u);
    EXPECT_EQ(zoom[0]["method"], "menu");
}
