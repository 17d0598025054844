/*
 * Grabs key combinations on the X root window over a connection of its own and reports each one
 * when its key is released. grab turns a shortcut into keycodes and modifier bits and records them
 * by id; a socket notifier calls readEvents, which matches presses against those records and
 * remembers the pressed key until its release. The bits for NumLock, Super and Alt come from the
 * server, and a mapping change makes regrabChanged renew what moved. Replies awaited during a grab
 * can pull events into the library's queue, so a drain is queued after each grab.
 */
#include "platform/hotkeys/XcbHotkeyBackend.h"

#include "platform/keys/KeyCodes.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {
constexpr quint32 kNumLockSym = 0xff7f;
constexpr quint32 kSuperLSym = 0xffeb;
constexpr quint32 kSuperRSym = 0xffec;
constexpr quint32 kAltLSym = 0xffe9;
constexpr quint32 kMetaLSym = 0xffe7;
} // namespace

// Owns the connection and key table, so each early return in create cleans up. The table refers to
// the connection and must be freed before it.
struct XcbHotkeyBackend::Connection {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    ~Connection()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (conn)
            xcb_disconnect(conn);
    }
};

std::unique_ptr<HotkeyBackend> XcbHotkeyBackend::create()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto c = std::make_unique<Connection>();
    int screenNumber = 0;
    c->conn = xcb_connect(nullptr, &screenNumber);
    if (!c->conn || xcb_connection_has_error(c->conn))
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c->conn));
    // Walks to the screen the display name chose; rem reaches 0 if there are fewer screens than
    // that.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    c->root = it.data->root;
    c->symbols = xcb_key_symbols_alloc(c->conn);
    if (!c->symbols)
        return nullptr;
    return std::unique_ptr<HotkeyBackend>(new XcbHotkeyBackend(std::move(c)));
}

XcbHotkeyBackend::XcbHotkeyBackend(std::unique_ptr<Connection> connection)
    : c_(std::move(connection))
{
    refreshModifiers();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_->conn), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

XcbHotkeyBackend::~XcbHotkeyBackend()
{
    // ungrabKeys leaves the map untouched, whereas ungrab would erase the entry the loop stands
    // on.
    for (auto& [id, grab] : grabs_)
        ungrabKeys(id);
    xcb_flush(c_->conn);
}

// Which modifier bits carry NumLock, Super and Alt on this server.
void XcbHotkeyBackend::refreshModifiers()
{
    // The usual bits serve when the server gives no mapping or the key is not on any modifier.
    numLock_ = XCB_MOD_MASK_2;
    superMask_ = XCB_MOD_MASK_4;
    altMask_ = XCB_MOD_MASK_1;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(c_->conn, xcb_get_modifier_mapping(c_->conn), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perMod = reply->keycodes_per_modifier;
    // The reply is eight rows of perMod keycodes, one row per modifier from Shift to Mod5, with 0
    // in unused places. With perMod 4, a match at index 17 lies in row 4, giving 1 << 4 = 16,
    // which is Mod2.
    auto maskOf = [&](quint32 sym) -> quint16 {
        xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(c_->symbols, sym);
        if (!wanted)
            return 0;
        quint16 mask = 0;
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < perMod; ++k) {
                const xcb_keycode_t code = codes[mod * perMod + k];
                for (xcb_keycode_t* w = wanted; code && *w != XCB_NO_SYMBOL; ++w)
                    if (*w == code)
                        mask |= quint16(1 << mod);
            }
        }
        std::free(wanted);
        return mask;
    };
    if (quint16 m = maskOf(kNumLockSym))
        numLock_ = m;
    if (quint16 m = maskOf(kSuperLSym) | maskOf(kSuperRSym))
        superMask_ = m;
    // When Alt or Meta also sits on the Super bit, that bit is taken out so the two stay apart:
    // 0x48 with Super 0x40 leaves 0x08. If nothing would remain, the shared bit is kept.
    if (quint16 m = maskOf(kAltLSym) | maskOf(kMetaLSym))
        altMask_ = m & ~superMask_ ? m & ~superMask_ : m;
    std::free(reply);
}

bool XcbHotkeyBackend::grab(int id, const Shortcut& shortcut, QString* reason)
{
    // An id holds one combination at most, so an earlier grab under it goes first.
    ungrab(id);
    const bool ok = grabKeys(id, shortcut, reason);
    drainLater();
    return ok;
}

bool XcbHotkeyBackend::grabKeys(int id, const Shortcut& shortcut, QString* reason)
{
    const quint32 sym = keys::toKeysym(shortcut.keyCode);
    xcb_keycode_t* keycodes = sym ? xcb_key_symbols_get_keycode(c_->symbols, sym) : nullptr;
    if (!keycodes || *keycodes == XCB_NO_SYMBOL) {
        std::free(keycodes);
        if (reason)
            *reason = QStringLiteral("The keyboard has no such key");
        return false;
    }
    Grab g;
    g.shortcut = shortcut;
    if (shortcut.modifiers & Shortcut::kShift)
        g.modifiers |= XCB_MOD_MASK_SHIFT;
    // Command is grabbed as the X Control modifier, while Control further down is grabbed as
    // Super. A press matches only with this same mapping.
    if (shortcut.modifiers & Shortcut::kCommand)
        g.modifiers |= XCB_MOD_MASK_CONTROL;
    if (shortcut.modifiers & Shortcut::kOption)
        g.modifiers |= altMask_;
    if (shortcut.modifiers & Shortcut::kControl)
        g.modifiers |= superMask_;
    for (xcb_keycode_t* k = keycodes; *k != XCB_NO_SYMBOL; ++k)
        g.keycodes.push_back(*k);
    std::free(keycodes);

    // X matches a grab's modifiers exactly, so CapsLock and NumLock would each defeat a single
    // grab. Every keycode is grabbed in four lock states; a key with two keycodes takes eight
    // requests.
    const quint16 variants[] = {0, XCB_MOD_MASK_LOCK, numLock_, quint16(XCB_MOD_MASK_LOCK | numLock_)};
    std::vector<xcb_void_cookie_t> cookies;
    for (quint8 keycode : g.keycodes)
        for (quint16 v : variants)
            cookies.push_back(xcb_grab_key_checked(c_->conn, 1, c_->root, g.modifiers | v, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // All requests are sent before the first is checked, which saves a round trip for each. The
    // loop goes on after a refusal so that every error is collected and freed.
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c_->conn, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Recorded even when refused, because ungrabKeys reads the keycodes from here to give back the
    // variants that did succeed.
    grabs_[id] = g;
    if (refused) {
        ungrabKeys(id);
        grabs_.erase(id);
        if (reason)
            *reason = QStringLiteral("Another program already uses this shortcut");
        return false;
    }
    xcb_flush(c_->conn);
    return true;
}

void XcbHotkeyBackend::ungrab(int id)
{
    if (!grabs_.count(id))
        return;
    ungrabKeys(id);
    grabs_.erase(id);
    // A key still held down is forgotten, so its later release does not fire an id that is no
    // longer grabbed.
    std::erase_if(pressed_, [id](const auto& entry) { return entry.second == id; });
    xcb_flush(c_->conn);
}

// The id must be in grabs_, since the lookup would otherwise insert an empty entry. numLock_ must
// still be the value used for the grab, or the variants will not match. The caller flushes.
void XcbHotkeyBackend::ungrabKeys(int id)
{
    const Grab& g = grabs_[id];
    const quint16 variants[] = {0, XCB_MOD_MASK_LOCK, numLock_, quint16(XCB_MOD_MASK_LOCK | numLock_)};
    for (quint8 keycode : g.keycodes)
        for (quint16 v : variants)
            xcb_ungrab_key(c_->conn, keycode, c_->root, g.modifiers | v);
}

// After a keyboard mapping change, only the grabs whose keys or modifier bits moved are
// renewed: dropping the others, even for a moment, would let their keys through.
void XcbHotkeyBackend::regrabChanged()
{
    const quint16 oldNumLock = numLock_, oldSuper = superMask_, oldAlt = altMask_;
    refreshModifiers();
    const bool modifiersMoved = oldNumLock != numLock_ || oldSuper != superMask_ || oldAlt != altMask_;
    // A copy, because ungrab and grabKeys change grabs_ inside the loop.
    std::map<int, Grab> old = grabs_;
    for (auto& [id, g] : old) {
        std::vector<quint8> now;
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(c_->symbols, keys::toKeysym(g.shortcut.keyCode))) {
            for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k)
                now.push_back(*k);
            std::free(codes);
        }
        if (!modifiersMoved && now == g.keycodes)
            continue;
        // The old grabs were made with the old modifier bits.
        const quint16 keepNumLock = numLock_;
        // g.modifiers already holds the old Super and Alt bits; only the NumLock bit is read from
        // the member when the variants are built, so it is put back just for the ungrab.
        numLock_ = oldNumLock;
        ungrab(id);
        numLock_ = keepNumLock;
        grabKeys(id, g.shortcut, nullptr);
    }
}

void XcbHotkeyBackend::readEvents()
{
    // Waiting for a reply (grabs, the modifier map) can leave events in the library's queue
    // without anything left to read on the socket: take those too, until none is left.
    std::vector<xcb_generic_event_t*> events;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_->conn))
        events.push_back(e);
    // A broken connection stays readable for ever: stop listening instead of spinning.
    if (xcb_connection_has_error(c_->conn))
        notifier_->setEnabled(false);
    if (events.empty())
        return;
    const quint16 ignored = XCB_MOD_MASK_LOCK | numLock_;
    std::vector<int> toFire;
    for (size_t i = 0; i < events.size(); ++i) {
        // The top bit only marks events sent by another client; the rest is the type.
        const quint8 type = events[i]->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(events[i]);
            const quint16 state = press->state & ~ignored;
            for (auto& [id, g] : grabs_) {
                const bool keyMatches = std::find(g.keycodes.begin(), g.keycodes.end(), press->detail) != g.keycodes.end();
                // The lock bits are ignored, but the four shortcut modifiers must match exactly:
                // an extra Shift is no match.
                if (keyMatches && (state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask_ | superMask_)) == g.modifiers)
                    pressed_[press->detail] = id;
            }
        } else if (type == XCB_KEY_RELEASE) {
            auto* release = reinterpret_cast<xcb_key_release_event_t*>(events[i]);
            // Auto-repeat sends a release and a press with the same time stamp: not a key up.
            if (i + 1 < events.size() && (events[i + 1]->response_type & 0x7f) == XCB_KEY_PRESS) {
                auto* next = reinterpret_cast<xcb_key_press_event_t*>(events[i + 1]);
                if (next->detail == release->detail && next->time == release->time) {
                    // Skips the press along with the release, so the key still counts as held.
                    // Release and press both at time 500 are a repeat; the final release has no
                    // such partner and fires.
                    ++i;
                    continue;
                }
            }
            // Found by keycode alone, so the shortcut still fires if the modifiers were let go
            // before the key.
            if (auto it = pressed_.find(release->detail); it != pressed_.end()) {
                toFire.push_back(it->second);
                pressed_.erase(it);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(events[i]);
            xcb_refresh_keyboard_mapping(c_->symbols, mapping);
            if (mapping->request != XCB_MAPPING_POINTER)
                regrabChanged();
        }
    }
    for (xcb_generic_event_t* e : events)
        std::free(e);
    // Handlers run only after the events are handled and freed, as they may grab or ungrab and so
    // change the maps used above.
    for (int id : toFire)
        if (released)
            released(id);
    // Handlers and regrabs may have queued more events; the call ends once a pass finds none.
    readEvents();
}

void XcbHotkeyBackend::drainLater()
{
    // Queued rather than direct, so released is not called while the caller of grab is still at
    // work. The call is dropped if this object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { readEvents(); }, Qt::QueuedConnection);
}

} // namespace platform
