// A new capture into the editor: the main thread's part of the load (window, view-port, layers),
// the background pixel copy, and the PNG encoding of a copy to the clipboard.
#include "BenchHome.h"
#include "ScreenshotImages.h"

#include "app/AppLogic.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/MainWindowController.h"
#include "output/Exporter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>

#include <memory>

#include <sys/resource.h>

namespace {

struct Editor {
    benchhome::Home home;
    std::unique_ptr<MainWindowController> window;
    Editor()
    {
        AppLogic::resetShared();
        Painter::resetShared();
        Framer::resetShared();
        window = std::make_unique<MainWindowController>();
        Framer::shared().setDpr(2);
    }
    ~Editor()
    {
        window.reset();
        AppLogic::resetShared();
        Painter::resetShared();
    }
};

void BM_FullLoad(benchmark::State& state)
{
    Editor editor;
    const QImage a = benchimages::screenshot(3840, 2160, 2);
    const QImage b = a.copy();
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppLogic::shared().loadImage(flip ? a : b, false));
        flip = !flip;
    }
    state.SetLabel("3840x2160, main thread");
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

void BM_PixelCopy(benchmark::State& state)
{
    Editor editor;
    const QImage img = benchimages::screenshot(3840, 2160, 2);
    AppLogic& logic = AppLogic::shared();
    logic.loadImage(img, false);
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::lock_guard guard(logic.lockImageData);
            logic.pixels.reset();
        }
        state.ResumeTiming();
        logic.copyPixels();
    }
    state.SetLabel("3840x2160");
}
BENCHMARK(BM_PixelCopy)->Unit(benchmark::kMillisecond);

// The processor time of every thread of the process so far, in ms.
double processCpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Our PNG of a copy beside Qt's own writer (zlib's usual level, one thread) on the same picture,
// alternately in one run. Counters: both times (ms), their ratio (target <= 0.25), the processor
// time of both (ms, of all threads; target: ours below Qt's) and both sizes.
void BM_ClipboardPng(benchmark::State& state)
{
    const QImage img = benchimages::screenshot(3840, 2160, 2);
    double oursMs = 0, qtMs = 0, oursCpu = 0, qtCpu = 0;
    qint64 oursBytes = 0, qtBytes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        double cpu = processCpuMs();
        t.start();
        const QByteArray ours = Exporter::pngData(img);
        oursMs += double(t.nsecsElapsed()) / 1e6;
        oursCpu += processCpuMs() - cpu;
        oursBytes = ours.size();
        state.PauseTiming();
        cpu = processCpuMs();
        t.restart();
        QByteArray theirs;
        QBuffer buffer(&theirs);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.write(img.convertToFormat(QImage::Format_RGB32));
        qtMs += double(t.nsecsElapsed()) / 1e6;
        qtCpu += processCpuMs() - cpu;
        qtBytes = theirs.size();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["qt_ms"] = qtMs / n;
    state.counters["ratio"] = qtMs > 0 ? oursMs / qtMs : 0;
    state.counters["ours_cpu_ms"] = oursCpu / n;
    state.counters["qt_cpu_ms"] = qtCpu / n;
    state.counters["cpu_ratio"] = qtCpu > 0 ? oursCpu / qtCpu : 0;
    state.counters["ours_MB"] = oursBytes / 1048576.0;
    state.counters["qt_MB"] = qtBytes / 1048576.0;
    state.SetLabel("3840x2160, off the main thread, beside Qt's writer");
}
BENCHMARK(BM_ClipboardPng)->Unit(benchmark::kMillisecond);

} // namespace
