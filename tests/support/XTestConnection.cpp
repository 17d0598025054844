#include "support/XTestConnection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

XTestConnection::XTestConnection()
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
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    symbols_ = xcb_key_symbols_alloc(conn_);
}

XTestConnection::~XTestConnection()
{
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    if (conn_)
        xcb_disconnect(conn_);
}

void XTestConnection::fake(quint8 type, quint8 detail, int x, int y)
{
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    sync();
}

void XTestConnection::sync()
{
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

quint8 XTestConnection::keycode(quint32 keysym)
{
    xcb_keycode_t* codes = symbols_ ? xcb_key_symbols_get_keycode(symbols_, keysym) : nullptr;
    const quint8 code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}
