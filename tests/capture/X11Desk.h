#pragma once

// Helpers of the tests that run against the real X server: synthetic input through XTest, a test
// window of one colour, and the root window's wallpaper.

#include "platform/screen/Screen.h"
#include "support/XTestConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPalette>
#include <QRasterWindow>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

class X11Input : public XTestConnection {
public:
    void move(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press(int button = 1) { fake(XCB_BUTTON_PRESS, uint8_t(button)); }
    void release(int button = 1) { fake(XCB_BUTTON_RELEASE, uint8_t(button)); }
    void key(xcb_keysym_t sym)
    {
        if (const quint8 code = keycode(sym)) {
            fake(XCB_KEY_PRESS, code);
            fake(XCB_KEY_RELEASE, code);
        }
    }

    // True while another client holds the keyboard (a picker waiting for input). Asks at most
    // every 50 ms, so that the probe's own short grab rarely stands in the other client's way.
    bool keyboardTaken()
    {
        xcb_connection_t* c = connection();
        if (lastProbe_.isValid() && lastProbe_.elapsed() < 50)
            return false;
        lastProbe_.start();
        auto* r = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool taken = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        std::free(r);
        sync();
        return taken;
    }

    // True while another client holds the pointer (the capture tool once it is ready for a drag).
    bool pointerTaken()
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_grab_pointer_reply(
            c, xcb_grab_pointer(c, 0, root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool taken = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        std::free(r);
        sync();
        return taken;
    }

    // True once a window manager has announced itself on the root window.
    bool windowManagerRunning()
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool up = r && xcb_get_property_value_length(r) == 4;
        std::free(r);
        return up;
    }

    // Sets (or with an invalid colour removes) the root window's wallpaper pixmap.
    void setWallpaper(QColor colour, int w = 1920, int h = 1080)
    {
        xcb_connection_t* c = connection();
        xcb_atom_t prop = atom("_XROOTPMAP_ID");
        if (!colour.isValid()) {
            xcb_delete_property(c, root(), prop);
            sync();
            return;
        }
        const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_pixmap_t pm = xcb_generate_id(c);
        xcb_create_pixmap(c, scr->root_depth, pm, root(), uint16_t(w), uint16_t(h));
        xcb_gcontext_t gc = xcb_generate_id(c);
        const uint32_t fg = colour.rgb() & 0xFFFFFF;
        xcb_create_gc(c, gc, pm, XCB_GC_FOREGROUND, &fg);
        xcb_rectangle_t r {0, 0, uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(c, pm, gc, 1, &r);
        xcb_free_gc(c, gc);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root(), prop, XCB_ATOM_PIXMAP, 32, 1, &pm);
        // The pixmap must outlive this connection, as wallpaper setters leave theirs.
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        sync();
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    QElapsedTimer lastProbe_;
};

// Runs the event loop until `done` holds, for at most `seconds` of wall time (the X server and
// the window manager answer on their own time).
template <typename F>
bool waitFor(F done, double seconds = 10)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A window of one colour that is none of the program's widgets: it stands for another program's
// window, which the program's own steps (putting its windows away for a capture) leave alone.
class PlainColourWindow : public QRasterWindow {
public:
    explicit PlainColourWindow(QColor colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour_); }

private:
    QColor colour_;
};

// A top-level window of one colour and a known title, shown and managed by the window manager.
struct ColourWindow {
    enum class Of { ThisProgram, AnotherProgram };
    QWidget widget;
    std::unique_ptr<PlainColourWindow> other;
    std::optional<platform::WindowInfo> entry;

    ColourWindow(const QString& title, QColor colour, QRect geometry, Of of = Of::ThisProgram)
        : title_(title), colour_(colour)
    {
        // A window shown while the window manager is still starting may never be managed.
        X11Input x;
        waitFor([&] { return x.windowManagerRunning(); });
        if (of == Of::AnotherProgram) {
            other = std::make_unique<PlainColourWindow>(colour);
            other->setTitle(title);
            other->setGeometry(geometry);
            other->show();
            return;
        }
        QPalette pal;
        pal.setColor(QPalette::Window, colour);
        widget.setPalette(pal);
        widget.setAutoFillBackground(true);
        widget.setWindowTitle(title);
        widget.setGeometry(geometry);
        widget.show();
    }

    // Waits until the window list shows the window and the screen shows its colour.
    bool ready()
    {
        const QString& title = title_;
        const QColor& colour = colour_;
        // A window mapped while the window manager was still starting can stay unmanaged: it
        // is mapped again after a while.
        bool ok = false;
        for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
            if (attempt > 0 && other) {
                other->hide();
                other->show();
            } else if (attempt > 0) {
                widget.hide();
                widget.show();
            }
            ok = waitFor(
                [&] {
                    for (const auto& w : platform::screen().windowList())
                        if (w.name == title && w.bounds) {
                            entry = w;
                            const QImage img =
                                platform::screen().captureRect(QRectF(w.bounds->center(), QSizeF(1, 1)));
                            return !img.isNull() && img.pixelColor(0, 0) == colour;
                        }
                    return false;
                },
                2.5);
        }
        if (!ok) {
            for (const auto& w : platform::screen().windowList())
                qWarning("window list: %s", qPrintable(w.describe()));
            if (entry) {
                const QImage img = platform::screen().captureRect(QRectF(entry->bounds->center(), QSizeF(1, 1)));
                qWarning("the window's centre shows %s", qPrintable(img.pixelColor(0, 0).name()));
            }
        }
        return ok;
    }

private:
    QString title_;
    QColor colour_;
};
