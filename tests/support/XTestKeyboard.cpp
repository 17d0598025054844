#include "support/XTestKeyboard.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

XTestKeyboard::XTestKeyboard()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screen = 0;
    conn_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return;
    }
    symbols_ = xcb_key_symbols_alloc(conn_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

XTestKeyboard::~XTestKeyboard()
{
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    if (conn_)
        xcb_disconnect(conn_);
}

quint8 XTestKeyboard::keycode(quint32 keysym)
{
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const quint8 code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

// A round trip after each key: once it returns, the server has handed the key to whoever it
// belongs to, so that nothing another connection asks for afterwards (a grab, say) can take it.
void XTestKeyboard::sync()
{
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void XTestKeyboard::press(quint32 keysym)
{
    xcb_test_fake_input(conn_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestKeyboard::release(quint32 keysym)
{
    xcb_test_fake_input(conn_, XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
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
        conn_, xcb_grab_key_checked(conn_, 1, root_, mask, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}
