// The capture tool as a whole process, from its start to its PNG on disk, against scrot on the
// same screen in the same run. Run with a 3840 × 2160 screen (scripts/bench starts one when no
// display is set); without a display the cases are skipped, without scrot only the tool is timed.
// Counters: the medians of the tool and of scrot (ms) and their ratio (target ≤ 0.5).

#include "ScreenshotImages.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A desktop with a window of text and panels and a photograph, as the root window's background,
// for the life of the run.
class Desktop {
public:
    static Desktop& shared()
    {
        static Desktop d;
        return d;
    }
    bool ready() const { return c_ != nullptr; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    Desktop()
    {
        if (!std::getenv("DISPLAY"))
            return;
        c_ = xcb_connect(nullptr, nullptr);
        if (!c_ || xcb_connection_has_error(c_)) {
            c_ = nullptr;
            return;
        }
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = s->width_in_pixels;
        h_ = s->height_in_pixels;
        QImage img = benchimages::screenshot(w_, h_, w_ >= 3000 ? 2.0 : 1.0);
        // A photograph: smooth shapes with a fine grain, the hardest part of a screen to compress.
        QRandomGenerator gen(7);
        const QRect photo(w_ * 4 / 7, h_ / 2, w_ * 2 / 5, h_ * 2 / 5);
        for (int y = photo.top(); y <= photo.bottom(); ++y) {
            auto* p = reinterpret_cast<quint32*>(img.scanLine(y));
            for (int x = photo.left(); x <= photo.right(); ++x) {
                const double fx = (x - photo.left()) / 300.0, fy = (y - photo.top()) / 200.0;
                const int r = int(120 + 80 * std::sin(fx) * std::cos(fy)) + int(gen.bounded(12));
                const int g = int(140 + 60 * std::sin(fx * 0.7 + fy)) + int(gen.bounded(12));
                const int b = int(100 + 90 * std::cos(fx * 0.5 - fy * 0.8)) + int(gen.bounded(12));
                p[x] = 0xFF000000u | quint32(std::clamp(r, 0, 255)) << 16 | quint32(std::clamp(g, 0, 255)) << 8
                    | quint32(std::clamp(b, 0, 255));
            }
        }
        const xcb_pixmap_t pm = xcb_generate_id(c_);
        xcb_create_pixmap(c_, s->root_depth, pm, s->root, uint16_t(w_), uint16_t(h_));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pm, 0, nullptr);
        for (int y = 0; y < h_; y += 32) {
            const int rows = std::min(32, h_ - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, uint16_t(w_), uint16_t(rows), 0, int16_t(y), 0,
                          s->root_depth, uint32_t(w_ * 4 * rows), img.constScanLine(y));
        }
        xcb_change_window_attributes(c_, s->root, XCB_CW_BACK_PIXMAP, &pm);
        xcb_clear_area(c_, 0, s->root, 0, 0, 0, 0);
        xcb_free_gc(c_, gc);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~Desktop()
    {
        if (c_)
            xcb_disconnect(c_);
    }

    xcb_connection_t* c_ = nullptr;
    int w_ = 0;
    int h_ = 0;
};

// Runs a program to its end with no output; its wall time in ms, or a negative value on failure.
double runOnce(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One tool run and one scrot run per iteration, in turns, so that a busy machine slows both alike.
void compareWithScrot(benchmark::State& state, const std::vector<std::string>& toolArgs,
                      const std::vector<std::string>& scrotArgs)
{
    if (!Desktop::shared().ready()) {
        state.SkipWithError("needs an X display ($DISPLAY)");
        return;
    }
    const std::string tool = (QCoreApplication::applicationDirPath() + "/glimra-screencapture").toStdString();
    const std::string scrot = QStandardPaths::findExecutable("scrot").toStdString();
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/shot.png").toStdString();
    std::vector<double> ours, theirs;
    double oursKB = 0, theirsKB = 0;
    const auto kilobytes = [&] { return double(QFileInfo(QString::fromStdString(out)).size()) / 1024; };
    int turn = 0;
    for (auto _ : state) {
        auto runTool = [&] {
            std::vector<std::string> argv {tool};
            argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
            argv.push_back(out);
            ::unlink(out.c_str());
            const double ms = runOnce(argv);
            if (ms >= 0)
                ours.push_back(ms);
            oursKB = kilobytes();
            return ms;
        };
        auto runScrot = [&] {
            if (scrot.empty())
                return;
            std::vector<std::string> argv {scrot, "-o"};
            argv.insert(argv.end(), scrotArgs.begin(), scrotArgs.end());
            argv.push_back(out);
            ::unlink(out.c_str());
            const double ms = runOnce(argv);
            if (ms >= 0)
                theirs.push_back(ms);
            theirsKB = kilobytes();
        };
        double ms;
        if (turn++ % 2) {
            runScrot();
            ms = runTool();
        } else {
            ms = runTool();
            runScrot();
        }
        if (ms < 0) {
            state.SkipWithError("the capture tool failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.counters["tool_ms"] = median(ours);
    state.counters["tool_KB"] = oursKB;
    state.counters["screen_w"] = Desktop::shared().width();
    state.counters["screen_h"] = Desktop::shared().height();
    if (theirs.empty()) {
        state.SetLabel("scrot is not installed: the tool alone");
        return;
    }
    state.counters["scrot_ms"] = median(theirs);
    state.counters["scrot_KB"] = theirsKB;
    state.counters["ratio"] = median(ours) / median(theirs);
}

} // namespace

// The main display, 3840 × 2160 on the benchmark's screen.
static void BM_CaptureToolFullScreenVsScrot(benchmark::State& state)
{
    compareWithScrot(state, {"-x"}, {});
}
BENCHMARK(BM_CaptureToolFullScreenVsScrot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// An area of 1280 × 800 over the text of the window.
static void BM_CaptureToolArea1280x800VsScrot(benchmark::State& state)
{
    compareWithScrot(state, {"-x", "-R100,100,1280,800"}, {"-a", "100,100,1280,800"});
}
BENCHMARK(BM_CaptureToolArea1280x800VsScrot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
