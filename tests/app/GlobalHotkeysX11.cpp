/*
 * Sends key chords through XTest and checks which named shortcuts they set off. The fixture
 * installs a capture tool that ends at once, resets the shared objects, registers the program's
 * handlers and then adds a recorder for each name, in that order. A chord therefore reaches both
 * the program's handler and `fired`, and the tests wait on `fired` before they look at telemetry,
 * tool runs or notices.
 */
#include "app/AppLogic.h"
#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "support/TempHome.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using platform::KeyboardShortcuts;
using platform::Shortcut;

namespace {

// The user presses Escape at once: the capture tool leaves no picture.
struct CancelledTool : platform::CaptureTool {
    int runs = 0;
    // Both handlers are called before launch returns, so the caller learns of the end of the
    // output and of the exit inside its own call.
    void launch(const QStringList&, Handlers h) override
    {
        ++runs;
        h.endOfOutput();
        h.exited();
    }
};

struct GlobalHotkeysTest : ::testing::Test {
    TempHome home;
    XTestKeyboard keyboard;
    std::vector<QString> fired;
    std::shared_ptr<CancelledTool> tool = std::make_shared<CancelledTool>();
    GlobalHotkeysTest()
    {
        platform::setCaptureTool(tool);
        KeyboardShortcuts::resetShared();
        StatusMenu::resetShared();
        GlobalHotkeys::registerHandlers();
        for (const QString& name : GlobalHotkeys::registrationOrder())
            KeyboardShortcuts::shared().onKeyUp(name, [this, name] { fired.push_back(name); });
    }
    // The recorders hold `this`, so the shared shortcuts are reset while the fields they write to
    // still exist.
    ~GlobalHotkeysTest() override
    {
        StatusMenu::resetShared();
        KeyboardShortcuts::resetShared();
        AppLogic::resetShared();
        platform::setCaptureTool(nullptr);
    }
    // For ASCII characters the code equals the X keysym, '1' being 0x31 in both, so a cast is
    // enough.
    void shiftCtrl(char key) { keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, quint32(key)); }
    bool waitForCount(size_t n)
    {
        return QTest::qWaitFor([&] { return fired.size() >= n; }, 5000);
    }
};

} // namespace

TEST_F(GlobalHotkeysTest, DefaultsReachTheirHandlersOnKeyUpInOrder)
{
    ASSERT_TRUE(keyboard.ok());
    ASSERT_TRUE(KeyboardShortcuts::shared().conflict("fullscreen").isEmpty());
    shiftCtrl('1');
    shiftCtrl('2');
    keyboard.chord({XTestKeyboard::kSuper, XTestKeyboard::kAlt, XTestKeyboard::kCtrl}, 'o');
    ASSERT_TRUE(waitForCount(3)) << fired.size();
    EXPECT_EQ(fired, (std::vector<QString>{"fullscreen", "area", "ocr"}));

    // The full-screen capture has no editor window to open in here; the area capture and the
    // recognition start the capture tool, which the user cancels.
    std::vector<std::string> places;
    const bool settled = QTest::qWaitFor([&] {
        // Each poll reads all events afresh, so the list is emptied first; otherwise one event
        // would be added again on every poll.
        places.clear();
        for (auto& e : Telemetry::shared().events())
            if (e["type"] == "oops")
                places.push_back(e["function"]);
        return places.size() >= 2 && tool->runs >= 2;
    }, 5000);
    EXPECT_TRUE(settled);
    EXPECT_EQ(tool->runs, 2);
    EXPECT_EQ(places, (std::vector<std::string>{"loadImage(imgSource:soft:)", "instantOCR(method:)"}));
    EXPECT_TRUE(GlobalHotkeys::method("area").startsWith("hotkey:"));
    EXPECT_GT(GlobalHotkeys::method("area").size(), QString("hotkey:").size());
    EXPECT_EQ(GlobalHotkeys::method("window"), "hotkey:");
}

TEST_F(GlobalHotkeysTest, ARecordedShortcutReplacesTheOldOne)
{
    ASSERT_TRUE(keyboard.ok());
    KeyboardShortcuts::shared().setShortcut("area", Shortcut{20, Shortcut::kShift | Shortcut::kCommand});
    // The old chord goes first: were it still bound, `fired` would begin with area, area and the
    // comparison below would fail.
    shiftCtrl('2');
    shiftCtrl('3');
    shiftCtrl('1');
    ASSERT_TRUE(waitForCount(2));
    EXPECT_EQ(fired, (std::vector<QString>{"area", "fullscreen"})) << "Shift+Ctrl+2 no longer captures an area";
}

TEST_F(GlobalHotkeysTest, LibraryShortcutWithTheLibraryOff)
{
    ASSERT_TRUE(keyboard.ok());
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    KeyboardShortcuts::shared().setShortcut("library", Shortcut{37, Shortcut::kShift | Shortcut::kCommand});
    shiftCtrl('l');
    ASSERT_TRUE(waitForCount(1));
    // There is no wait here: the notice has to be out by the time the recorder for the same key
    // has run.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Screenshot Library is disabled");
}
