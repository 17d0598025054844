// Screen and window capture against a real X server. Run with a 3840 × 2160 screen, e.g.
//   Xvfb :77 -screen 0 3840x2160x24 & DISPLAY=:77 scripts/bench --benchmark_filter=Capture
// Without a display the cases are skipped.

#include "platform/screen/X11Screen.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<platform::X11Screen> connectOrSkip(benchmark::State& state)
{
    // One connection for the whole run: a server left without clients resets and turns new
    // ones away for a moment.
    static std::shared_ptr<platform::X11Screen> x11 = platform::X11Screen::connect();
    if (!x11)
        state.SkipWithError("needs an X display ($DISPLAY)");
    return x11;
}

QRectF mainBounds(platform::X11Screen& x11)
{
    const auto d = x11.displays();
    return d.empty() ? QRectF() : d.front().bounds;
}

} // namespace

// The whole main display into the program's image (ARGB32 premultiplied, alpha set).
static void BM_CaptureFullScreen(benchmark::State& state)
{
    auto x11 = connectOrSkip(state);
    if (!x11)
        return;
    const QRectF area = mainBounds(*x11);
    for (auto _ : state) {
        QImage img = x11->captureRect(area);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["pixels"] = area.width() * area.height();
}
BENCHMARK(BM_CaptureFullScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare shared-memory read of the same screen: the floor any capture of it stands on.
static void BM_CaptureBareShmRead(benchmark::State& state)
{
    auto x11 = connectOrSkip(state);
    if (!x11)
        return;
    const QRect px = x11->rectToPixels(mainBounds(*x11));
    for (auto _ : state)
        benchmark::DoNotOptimize(x11->readPixelsOnly(px));
}
BENCHMARK(BM_CaptureBareShmRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turns, so that a busy machine slows both alike, each first every other time (what runs
// second finds more of the screen in the caches): the counter "ratio" is the median of the
// capture's time over the bare read's next to it (target: at most 1.2), beside the mean times.
static void BM_CaptureFullScreenOverBareRead(benchmark::State& state)
{
    auto x11 = connectOrSkip(state);
    if (!x11)
        return;
    const QRectF area = mainBounds(*x11);
    const QRect px = x11->rectToPixels(area);
    double bare = 0, capture = 0;
    std::vector<double> ratios;
    bool bareFirst = true;
    for (auto _ : state) {
        double bareOnce = 0, captureOnce = 0;
        auto timeBare = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(x11->readPixelsOnly(px));
            bareOnce = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            bare += bareOnce;
        };
        auto timeCapture = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            QImage img = x11->captureRect(area);
            benchmark::DoNotOptimize(img.constBits());
            captureOnce = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            capture += captureOnce;
        };
        if (bareFirst) {
            timeBare();
            timeCapture();
        } else {
            timeCapture();
            timeBare();
        }
        bareFirst = !bareFirst;
        if (bareOnce > 0)
            ratios.push_back(captureOnce / bareOnce);
    }
    state.counters["bare_ms"] = bare * 1000 / double(state.iterations());
    state.counters["capture_ms"] = capture * 1000 / double(state.iterations());
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_CaptureFullScreenOverBareRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether the window list (what the program's window capture reads) holds window w yet: a
// window manager lists a window only once it has taken it in, some time after the map.
static bool waitUntilListed(platform::X11Screen& x11, quint32 w)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& entry : x11.windowList())
            if (entry.number && *entry.number == w && entry.bounds)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One 1280 × 800 window, found in the window list by its id and read from the screen.
static void BM_CaptureWindow1280x800(benchmark::State& state)
{
    auto x11 = connectOrSkip(state);
    if (!x11)
        return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x336699};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, scr->root, 40, 40, 1280, 800, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      scr->root_visual, XCB_CW_BACK_PIXEL, values);
    const char title[] = "Glimra benchmark window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!waitUntilListed(*x11, w)) {
        state.SkipWithError("the window never reached the window list");
        xcb_destroy_window(c, w);
        xcb_disconnect(c);
        return;
    }
    for (auto _ : state) {
        QImage img = x11->captureWindow(w);
        if (img.isNull()) {
            state.SkipWithError("the window is not on the list (is a window manager holding it back?)");
            break;
        }
        benchmark::DoNotOptimize(img.constBits());
    }
    xcb_destroy_window(c, w);
    xcb_disconnect(c);
}
BENCHMARK(BM_CaptureWindow1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();
