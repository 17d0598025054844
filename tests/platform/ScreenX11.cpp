#include "capture/X11Desk.h"

#include "platform/screen/X11Screen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <cstring>
#include <functional>

namespace {

// Splits the screen into displays of its own for the life of the value (monitors of RandR 1.5):
// the first one takes the screen's output and is the primary; the rest show no output.
struct Monitors {
    X11Input x;
    std::vector<xcb_atom_t> names;

    explicit Monitors(const std::vector<QRect>& rects)
    {
        xcb_connection_t* c = x.connection();
        auto* res = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr);
        std::vector<xcb_randr_output_t> outputs;
        if (res) {
            const auto* o = xcb_randr_get_screen_resources_current_outputs(res);
            outputs.assign(o, o + xcb_randr_get_screen_resources_current_outputs_length(res));
            std::free(res);
        }
        for (size_t i = 0; i < rects.size(); ++i) {
            const QByteArray name = "GLIMRA-TEST-" + QByteArray::number(int(i));
            auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
            if (!a)
                continue;
            names.push_back(a->atom);
            const bool first = i == 0 && !outputs.empty();
            // The request carries the monitor's outputs right after its fixed part.
            std::vector<uint8_t> buf(sizeof(xcb_randr_monitor_info_t) + (first ? 4 : 0));
            auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(buf.data());
            info->name = a->atom;
            info->primary = i == 0;
            info->automatic = 0;
            info->nOutput = first ? 1 : 0;
            info->x = int16_t(rects[i].x());
            info->y = int16_t(rects[i].y());
            info->width = uint16_t(rects[i].width());
            info->height = uint16_t(rects[i].height());
            info->width_in_millimeters = uint32_t(rects[i].width() / 4);
            info->height_in_millimeters = uint32_t(rects[i].height() / 4);
            if (first)
                std::memcpy(buf.data() + sizeof(xcb_randr_monitor_info_t), &outputs[0], 4);
            std::free(a);
            // Sent by hand: the library's own SetMonitor leaves its padding length unset.
            struct {
                uint8_t major = 0, minor = XCB_RANDR_SET_MONITOR;
                uint16_t length = 0;
                uint32_t window;
            } head;
            head.window = x.root();
            iovec parts[4] = {{}, {}, {&head, sizeof head}, {buf.data(), buf.size()}};
            xcb_protocol_request_t req {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
            const xcb_void_cookie_t cookie {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &req)};
            std::free(xcb_request_check(c, cookie));
        }
        x.sync();
    }
    ~Monitors()
    {
        for (xcb_atom_t n : names)
            xcb_randr_delete_monitor(x.connection(), x.root(), n);
        x.sync();
    }
};

// The ways of reading the screen: into shared memory with the alpha set by the server or, in
// bands, here; or through plain GetImage replies.
enum class Way { ServerAlpha, Bands, Plain };
constexpr Way allWays[] = {Way::ServerAlpha, Way::Bands, Way::Plain};

const char* nameOf(Way way)
{
    return way == Way::ServerAlpha ? "server alpha" : way == Way::Bands ? "bands" : "plain";
}

// A connection that reads pictures the given way (and says so).
std::shared_ptr<platform::X11Screen> connectReading(Way way)
{
    const char* off = way == Way::Plain ? "GLIMRA_NO_SHM" : way == Way::Bands ? "GLIMRA_NO_XRENDER" : nullptr;
    if (off)
        qputenv(off, "1");
    auto x11 = platform::X11Screen::connect();
    if (off)
        qunsetenv(off);
    if (x11) {
        EXPECT_EQ(x11->usesSharedMemory(), way != Way::Plain) << nameOf(way);
        EXPECT_EQ(x11->serverSetsAlpha(), way == Way::ServerAlpha) << nameOf(way);
    }
    return x11;
}

// What the pattern shows at a root pixel: no two pixels of a 4096-pixel square alike, so that a
// row or column out of place shows.
uint32_t patternAt(int x, int y)
{
    return uint32_t(x & 0xff) << 16 | uint32_t(y & 0xff) << 8 | uint32_t((x >> 8) << 4 | (y >> 8));
}

// A window that the window manager leaves alone, showing at each root pixel what `at` says
// (0xRRGGBB) for the life of the value: the server paints it itself, as its background.
struct PaintedWindow {
    X11Input x;
    xcb_pixmap_t pixmap = 0;
    xcb_window_t window = 0;

    PaintedWindow(const QRect& g, const std::function<uint32_t(int, int)>& at)
    {
        xcb_connection_t* c = x.connection();
        xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, scr->root_depth, pixmap, x.root(), uint16_t(g.width()), uint16_t(g.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        constexpr int rows = 16;
        std::vector<uint32_t> band(size_t(g.width()) * rows);
        for (int y0 = 0; y0 < g.height(); y0 += rows) {
            const int h = std::min(rows, g.height() - y0);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < g.width(); ++i)
                    band[size_t(y) * g.width() + i] = at(g.x() + i, g.y() + y0 + y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(g.width()), uint16_t(h), 0, int16_t(y0),
                          0, scr->root_depth, uint32_t(size_t(g.width()) * h * 4),
                          reinterpret_cast<const uint8_t*>(band.data()));
        }
        xcb_free_gc(c, gc);
        window = xcb_generate_id(c);
        const uint32_t values[] = {pixmap, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), int16_t(g.x()), int16_t(g.y()),
                          uint16_t(g.width()), uint16_t(g.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window);
        x.sync();
    }
    ~PaintedWindow()
    {
        xcb_destroy_window(x.connection(), window);
        xcb_free_pixmap(x.connection(), pixmap);
        x.sync();
    }
};

// The first pixel of `img` (placed at root pixel `at`) that is not the pattern, opaque; "" if none.
std::string patternMismatch(const QImage& img, QPoint at)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] != (0xff000000u | patternAt(at.x() + x, at.y() + y)))
                return QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(row[x], 8, 16, QLatin1Char('0')).toStdString();
    }
    return {};
}

} // namespace

TEST(ScreenOnX11, DisplaysWindowsAndPointer)
{
    TempHome home;
    auto x11 = platform::X11Screen::connect();
    ASSERT_TRUE(x11);
    EXPECT_TRUE(x11->hasCaptureAccess());
    EXPECT_TRUE(x11->usesSharedMemory());
    const auto displays = x11->displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].bounds, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(displays[0].scale, 1.0);
    EXPECT_NE(displays[0].id, 0u);

    ColourWindow w("Glimra test: list", QColor(20, 160, 90), {300, 200, 400, 300});
    w.widget.setWindowOpacity(0.5);
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : x11->windowList())
            if (e.name == "Glimra test: list")
                return e.alpha && std::abs(*e.alpha - 0.5) < 0.01;
        return false;
    }));
    const auto list = x11->windowList();
    auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "Glimra test: list"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->ownerName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(it->ownerPid, QCoreApplication::applicationPid());
    EXPECT_EQ(it->layer, 0);
    EXPECT_EQ(it->isOnscreen, 1);
    EXPECT_EQ(*it->number, quint32(w.widget.winId()));
    // The frame holds the client area and the window manager's decorations around it.
    EXPECT_TRUE(it->bounds->contains(QRectF(w.widget.geometry())));
    EXPECT_GT(it->bounds->height(), w.widget.height());

    // A minimised window is no longer on the list.
    w.widget.showMinimized();
    EXPECT_TRUE(waitFor([&] {
        const auto now = x11->windowList();
        return std::none_of(now.begin(), now.end(), [](const auto& e) { return e.name == "Glimra test: list"; });
    }));

    x11->warpPointer({640.4, 360});
    EXPECT_EQ(x11->pointerPosition(), QPointF(640, 360));
    const auto cursor = x11->cursor();
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->image.isNull());
    EXPECT_EQ(cursor->position, QPointF(640, 360));
}

TEST(ScreenOnX11, PicturesHaveTheScreensPixelsOpaqueAndNothingOutside)
{
    TempHome home;
    ColourWindow w("Glimra test: pixels", QColor(20, 160, 90), {200, 150, 300, 200});
    ASSERT_TRUE(w.ready());
    const QPointF inside = w.entry->bounds->center();
    // Every way of reading agrees on every pixel, of the whole screen and of an odd rectangle
    // whose rows the bands do not split evenly.
    const QRectF odd(7, 3, 1501, 1001);
    QImage whole[3], part[3];
    for (const Way way : allWays) {
        auto x11 = connectReading(way);
        ASSERT_TRUE(x11);
        const QImage img = x11->captureRect({1900, 1060, 40, 40});
        ASSERT_EQ(img.size(), QSize(40, 40));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(qAlpha(img.pixel(5, 5)), 255);
        EXPECT_EQ(qAlpha(img.pixel(30, 30)), 0);
        const QImage spot = x11->captureRect(QRectF(inside, QSizeF(8, 8)));
        EXPECT_EQ(spot.pixel(4, 4), QColor(20, 160, 90).rgba()) << nameOf(way);
        // Segments are used again once a picture is gone: many pictures, no growth.
        for (int i = 0; i < 20; ++i) {
            const QImage full = x11->captureRect({0, 0, 1920, 1080});
            ASSERT_EQ(full.size(), QSize(1920, 1080));
            EXPECT_EQ(full.pixel(int(inside.x()), int(inside.y())), QColor(20, 160, 90).rgba());
            EXPECT_EQ(qAlpha(full.pixel(0, 1079)), 255);
        }
        whole[int(way)] = x11->captureRect({0, 0, 1920, 1080}).copy();
        part[int(way)] = x11->captureRect(odd).copy();
    }
    const int plain = int(Way::Plain);
    ASSERT_EQ(part[plain].size(), QSize(1501, 1001));
    for (const Way way : {Way::ServerAlpha, Way::Bands}) {
        EXPECT_TRUE(whole[plain] == whole[int(way)]) << nameOf(way);
        EXPECT_TRUE(part[plain] == part[int(way)]) << nameOf(way);
    }
    EXPECT_TRUE(part[plain] == whole[plain].copy(odd.toRect()));
}

TEST(ScreenOnX11, EachWayReadsEveryPixelInPlaceAndPicturesKeepTheirPixels)
{
    TempHome home;
    PaintedWindow pattern({0, 0, 1920, 1080}, patternAt);
    for (const Way way : allWays) {
        auto x11 = connectReading(way);
        ASSERT_TRUE(x11);
        const QImage whole = x11->captureRect({0, 0, 1920, 1080});
        ASSERT_EQ(whole.size(), QSize(1920, 1080));
        EXPECT_EQ(patternMismatch(whole, {0, 0}), "") << nameOf(way);
        // Away from the origin, and with rows that no band size divides.
        const QImage odd = x11->captureRect({301, 7, 1111, 1003});
        ASSERT_EQ(odd.size(), QSize(1111, 1003));
        EXPECT_EQ(patternMismatch(odd, {301, 7}), "") << nameOf(way);
        // Half off the screen: the part on it in place, the rest transparent.
        const QImage edge = x11->captureRect({1900, 1000, 40, 100});
        ASSERT_EQ(edge.size(), QSize(40, 100));
        EXPECT_EQ(patternMismatch(edge.copy(0, 0, 20, 80), {1900, 1000}), "") << nameOf(way);
        EXPECT_EQ(edge.pixel(25, 10), 0u) << nameOf(way);
        EXPECT_EQ(edge.pixel(5, 85), 0u) << nameOf(way);

        // A picture still held keeps its pixels while the screen changes and is read again.
        const QImage later = [&] {
            PaintedWindow cover({100, 100, 600, 400}, [](int, int) { return 0x204080u; });
            return x11->captureRect({0, 0, 1920, 1080});
        }();
        EXPECT_EQ(patternMismatch(whole, {0, 0}), "") << nameOf(way);
        EXPECT_EQ(later.pixel(300, 300), 0xff204080u) << nameOf(way);
        EXPECT_EQ(later.pixel(50, 50), 0xff000000u | patternAt(50, 50)) << nameOf(way);
    }
}

TEST(ScreenOnX11, RootPixelsBesideTheDisplaysAreTransparent)
{
    TempHome home;
    // A tall display on the left and a short one on its right leave the root's lower right
    // corner on no display.
    Monitors split({{0, 0, 1000, 1080}, {1000, 0, 920, 500}});
    for (const Way way : allWays) {
        auto x11 = connectReading(way);
        ASSERT_TRUE(x11);
        const auto displays = x11->displays();
        ASSERT_EQ(displays.size(), 2u);
        EXPECT_EQ(displays[0].bounds, QRectF(0, 0, 1000, 1080));
        EXPECT_EQ(displays[1].bounds, QRectF(1000, 0, 920, 500));

        const QImage across = x11->captureRect({990, 490, 20, 20});
        ASSERT_EQ(across.size(), QSize(20, 20));
        EXPECT_EQ(qAlpha(across.pixel(5, 5)), 255);
        EXPECT_EQ(qAlpha(across.pixel(15, 5)), 255);
        EXPECT_EQ(qAlpha(across.pixel(5, 15)), 255);
        EXPECT_EQ(across.pixel(15, 15), 0u) << nameOf(way);
        // All of it on the screen, part of it on no display.
        const QImage corner = x11->captureRect({1500, 400, 100, 200});
        ASSERT_EQ(corner.size(), QSize(100, 200));
        EXPECT_EQ(qAlpha(corner.pixel(50, 99)), 255);
        EXPECT_EQ(corner.pixel(50, 100), 0u) << nameOf(way);
        EXPECT_EQ(corner.pixel(99, 199), 0u) << nameOf(way);
    }
}
