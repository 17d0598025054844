// A new capture into the editor: the main thread's part of the load (window, view-port, layers),
// the background pixel copy, and the PNG encoding of a copy to the clipboard.
#include "ScreenshotImages.h"

#include "app/AppLogic.h"
#include "editor/Framer.h"
#include "editor/MainWindowController.h"
#include "editor/Painter.h"
#include "output/Exporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Editor {
    QTemporaryDir home;
    std::unique_ptr<MainWindowController> window;
    Editor()
    {
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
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

void BM_ClipboardPng(benchmark::State& state)
{
    const QImage img = benchimages::screenshot(3840, 2160, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(Exporter::pngData(img));
    state.SetLabel("3840x2160, off the main thread");
}
BENCHMARK(BM_ClipboardPng)->Unit(benchmark::kMillisecond);

} // namespace
