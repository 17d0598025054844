/*
 * Builds the editor's key events from Qt's, and turns a Shift or Command change into a key event
 * with one code for both sides.
 */
#include "canvas/KeyEvt.h"

#include <QKeyEvent>

namespace keys = platform::keys;

KeyEvt KeyEvt::fromKeyEvent(const QKeyEvent& event)
{
    KeyEvt k;
    k.code = keys::fromKeyEvent(event);
    k.modifiers = keys::fromQt(event.modifiers());
    if (!event.text().isEmpty())
        k.chr = event.text();
    return k;
}

std::optional<KeyEvt::ModifierChange> KeyEvt::fromModifierChange(int changedKeyCode, const keys::Modifiers& now)
{
    ModifierChange change;
    change.key.modifiers = now;
    change.key.chr = QString();
    if (changedKeyCode == keys::Shift || changedKeyCode == keys::RightShift) {
        change.key.code = keys::Shift;
        // The flag decides, not the key: letting go of one Shift still reports down if now has
        // shift set by the other.
        change.down = now.shift;
        return change;
    }
    if (changedKeyCode == keys::RightCommand || changedKeyCode == keys::Command) {
        change.key.code = keys::RightCommand;
        change.down = now.command;
        return change;
    }
    return std::nullopt;
}
