#pragma once

#include "platform/keys/KeyCodes.h"

#include <QKeyEvent>
#include <QString>

// A key-down of the library popover: its virtual key code, modifiers and typed characters.
struct LibKeyEvent {
    int keyCode = platform::keys::kNoKey;
    platform::keys::Modifiers modifiers;
    QString characters;

    static LibKeyEvent from(const QKeyEvent& event)
    {
        return {platform::keys::fromKeyEvent(event), platform::keys::fromQt(event.modifiers()), event.text()};
    }
};
