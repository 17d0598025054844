#include "support/XTestKeyboard.h"

#include <xcb/xcb.h>

#include <cstdlib>

void XTestKeyboard::press(quint32 keysym)
{
    fake(XCB_KEY_PRESS, keycode(keysym));
}

void XTestKeyboard::release(quint32 keysym)
{
    fake(XCB_KEY_RELEASE, keycode(keysym));
}

void XTestKeyboard::chord(const std::vector<quint32>& modifiers, quint32 keysym)
{
    for (quint32 m : modifiers)
        press(m);
    press(keysym);
    release(keysym);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        release(*it);
}

bool XTestKeyboard::grab(const std::vector<quint32>& modifiers, quint32 keysym)
{
    quint16 mask = 0;
    for (quint32 m : modifiers) {
        if (m == kShift)
            mask |= XCB_MOD_MASK_SHIFT;
        else if (m == kCtrl)
            mask |= XCB_MOD_MASK_CONTROL;
        else if (m == kAlt)
            mask |= XCB_MOD_MASK_1;
        else if (m == kSuper)
            mask |= XCB_MOD_MASK_4;
    }
    xcb_generic_error_t* error = xcb_request_check(
        connection(), xcb_grab_key_checked(connection(), 1, root(), mask, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}
