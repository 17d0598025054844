/*
 * Turns X server replies into displays, windows, pictures and input state, and sends pointer,
 * focus and wheel requests the other way. connect() sets up the reader, the atoms and the
 * extension flags once, and the methods then work from that shared Impl. X speaks in root-window
 * pixels and callers in global points, so positions pass through the display list, whose first
 * entry sets the origin. A capture runs from captureRect through pixelsOf and grabOf to the
 * reader, reusing the monitors the last capture remembered. Requests without a reply are followed
 * by syncWith, so their effect is in place on return.
 */
#include "platform/screen/X11Screen.h"

#include "platform/screen/X11ShmPool.h"
#include "platform/screen/XcbScreenReader.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {

namespace {

template <typename T>
using Reply = XcbReply<T>;

// Indexes both atomNames and Impl::atoms, so the order here must match the order of the strings
// below.
enum AtomId {
    NetClientListStacking,
    NetClientList,
    NetWmName,
    Utf8String,
    NetWmPid,
    NetWmWindowType,
    TypeDesktop,
    TypeDock,
    TypeMenu,
    TypeDropdown,
    TypePopup,
    TypeTooltip,
    TypeNotification,
    TypeUtility,
    TypeToolbar,
    TypeSplash,
    NetWmState,
    StateHidden,
    StateAbove,
    NetWmDesktop,
    NetCurrentDesktop,
    NetFrameExtents,
    NetWmWindowOpacity,
    XRootPmapId,
    ESetRootPmapId,
    NetActiveWindow,
    WmClass,
    AtomCount
};

// A name missing at the end would leave a null pointer, which connect() passes to strlen.
const char* const atomNames[AtomCount] = {
    "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP", "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_OPACITY", "_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_NET_ACTIVE_WINDOW", "WM_CLASS",
};

// A property's raw bytes (at most maxBytes), empty when missing.
QByteArray propertyBytes(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t maxBytes)
{
    // The protocol counts the length in 32-bit units, so the limit is rounded up: 4096 bytes ask
    // for 1024 units, 10 bytes would ask for 3.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, (maxBytes + 3) / 4), nullptr));
    if (!r || r->format == 0)
        return {};
    const int len = xcb_get_property_value_length(r.p);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.p)), std::max(0, len));
}

// Reads a property made of 32-bit values, at most maxCount of them. A failed request, a missing
// property and one of another type or format all give an empty list, which callers take as "not
// set".
std::vector<uint32_t> propertyCards(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                    uint32_t maxCount)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, maxCount), nullptr));
    std::vector<uint32_t> out;
    if (!r || r->format != 32)
        return out;
    const int n = xcb_get_property_value_length(r.p) / 4;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
    out.assign(v, v + n);
    return out;
}

// Waits until the server has handled every request sent so far.
void syncWith(xcb_connection_t* c)
{
    // The server handles a connection's requests in order, so the reply to this cheap query shows
    // that those before it are done. Waiting for the reply also flushes the output buffer.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Errors of requests nobody checked (a window that vanished between the list and its query) and
// events this connection never asked to handle wait in its queue: drop them, so they do not pile up.
void discardQueued(xcb_connection_t* c)
{
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
}

// The name of a process: its command name, completed from its command line when the kernel
// cut the command name short.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    QString name = QString::fromUtf8(comm.read(64)).trimmed();
    // Linux keeps at most 15 characters of a command name, so a name that long may be cut:
    // "gnome-terminal-server" reads as "gnome-terminal-". The file name from the command line
    // replaces it only when it begins with the short name, because a process can change either
    // one.
    if (name.size() >= 15) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly)) {
            const QByteArray argv0 = cmd.read(4096).split('\0').value(0);
            const QString base = QFileInfo(QString::fromUtf8(argv0)).fileName();
            if (base.startsWith(name))
                name = base;
        }
    }
    return name;
}

} // namespace

// The state behind X11Screen, filled in by connect() before the object exists. The two mutexes
// guard the scales and the last monitors, which captures on different threads may share.
struct X11Screen::Impl {
    std::unique_ptr<XcbScreenReader> reader;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* scr = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t atoms[AtomCount] = {};
    bool xfixes = false;
    bool xtest = false;
    bool pointerHidden = false;
    // Stays 0 when the keyboard map has no Escape key; heldInput then reports it as not held.
    xcb_keycode_t escapeCode = 0;
    std::mutex scaleLock;
    std::map<QString, double> scales; // the toolkit's scale of each output, read on the main thread
    // Kept between calls of readPixelsOnly, exchanged for a bigger one when needed and given back
    // to the pool by the destructor.
    X11ShmSegment* benchSegment = nullptr;
    std::mutex monitorsLock;
    std::vector<Monitor> lastMonitors; // as the last capture found them

    // QScreen objects belong to the main thread, and their names are matched to X outputs only
    // when the toolkit itself runs on xcb. Calls from elsewhere return early and leave the scales
    // read before. Entries are overwritten but not removed, so an unplugged output keeps its last
    // scale.
    void refreshScales()
    {
        if (!qGuiApp || QThread::currentThread() != qGuiApp->thread()
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        std::lock_guard guard(scaleLock);
        for (QScreen* s : QGuiApplication::screens())
            scales[s->name()] = s->devicePixelRatio();
    }

    double scaleOf(const QString& name)
    {
        std::lock_guard guard(scaleLock);
        auto it = scales.find(name);
        if (it != scales.end())
            return it->second;
        // An unknown name takes the only known scale, if there is just one: with only "eDP-1" at
        // 2.0 recorded, "screen" also gets 2.0. With none or several recorded it gets 1.0.
        return scales.size() == 1 ? scales.begin()->second : 1.0;
    }

    std::vector<Display> displays() { return displaysOf(reader->monitors()); }

    // Needs at least one monitor, since the first one gives the origin. Ids, names and pixel areas
    // are filled in first, then scales and bounds relative to that origin.
    std::vector<Display> displaysOf(const std::vector<Monitor>& monitors)
    {
        refreshScales();
        std::vector<Display> out;
        for (const Monitor& m : monitors) {
            Display d;
            d.id = m.id;
            d.name = QString::fromStdString(m.name);
            d.pixelBounds = QRect(m.pixels.x, m.pixels.y, m.pixels.width, m.pixels.height);
            out.push_back(d);
        }
        const QPoint origin = out.front().pixelBounds.topLeft();
        for (auto& d : out) {
            d.scale = scaleOf(d.name);
            if (d.scale <= 0)
                d.scale = 1.0;
            // Only the size is divided by the scale; the offset from the main display stays in
            // pixels. A 3840-pixel-wide main display at scale 2 covers points 0 to 1920, while a
            // neighbour at pixel 3840 starts at point 3840. Points in the gap belong to no
            // display.
            d.bounds = QRectF(QPointF(d.pixelBounds.topLeft() - origin), QSizeF(d.pixelBounds.size()) / d.scale);
        }
        return out;
    }
};

namespace {

// An image over the pixels that keeps them (and their segment) until its last copy is gone.
QImage toImage(ScreenPixels&& px)
{
    if (px.isNull())
        return {};
    // Moved to the heap because QImage's cleanup function gets a single pointer and may run long
    // after this call. The rows are passed on as packed 32-bit pixels, width × 4 bytes each.
    auto* held = new ScreenPixels(std::move(px));
    return QImage(reinterpret_cast<uchar*>(held->data), held->width, held->height, held->width * 4,
                  QImage::Format_ARGB32_Premultiplied, [](void* p) { delete static_cast<ScreenPixels*>(p); }, held);
}

// The root pixels of a rectangle of global points, by the display under its centre.
QRect pixelsOf(const std::vector<Display>& list, const QRectF& points)
{
    // A centre that lies on no display is measured by the first one, so there is always a scale to
    // use.
    const Display* hit = &list.front();
    for (const auto& disp : list)
        if (disp.bounds.contains(points.center())) {
            hit = &disp;
            break;
        }
    // The whole rectangle uses one display's scale, even where it reaches onto another. For a
    // display at pixel 1920 and point 1920 with scale 2, the rectangle (1930, 10) of 100 × 50
    // points becomes pixel (1940, 20) and 200 × 100 pixels.
    const QPointF tl = QPointF(hit->pixelBounds.topLeft()) + (points.topLeft() - hit->bounds.topLeft()) * hit->scale;
    return QRect(QPoint(int(std::lround(tl.x())), int(std::lround(tl.y()))),
                 QSize(int(std::lround(points.width() * hit->scale)), int(std::lround(points.height() * hit->scale))));
}

// The pixels of a rectangle of the root window, transparent where none of the displays shows it;
// with `monitorsAfter`, also the monitors as they are once the pixels are read.
QImage grabOf(X11Screen::Impl& d, const QRect& want, const std::vector<Display>& displays,
              std::vector<Monitor>* monitorsAfter = nullptr)
{
    if (want.isEmpty())
        return {};
    std::vector<Monitor> monitors;
    // Only the id and the pixel area are passed on; the name is left empty.
    for (const auto& disp : displays)
        monitors.push_back({disp.id, {}, {disp.pixelBounds.x(), disp.pixelBounds.y(), disp.pixelBounds.width(),
                                          disp.pixelBounds.height()}});
    // The alpha of each band of a plain shared-memory read is set on a free thread of the work
    // queue when there is one.
    const XcbScreenReader::TryRun onWorkQueue = [](std::function<void()> job) {
        // tryStart does not queue: with no free thread it returns false at once, which tells the
        // reader that the job was not taken.
        return QThreadPool::globalInstance()->tryStart(std::move(job));
    };
    return toImage(
        d.reader->grab({want.x(), want.y(), want.width(), want.height()}, monitors, onWorkQueue, monitorsAfter));
}

void makeOpaque(QImage& img)
{
    // Goes row by row through scanLine; the count comes from the row stride, so it covers padding
    // too if there is any.
    for (int y = 0; y < img.height(); ++y)
        XcbScreenReader::makeOpaque(reinterpret_cast<uint32_t*>(img.scanLine(y)), size_t(img.bytesPerLine() / 4));
}

} // namespace

// Returns null when the reader cannot connect; screen() then falls back to the empty desktop. A
// missing extension or atom is not a failure: it is recorded, and the methods that need it check
// for it.
std::shared_ptr<X11Screen> X11Screen::connect(const char* displayName)
{
    auto reader = XcbScreenReader::connect(displayName);
    if (!reader)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    xcb_connection_t* c = reader->connection();
    impl->c = c;
    impl->scr = reader->screen();
    impl->root = reader->root();
    impl->reader = std::move(reader);

    xcb_intern_atom_cookie_t cookies[AtomCount];
    // All requests go out before the first reply is awaited, so the atoms cost about one round
    // trip instead of one each.
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::strlen(atomNames[i]), atomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        impl->atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // A client has to announce its XFixes version before using the extension, and hiding the
    // pointer came with version 4. The flag stays false if the extension is absent or the query
    // fails.
    if (const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id); ext && ext->present) {
        Reply<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        impl->xfixes = bool(v);
    }
    if (const auto* ext = xcb_get_extension_data(c, &xcb_test_id); ext && ext->present) {
        Reply<xcb_test_get_version_reply_t> v(
            xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
        impl->xtest = bool(v);
    }
    if (xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c)) {
        // The list is allocated for the caller and must be freed; when several keys produce
        // Escape, only the first is watched.
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_Escape)) {
            impl->escapeCode = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(syms);
    }
    return std::shared_ptr<X11Screen>(new X11Screen(std::move(impl)));
}

X11Screen::X11Screen(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

X11Screen::~X11Screen()
{
    // Both steps use the connection or the pool, so they run here, while the reader in d is still
    // alive.
    if (d->pointerHidden)
        setPointerHidden(false);
    if (d->benchSegment)
        d->reader->pool()->release(d->benchSegment);
}

bool X11Screen::usesSharedMemory() const
{
    return d->reader->usesSharedMemory();
}

bool X11Screen::serverSetsAlpha() const
{
    return d->reader->serverSetsAlpha();
}

void X11Screen::releaseSpareMemory()
{
    d->reader->pool()->dropSpares();
}

void X11Screen::setSpareMemoryHandler(std::function<void()> heard)
{
    d->reader->pool()->setOnSpareKept(std::move(heard));
}

size_t X11Screen::spareSegments() const
{
    return d->reader->pool()->spareCount();
}

// Reads a single pixel of the root window as a trial, since a live connection alone does not prove
// that the server lets its pictures be read. The broken-connection test comes first because no
// reply could arrive then.
bool X11Screen::hasCaptureAccess()
{
    if (xcb_connection_has_error(d->c))
        return false;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        d->c, xcb_get_image(d->c, XCB_IMAGE_FORMAT_Z_PIXMAP, d->root, 0, 0, 1, 1, ~0u), nullptr));
    return bool(r);
}

std::vector<Display> X11Screen::displays()
{
    return d->displays();
}

// Converts by the display that holds the pixel, or by the first when none does. For a display at
// pixel 1920 and point 1920 with scale 2, pixel (2120, 100) becomes point (2020, 50).
QPointF X11Screen::pixelToPoint(const QPointF& pixel)
{
    const auto list = d->displays();
    const Display* hit = &list.front();
    // QRectF::contains counts the far edges as inside, so the corner of a window filling the
    // display is still measured by that display if it is listed before its neighbour.
    for (const auto& disp : list)
        if (QRectF(disp.pixelBounds).contains(pixel)) {
            hit = &disp;
            break;
        }
    return hit->bounds.topLeft() + (pixel - QPointF(hit->pixelBounds.topLeft())) / hit->scale;
}

// The inverse of pixelToPoint, but it picks the display by its bounds in points: with the same
// display, (2020, 50) gives pixel (2120, 100). A point in a gap between displays is measured from
// the first one.
QPointF X11Screen::pointToPixel(const QPointF& point)
{
    const auto list = d->displays();
    const Display* hit = &list.front();
    for (const auto& disp : list)
        if (disp.bounds.contains(point)) {
            hit = &disp;
            break;
        }
    return QPointF(hit->pixelBounds.topLeft()) + (point - hit->bounds.topLeft()) * hit->scale;
}

QRect X11Screen::rectToPixels(const QRectF& points)
{
    return pixelsOf(d->displays(), points);
}

// Walks the window manager's stacking list and asks the server about each window in turn. Windows
// can close meanwhile, so each reply may be missing: without attributes the window is skipped,
// without geometry it is listed with no bounds.
std::vector<WindowInfo> X11Screen::windowList()
{
    xcb_connection_t* c = d->c;
    // Clears errors left by earlier calls, such as queries for windows that had already closed.
    discardQueued(c);
    const auto* a = d->atoms;
    std::vector<uint32_t> stacking = propertyCards(c, d->root, a[NetClientListStacking], XCB_ATOM_WINDOW, 16384);
    // This older list is in the order the windows were mapped, so with it the front-to-back order
    // is only approximate.
    if (stacking.empty())
        stacking = propertyCards(c, d->root, a[NetClientList], XCB_ATOM_WINDOW, 16384);
    if (stacking.empty()) {
        // No window manager: the root's children, bottom to top.
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, d->root), nullptr));
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.p);
            stacking.assign(kids, kids + xcb_query_tree_children_length(tree.p));
        }
    }
    const std::vector<uint32_t> current = propertyCards(c, d->root, a[NetCurrentDesktop], XCB_ATOM_CARDINAL, 1);

    std::vector<WindowInfo> out;
    // The list runs from bottom to top; reading it backwards puts the front window first.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const xcb_window_t w = *it;
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        // Input-only windows have nothing to show, and a window that is not viewable, or has an
        // unmapped ancestor, is not on screen.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        WindowInfo info;
        info.number = w;

        const auto states = propertyCards(c, w, a[NetWmState], XCB_ATOM_ATOM, 64);
        const bool hidden = std::find(states.begin(), states.end(), a[StateHidden]) != states.end();
        const bool above = std::find(states.begin(), states.end(), a[StateAbove]) != states.end();
        const auto desk = propertyCards(c, w, a[NetWmDesktop], XCB_ATOM_CARDINAL, 1);
        // 0xFFFFFFFF marks a window shown on all desktops. If the window or the root carries no
        // desktop number, the window is kept: with current desktop 1, a window on 0 is dropped and
        // one without a number stays.
        const bool otherDesktop = !desk.empty() && !current.empty() && desk[0] != 0xFFFFFFFFu && desk[0] != current[0];
        if (hidden || otherDesktop)
            continue;
        info.isOnscreen = 1;

        QByteArray name = propertyBytes(c, w, a[NetWmName], a[Utf8String], 4096);
        // Without a UTF-8 title the older WM_NAME is read, whose STRING type is Latin-1.
        if (name.isEmpty())
            info.name = QString::fromLatin1(propertyBytes(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 4096));
        else
            info.name = QString::fromUtf8(name);

        const auto pid = propertyCards(c, w, a[NetWmPid], XCB_ATOM_CARDINAL, 1);
        if (!pid.empty() && pid[0] > 0) {
            info.ownerPid = pid[0];
            info.ownerName = processName(pid[0]);
        }
        // Reached when there is no process id or its name could not be read, for instance because
        // the process has ended.
        if (info.ownerName.isEmpty()) {
            const QList<QByteArray> cls = propertyBytes(c, w, a[WmClass], XCB_ATOM_STRING, 1024).split('\0');
            // WM_CLASS holds the instance name and the class name, each ended by a zero byte;
            // entry 1 is the class. value() gives an empty string when it is missing.
            info.ownerName = QString::fromLocal8Bit(cls.value(1));
        }

        int layer = above ? WindowLayer::floating : WindowLayer::normal;
        // A window lists its types in order of preference, so the first one known here decides and
        // the loop stops. Unknown types are passed over, and with no known type the layer from the
        // "above" state stands.
        for (uint32_t t : propertyCards(c, w, a[NetWmWindowType], XCB_ATOM_ATOM, 16)) {
            if (t == a[TypeDesktop]) {
                layer = WindowLayer::desktop;
                info.isDesktop = true;
            } else if (t == a[TypeDock]) {
                layer = WindowLayer::dock;
            } else if (t == a[TypeMenu] || t == a[TypeDropdown] || t == a[TypePopup] || t == a[TypeTooltip]
                       || t == a[TypeNotification]) {
                layer = WindowLayer::menu;
            } else if (t == a[TypeUtility] || t == a[TypeToolbar] || t == a[TypeSplash]) {
                layer = WindowLayer::floating;
            } else {
                continue;
            }
            break;
        }
        // Override-redirect windows bypass the window manager, as pop-ups and menus do, and often
        // carry no type; they are lifted out of the normal layer.
        if (attrs->override_redirect && layer == WindowLayer::normal)
            layer = WindowLayer::menu;
        info.layer = layer;

        const auto opacity = propertyCards(c, w, a[NetWmWindowOpacity], XCB_ATOM_CARDINAL, 1);
        // Opacity is a fraction of the full 32-bit range: 0x80000000 gives about 0.5, and a window
        // without the property is opaque.
        info.alpha = opacity.empty() ? 1.0 : (opacity[0] == 0xFFFFFFFFu ? 1.0 : double(opacity[0]) / 4294967295.0);

        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        // Geometry is relative to the parent, which may be a window manager's frame, so the origin
        // is translated to the root window.
        Reply<xcb_translate_coordinates_reply_t> pos(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, d->root, 0, 0), nullptr));
        if (geo && pos) {
            QRect px(pos->dst_x, pos->dst_y, geo->width, geo->height);
            const auto ext = propertyCards(c, w, a[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
            // The extents come as left, right, top, bottom. With 1, 1, 30, 1, a client area of 800
            // × 600 at (100, 130) grows to 802 × 631 at (99, 100).
            if (ext.size() == 4)
                px.adjust(-int(ext[0]), -int(ext[2]), int(ext[1]), int(ext[3]));
            const QPointF tl = pixelToPoint(QPointF(px.topLeft()));
            // The corner is built from width and height because QRect::bottomRight() lies one
            // pixel short. Each corner is converted by the display it falls on.
            const QPointF br = pixelToPoint(QPointF(px.topLeft() + QPoint(px.width(), px.height())));
            info.bounds = QRectF(tl, br);
        }
        out.push_back(std::move(info));
    }
    return out;
}

QImage X11Screen::grabPixels(const QRect& want)
{
    return grabOf(*d, want, d->displays());
}

// Has the server copy the area into a shared segment and leaves it there: no image is built. It
// returns true only if shared memory is in use, a segment could be had and the server answered.
bool X11Screen::readPixelsOnly(const QRect& r)
{
    if (!d->reader->usesSharedMemory())
        return false;
    const auto& pool = d->reader->pool();
    const size_t bytes = size_t(r.width()) * r.height() * 4;
    // The segment is replaced only when too small. If none can be had the pointer is left null, so
    // the next call tries again.
    if (!d->benchSegment || d->benchSegment->size < bytes) {
        if (d->benchSegment)
            pool->release(d->benchSegment);
        d->benchSegment = pool->acquire(bytes);
        if (!d->benchSegment)
            return false;
    }
    Reply<xcb_shm_get_image_reply_t> rep(xcb_shm_get_image_reply(
        d->c,
        xcb_shm_get_image(d->c, d->root, r.x(), r.y(), r.width(), r.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          d->benchSegment->xid, 0),
        nullptr));
    return bool(rep);
}

QImage X11Screen::captureRect(const QRectF& globalRect)
{
    if (globalRect.isEmpty())
        return {};
    // The capture goes by the displays as the last one found them, and asks for them again behind
    // its pixels, in the same round trip: only when they changed in between is it taken once more.
    std::vector<Monitor> known;
    {
        std::lock_guard guard(d->monitorsLock);
        // The list is copied so that the lock is not held during the slow read from the server.
        known = d->lastMonitors;
    }
    if (known.empty())
        known = d->reader->monitors();
    auto list = d->displaysOf(known);
    std::vector<Monitor> now;
    QImage img = grabOf(*d, pixelsOf(list, globalRect), list, &now);
    // An empty list means that the monitors did not come back with the pixels; the picture is kept
    // and the remembered list stays as it was.
    if (now.empty())
        return img;
    {
        std::lock_guard guard(d->monitorsLock);
        d->lastMonitors = now;
    }
    // The first picture was laid out for displays that have since changed, so area and mask are
    // worked out again. The second grab does not ask for the monitors, so there are at most two.
    if (now != known) {
        list = d->displaysOf(now);
        img = grabOf(*d, pixelsOf(list, globalRect), list);
    }
    return img;
}

// Looks the window up in a fresh window list and captures the screen area of its frame, so windows
// in front of it appear in the picture. A window the list leaves out, such as a hidden one, gives
// a null image.
QImage X11Screen::captureWindow(quint32 number)
{
    for (const auto& w : windowList())
        if (w.number && *w.number == number && w.bounds)
            return captureRect(*w.bounds);
    return {};
}

std::optional<CursorImage> X11Screen::cursor()
{
    if (!d->xfixes)
        return std::nullopt;
    Reply<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(d->c, xcb_xfixes_get_cursor_image(d->c), nullptr));
    if (!r || r->width == 0 || r->height == 0)
        return std::nullopt;
    const int n = xcb_xfixes_get_cursor_image_cursor_image_length(r.p);
    // A reply with fewer pixels than its size promises would make the copy below read past its
    // end.
    if (n < int(r->width) * int(r->height))
        return std::nullopt;
    CursorImage out;
    out.image = QImage(r->width, r->height, QImage::Format_ARGB32_Premultiplied);
    const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r.p);
    // XFixes delivers premultiplied ARGB, the image's own format, so the rows are copied
    // unchanged.
    for (int y = 0; y < r->height; ++y)
        std::memcpy(out.image.scanLine(y), px + size_t(y) * r->width, size_t(r->width) * 4);
    out.hotspot = QPoint(r->xhot, r->yhot);
    // The reply's x and y are the hot spot's place on the root window, not the picture's corner;
    // drawCursor subtracts the hot spot later.
    out.position = pixelToPoint(QPointF(r->x, r->y));
    return out;
}

QPointF X11Screen::pointerPosition()
{
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(d->c, xcb_query_pointer(d->c, d->root), nullptr));
    // A failed query gives (0, 0), which callers cannot tell from a pointer in the corner.
    if (!r)
        return {};
    return pixelToPoint(QPointF(r->root_x, r->root_y));
}

void X11Screen::warpPointer(const QPointF& globalPoint)
{
    const QPointF px = pointToPixel(globalPoint);
    // The protocol carries coordinates as 16-bit numbers. With no source window given, the move
    // does not depend on where the pointer was.
    xcb_warp_pointer(d->c, XCB_NONE, d->root, 0, 0, 0, 0, int16_t(std::lround(px.x())), int16_t(std::lround(px.y())));
    syncWith(d->c);
}

// Asks in two ways: a message to the window manager, which may also raise the window, and a direct
// focus request, which works without a window manager too.
void X11Screen::activateWindow(quint32 number)
{
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = number;
    ev.type = d->atoms[NetActiveWindow];
    ev.data.data32[0] = 2; // a request from a pager: the window manager honours it
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Window managers select these events on the root window, so this mask is what brings the
    // message to them.
    xcb_send_event(d->c, 0, d->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_set_input_focus(d->c, XCB_INPUT_FOCUS_PARENT, number, XCB_CURRENT_TIME);
    syncWith(d->c);
}

bool X11Screen::hasCompositor()
{
    // A compositing manager shows its presence by owning this selection, named for screen 0. The
    // atom is looked up without being created: if it does not exist, nobody can own the selection.
    const QByteArray name = "_NET_WM_CM_S0";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(d->c, xcb_intern_atom(d->c, 1, name.size(), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(d->c, xcb_get_selection_owner(d->c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

QImage X11Screen::rootBackground()
{
    std::vector<uint32_t> pm = propertyCards(d->c, d->root, d->atoms[XRootPmapId], XCB_ATOM_PIXMAP, 1);
    // Wallpaper setters use either of two property names for the pixmap, so the second is tried
    // when the first is missing.
    if (pm.empty())
        pm = propertyCards(d->c, d->root, d->atoms[ESetRootPmapId], XCB_ATOM_PIXMAP, 1);
    if (pm.empty() || pm[0] == 0)
        return {};
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, pm[0]), nullptr));
    // The rows are copied below as 32-bit pixels, so a pixmap of another depth or a format that
    // needs converting is turned down. The geometry query also fails when the property names a
    // pixmap that no longer exists.
    if (!geo || geo->depth != d->scr->root_depth || !d->reader->pixelFormatIsDirect())
        return {};
    QImage img(geo->width, geo->height, QImage::Format_ARGB32_Premultiplied);
    // In bands, so that no single reply grows beyond what the server allows.
    const int band = std::max(1, (4 << 20) / std::max(1, geo->width * 4));
    // Each band holds about 4 MB: at 1920 pixels a row takes 7680 bytes, so a band has 546 rows
    // and a height of 1080 is read as 546 and 534.
    for (int y0 = 0; y0 < geo->height; y0 += band) {
        const int h = std::min(band, geo->height - y0);
        Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            d->c, xcb_get_image(d->c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm[0], 0, y0, geo->width, h, ~0u), nullptr));
        // One failed or short band drops the whole picture, so no caller gets a partly filled one.
        if (!r || xcb_get_image_data_length(r.p) < geo->width * h * 4)
            return {};
        const uint8_t* data = xcb_get_image_data(r.p);
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y0 + y), data + size_t(y) * geo->width * 4, size_t(geo->width) * 4);
    }
    // The server does not promise a meaningful top byte for pixels without alpha, and the image
    // format would read it as transparency.
    makeOpaque(img);
    return img;
}

bool X11Screen::canSynthesizeInput()
{
    return d->xtest && !xcb_connection_has_error(d->c);
}

bool X11Screen::postScrollWheel(int clicks)
{
    if (!d->xtest || clicks == 0)
        return false;
    // Buttons 4 and 5 are the wheel turned away from and towards the user, one click each.
    const uint8_t button = clicks < 0 ? 5 : 4;
    // Caps one call at 1000 clicks: -3 presses and releases button 5 three times, while 1500 posts
    // 1000 and still returns true.
    const int n = std::min(std::abs(clicks), 1000);
    for (int i = 0; i < n; ++i) {
        xcb_test_fake_input(d->c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(d->c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    syncWith(d->c);
    return true;
}

void X11Screen::setPointerHidden(bool hidden)
{
    // The server counts hides per client: keep to one, so that one show undoes it.
    if (!d->xfixes || hidden == d->pointerHidden)
        return;
    if (hidden)
        xcb_xfixes_hide_cursor(d->c, d->root);
    else
        xcb_xfixes_show_cursor(d->c, d->root);
    // Set only when a request was sent, so the destructor shows the pointer again exactly when
    // this client still hides it.
    d->pointerHidden = hidden;
    syncWith(d->c);
}

HeldInput X11Screen::heldInput()
{
    HeldInput out;
    Reply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(d->c, xcb_query_keymap(d->c), nullptr));
    Reply<xcb_query_pointer_reply_t> ptr(xcb_query_pointer_reply(d->c, xcb_query_pointer(d->c, d->root), nullptr));
    // Both answers are needed: if either is missing, valid stays false and nothing is filled in.
    if (!keys || !ptr)
        return out;
    out.valid = true;
    std::memcpy(out.keys.data(), keys->keys, out.keys.size());
    // X numbers the buttons left, middle, right from 1; they become bits 0, 1 and 2.
    if (ptr->mask & XCB_BUTTON_MASK_1)
        out.buttons |= 1;
    if (ptr->mask & XCB_BUTTON_MASK_2)
        out.buttons |= 2;
    if (ptr->mask & XCB_BUTTON_MASK_3)
        out.buttons |= 4;
    const int e = d->escapeCode;
    // The key map has one bit per key code, eight to a byte: code 9 is bit 1 of byte 1. A code of
    // 0 means that no Escape key was found and gives false.
    out.escape = e > 0 && (out.keys[size_t(e / 8)] >> (e % 8)) & 1;
    return out;
}

} // namespace platform
