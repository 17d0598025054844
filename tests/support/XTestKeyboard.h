#pragma once

#include "support/XTestConnection.h"

#include <vector>

// Presses and releases keys on the X server as a user would, through XTest.
class XTestKeyboard : public XTestConnection {
public:
    // Holds the modifier keysyms, presses and releases the key, then lets go of the modifiers.
    void chord(const std::vector<quint32>& modifierKeysyms, quint32 keysym);
    void press(quint32 keysym);
    void release(quint32 keysym);
    // Grabs a combination on this connection, so that another client finds it taken.
    bool grab(const std::vector<quint32>& modifierKeysyms, quint32 keysym);

    static constexpr quint32 kShift = 0xffe1;
    static constexpr quint32 kCtrl = 0xffe3;
    static constexpr quint32 kAlt = 0xffe9;
    static constexpr quint32 kSuper = 0xffeb;
};
