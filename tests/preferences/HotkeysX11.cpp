// Recording a shortcut in the Hotkeys pane takes effect at once on the X server.
#include "app/GlobalHotkeys.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/hotkeys/ShortcutRecorder.h"
#include "preferences/PrefHotkeyViewController.h"
#include "support/TempHome.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QTest>

using platform::KeyboardShortcuts;

namespace {

struct HotkeysPane : ::testing::Test {
    TempHome home;
    XTestKeyboard keyboard;
    std::vector<QString> fired;
    // The reset comes first so that declarations start from an empty shared object. All the known
    // names are declared, but just two get a handler, so a shortcut outside those two leaves no
    // trace in the list.
    HotkeysPane()
    {
        KeyboardShortcuts::resetShared();
        for (const auto& name : GlobalHotkeys::names())
            KeyboardShortcuts::shared().declare(name);
        // The name is captured by value, as the loop variable is gone when the key is pressed; the
        // literal it points to stays valid.
        for (const char* name : {"fullscreen", "repeatArea"})
            KeyboardShortcuts::shared().onKeyUp(name, [this, name] { fired.push_back(name); });
    }
    // The handlers write to a member through the fixture pointer, so they are dropped before that
    // member is destroyed.
    ~HotkeysPane() override { KeyboardShortcuts::resetShared(); }
    // Gives null when no recorder has the name, which a caller has to check before use.
    static platform::ShortcutRecorder* recorder(PrefHotkeyViewController& pane, const QString& name)
    {
        for (auto* r : pane.recorders())
            if (r->name() == name)
                return r;
        return nullptr;
    }
};

} // namespace

TEST_F(HotkeysPane, AReRecordedShortcutFiresAndATakenOneIsShownAsTaken)
{
    ASSERT_TRUE(keyboard.ok());
    PrefHotkeyViewController pane;
    platform::ShortcutRecorder* fullscreen = recorder(pane, "fullscreen");
    ASSERT_TRUE(fullscreen);
    // No save or close follows: recording alone has to move the grab to the new combination.
    fullscreen->record(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
    EXPECT_FALSE(fullscreen->shownAsTaken());
    keyboard.chord({XTestKeyboard::kCtrl, XTestKeyboard::kAlt}, 'k');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fired.empty(); }, 5000));
    EXPECT_EQ(fired, std::vector<QString>{"fullscreen"});
    // The old combination no longer fires.
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
    // Nothing signals that a key was ignored, so the test gives a late callback 200 ms of event
    // handling to show up.
    QTest::qWait(200);
    EXPECT_EQ(fired.size(), 1u);

    // Another program holds Ctrl+Shift+9: recording it is shown as taken, not silently kept.
    ASSERT_TRUE(keyboard.grab({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '9'));
    platform::ShortcutRecorder* repeat = recorder(pane, "repeatArea");
    // The grab above is already held, so the refusal must be known when record() returns; the
    // checks below don't wait.
    repeat->record(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_9));
    EXPECT_TRUE(repeat->shownAsTaken());
    EXPECT_EQ(repeat->shownText(), "Taken");
    repeat->clear();
    EXPECT_FALSE(repeat->shownAsTaken());
}
