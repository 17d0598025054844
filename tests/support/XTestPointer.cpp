#include "support/XTestPointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

XTestPointer::XTestPointer()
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
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

XTestPointer::~XTestPointer()
{
    if (conn_)
        xcb_disconnect(conn_);
}

void XTestPointer::moveTo(int rootX, int rootY)
{
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(rootX),
                        static_cast<int16_t>(rootY), 0);
    xcb_flush(conn_);
}

void XTestPointer::press(int button)
{
    xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(conn_);
}

void XTestPointer::release(int button)
{
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(conn_);
}
