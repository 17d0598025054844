/*
 * Sends key events to a live X server and counts the callbacks that the shared KeyboardShortcuts
 * object makes in return. Events arrive later than they are sent, so a test waits for a count to
 * rise, and shows that nothing fired by sending a second shortcut and waiting for that one. A name
 * is declared before its key-up handler is attached.
 */
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "support/TempHome.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace platform;

namespace {

struct XcbHotkeys : ::testing::Test {
    TempHome home;
    XTestKeyboard keyboard;
    XcbHotkeys() { KeyboardShortcuts::resetShared(); }
    // A destructor body runs before the members go, so the shortcuts are dropped while the
    // keyboard and the home still exist.
    ~XcbHotkeys() override { KeyboardShortcuts::resetShared(); }
};

// Code 28 is the key the tests press as '8', 26 is '7' and 25 is '9'; kCommand is pressed as Ctrl.
const Shortcut kShiftCmd8{28, Shortcut::kShift | Shortcut::kCommand};

} // namespace

TEST_F(XcbHotkeys, FiresOnceOnKeyUpWhateverTheLockKeys)
{
    ASSERT_TRUE(keyboard.ok());
    KeyboardShortcuts& ks = KeyboardShortcuts::shared();
    ASSERT_TRUE(ks.hasBackend());
    int fired = 0;
    int fences = 0;
    ks.declare({"test", kShiftCmd8});
    ks.onKeyUp("test", [&] { ++fired; });
    // A second shortcut marks a point in the event stream: once it has fired, every key event
    // sent before it has been seen.
    ks.declare({"fence", Shortcut{26, Shortcut::kShift | Shortcut::kCommand}});
    ks.onKeyUp("fence", [&] { ++fences; });
    auto fence = [&] {
        const int before = fences;
        keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '7');
        ASSERT_TRUE(QTest::qWaitFor([&] { return fences == before + 1; }, 3000)) << "fences";
    };
    ASSERT_TRUE(ks.conflict("test").isEmpty()) << ks.conflict("test").toStdString();

    keyboard.press(XTestKeyboard::kShift);
    keyboard.press(XTestKeyboard::kCtrl);
    keyboard.press('8');
    // The modifiers are let go while '8' stays down, because the fence presses and releases the
    // same two itself.
    keyboard.release(XTestKeyboard::kCtrl);
    keyboard.release(XTestKeyboard::kShift);
    fence();
    EXPECT_EQ(fired, 0) << "nothing happens while the key is down";
    // They are held again so that '8' comes up with the full combination down.
    keyboard.press(XTestKeyboard::kShift);
    keyboard.press(XTestKeyboard::kCtrl);
    keyboard.release('8');
    keyboard.release(XTestKeyboard::kCtrl);
    keyboard.release(XTestKeyboard::kShift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 3000)) << "fired";

    // With Caps Lock on the same combination still answers.
    keyboard.press(0xffe5);
    keyboard.release(0xffe5);
    // A lock key adds its own bit to the modifier state, and X matches a grab on the exact state.
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '8');
    // A second tap turns the lock off again for the steps that follow.
    keyboard.press(0xffe5);
    keyboard.release(0xffe5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 3000)) << "fired";

    // Without its modifiers the key is not taken.
    keyboard.chord({XTestKeyboard::kCtrl}, '8');
    fence();
    EXPECT_EQ(fired, 2);
}

TEST_F(XcbHotkeys, ACombinationTakenByAnotherProgramIsAConflict)
{
    ASSERT_TRUE(keyboard.ok());
    ASSERT_TRUE(keyboard.grab({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '9'));
    KeyboardShortcuts& ks = KeyboardShortcuts::shared();
    QString reported;
    QObject::connect(&ks, &KeyboardShortcuts::conflictFound, [&](const QString& name, const QString&) { reported = name; });
    ks.declare({"taken", Shortcut{25, Shortcut::kShift | Shortcut::kCommand}});
    ks.onKeyUp("taken", [] {});
    // Read without waiting, so the conflict must be reported by the time onKeyUp() returns.
    EXPECT_EQ(reported, "taken");
    EXPECT_FALSE(ks.conflict("taken").isEmpty());
}
