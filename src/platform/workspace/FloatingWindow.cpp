/*
 * Sets and reads a window's desktop and stacking state on X11, over the connection that Qt already
 * holds. The setters find the X window and its root through shownTarget and send client messages
 * to that root; the readers fetch properties of the window itself. A setter only asks: the window
 * manager acts in its own time, so a read straight after may still give the old state.
 */
#include "platform/workspace/FloatingWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <cstring>

namespace platform::FloatingWindow {

namespace {

xcb_connection_t* connection()
{
    // The null returned on other platforms, such as Wayland, is what turns the functions below
    // into no-ops there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // Waits for the server's answer. The 0 (only_if_exists) has the server create an atom that it
    // does not know yet.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are allocated with malloc and belong to the caller; free accepts the null of a
    // failed request.
    std::free(r);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t w)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    const xcb_window_t root = tree ? tree->root : XCB_NONE;
    std::free(tree);
    return root;
}

// A client message to the root window: how a client asks the window manager to change its state.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1,
                uint32_t d2)
{
    xcb_client_message_event_t e;
    // Clears the fifth data word too, which is not set below.
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = 1; // from a normal application
    // These two masks deliver the event to the client that manages the root's children, the window
    // manager.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
}

// The shown window's X window and its root, for a message to the window manager.
struct Target {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_window_t root = XCB_NONE;
};

std::optional<Target> shownTarget(QWidget* window)
{
    xcb_connection_t* c = connection();
    // Tested before winId(), which would create a native window for a widget that has none.
    if (!c || !window || !window->isVisible())
        return std::nullopt;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(c, w);
    if (root == XCB_NONE)
        return std::nullopt;
    return Target{c, w, root};
}

} // namespace

void keepOnAllDesktops(QWidget* window)
{
    const auto t = shownTarget(window);
    if (!t)
        return;
    // In a _NET_WM_STATE message, 1 adds and 0 removes; one message can name two states, here
    // sticky and above.
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
    const xcb_atom_t state = atom(t->c, "_NET_WM_STATE");
    sendToRoot(t->c, t->root, t->window, state, kAdd, atom(t->c, "_NET_WM_STATE_STICKY"),
               atom(t->c, "_NET_WM_STATE_ABOVE"));
    sendToRoot(t->c, t->root, t->window, atom(t->c, "_NET_WM_DESKTOP"), kAllDesktops, 0, 0);
    // xcb buffers requests, so without a flush the messages could wait for some later one.
    xcb_flush(t->c);
}

void setAbove(QWidget* window, bool above)
{
    const auto t = shownTarget(window);
    if (!t)
        return;
    sendToRoot(t->c, t->root, t->window, atom(t->c, "_NET_WM_STATE"), above ? 1 : 0,
               atom(t->c, "_NET_WM_STATE_ABOVE"), 0);
    xcb_flush(t->c);
}

bool onAllDesktops(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isVisible())
        return false;
    const auto w = static_cast<xcb_window_t>(window->winId());
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    // The length is in bytes: a single 32-bit value gives 4, while a missing property gives 0 and
    // must not be read.
    const bool all = r && xcb_get_property_value_length(r) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(r)) == 0xFFFFFFFF;
    std::free(r);
    return all;
}

QStringList states(QWidget* window)
{
    QStringList out;
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isVisible())
        return out;
    const auto w = static_cast<xcb_window_t>(window->winId());
    // The limit of 64 counts 32-bit units, so at most 64 atoms are fetched.
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!r)
        return out;
    // Bytes to atoms: 12 bytes are 3 atoms.
    const int n = xcb_get_property_value_length(r) / static_cast<int>(sizeof(xcb_atom_t));
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < n; ++i) {
        xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        if (name) {
            // The name in the reply has no terminating zero, so its length is passed along.
            out << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            std::free(name);
        }
    }
    std::free(r);
    return out;
}

} // namespace platform::FloatingWindow
