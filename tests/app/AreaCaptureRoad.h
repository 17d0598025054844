#pragma once

// The road of an area capture on the X server as a user takes it: the area shortcut typed, and
// the area dragged with the capture tool.

#include "EditorFixture.h"

#include "../capture/X11Desk.h"

#include "app/StatusMenu.h"
#include "foundation/Settings.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "support/XTestKeyboard.h"

// A fresh controller, shortcuts and tray, and the after-capture choice already made.
inline void prepareAreaRoad(const QString& areaCaptureMode)
{
    resetEditorSingletons();
    platform::KeyboardShortcuts::resetShared();
    StatusMenu::resetShared();
    Settings::shared().setAreaCaptureMode(areaCaptureMode);
}

// Types the area shortcut with the pointer at from, waits for the capture tool, and drags to to.
inline ::testing::AssertionResult dragAreaWithShortcut(XTestKeyboard& keyboard, X11Input& x, QPoint from, QPoint to)
{
    x.move(from.x(), from.y());
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '2');
    if (!waitFor([&] { return x.keyboardTaken(); }))
        return ::testing::AssertionFailure() << "the capture tool did not start; it was "
                                             << (Capturer::interactiveRunning() ? "" : "never ") << "launched";
    // The drag starts only once the tool holds the pointer too.
    if (!waitFor([&] { return x.pointerTaken(); }))
        return ::testing::AssertionFailure() << "the capture tool did not take the pointer";
    x.press();
    x.move(to.x(), to.y());
    x.release();
    return ::testing::AssertionSuccess();
}
