#pragma once

#include <QtGlobal>

struct xcb_connection_t;

// Moves the pointer and presses buttons on the X server as a user would, through XTest.
// Buttons 4 and 5 are the wheel turned up and down.
class XTestPointer {
public:
    XTestPointer();
    ~XTestPointer();
    bool ok() const { return conn_ != nullptr; }

    void moveTo(int rootX, int rootY);
    void press(int button);
    void release(int button);
    void click(int button)
    {
        press(button);
        release(button);
    }

private:
    xcb_connection_t* conn_ = nullptr;
    quint32 root_ = 0;
};
