#pragma once

#include <QtGlobal>

struct xcb_connection_t;
struct _XCBKeySymbols;

// A connection of the tests' own to the X server named by DISPLAY, for synthetic input through
// XTest. Every event waits for a round trip, so once it returns the server has delivered it and
// nothing another connection asks for afterwards (a grab, say) can come before it.
class XTestConnection {
public:
    XTestConnection();
    ~XTestConnection();
    XTestConnection(const XTestConnection&) = delete;
    XTestConnection& operator=(const XTestConnection&) = delete;

    bool ok() const { return conn_ != nullptr; }
    xcb_connection_t* connection() const { return conn_; }
    quint32 root() const { return root_; }

    // A pointer motion goes to root coordinates; keys and buttons take their code as detail.
    void fake(quint8 type, quint8 detail, int x = 0, int y = 0);
    void sync();
    // The first key code that types the key symbol, or 0.
    quint8 keycode(quint32 keysym);

private:
    xcb_connection_t* conn_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    quint32 root_ = 0;
};
