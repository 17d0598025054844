#pragma once

#include "platform/keys/KeyCodes.h"

#include <QString>

#include <optional>

class QKeyEvent;

// One key event of the editor: the virtual key code, the modifiers held and the characters the
// key produced. The editor window builds it and hands it, with the Qt event, to the input router.
struct KeyEvt {
    int code = 0;
    platform::keys::Modifiers modifiers;
    std::optional<QString> chr; // none when the event carries no characters

    static KeyEvt fromKeyEvent(const QKeyEvent& event);

    // A change of the modifier flags as a key event of its own: a Shift key (left or right) gives
    // key code 56, a Command key (left or right) 54; down is true when the flag is now set.
    // Other modifier keys give nothing.
    struct ModifierChange;
    static std::optional<ModifierChange> fromModifierChange(int changedKeyCode, const platform::keys::Modifiers& now);
};

struct KeyEvt::ModifierChange {
    bool down = false;
    KeyEvt key;
};
