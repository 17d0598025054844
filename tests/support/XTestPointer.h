#pragma once

#include "support/XTestConnection.h"

// Moves the pointer and presses buttons on the X server as a user would, through XTest.
// Buttons 4 and 5 are the wheel turned up and down.
class XTestPointer : public XTestConnection {
public:
    void moveTo(int rootX, int rootY);
    void press(int button);
    void release(int button);
    void click(int button)
    {
        press(button);
        release(button);
    }
};
