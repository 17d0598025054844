#pragma once

#include <QtGlobal>

#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols;

// Presses and releases keys on the X server as a user would, through XTest.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    bool ok() const { return conn_ != nullptr; }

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

private:
    quint8 keycode(quint32 keysym);
    void sync();
    xcb_connection_t* conn_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    quint32 root_ = 0;
};
