/*
 * Tells whether a compositing manager is running by asking the X server who owns the selection
 * named for the screen. Without an X connection to ask, the answer is yes.
 */
#include "platform/notify/Compositing.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace platform {

bool compositingActive()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true; // other platforms composite (or draw off screen)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    int screen = 0;
    const char* display = std::getenv("DISPLAY");
    if (display) {
        const std::string d(display);
        const auto dot = d.rfind('.');
        // The screen follows a dot after the colon: ":0.1" gives 1, while the dot in "a.b:0"
        // belongs to the host and leaves 0.
        if (dot != std::string::npos && dot > d.rfind(':'))
            screen = std::atoi(d.c_str() + dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 asks for an existing atom only; if the name was never registered, no manager can own
    // it.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    if (a == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool active = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return active;
}

} // namespace platform
