#pragma once

#include "canvas/OneShotTimer.h"

#include <QString>

#include <map>
#include <memory>
#include <set>

// The key codes the editor considers held now. A key-down enters its code; the code leaves again
// on its key-up (removed by the router) or, at the latest, 0.8 s after its last key-down.
class PressedKeys {
public:
    static PressedKeys& shared();
    static void resetShared();

    void press(int code);
    bool isPressed(int code) const { return pressed.count(code) > 0; }
    bool isAnyPressed(std::initializer_list<int> codes) const;
    // The held codes in decimal joined by ", "; "" when none is held.
    QString list() const;

    std::map<int, std::unique_ptr<OneShotTimer>> timers;
    std::set<int> pressed;

private:
    PressedKeys() = default;
};
