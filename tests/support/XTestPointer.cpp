/*
 * Turns pointer moves and button presses into XTest events, each sent by one call to the inherited
 * fake().
 */
#include "support/XTestPointer.h"

#include <xcb/xcb.h>

void XTestPointer::moveTo(int rootX, int rootY)
{
    fake(XCB_MOTION_NOTIFY, 0, rootX, rootY);
}

void XTestPointer::press(int button)
{
    fake(XCB_BUTTON_PRESS, static_cast<quint8>(button));
}

void XTestPointer::release(int button)
{
    fake(XCB_BUTTON_RELEASE, static_cast<quint8>(button));
}
