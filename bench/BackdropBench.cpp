// The backdrop behind a 3840 × 2160 capture: one frame of the editor while the padding slider
// moves, and the final render with it.
#include "EditScene.h"

#include "backdrop/Backdrop.h"
#include "backdrop/pane/BackdropSliders.h"
#include "backdrop/pane/BackdropViewController.h"
#include "canvas/Framer.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "output/Exporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSlider>

#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the paints of the widget it watches.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// One frame of the padding slider in the editor, as the user sees it: the editor's window on a
// 4K screen at a ratio of 2, at the size the program gives it, holding the capture with the mix
// of annotations and a backdrop with shadow and rounded corners. The slider moves by one step
// (about a point of padding) a frame, to and fro; the pane sets the padding, lays the canvas out
// and fits it to the window again, and the event loop turns until the canvas has painted what
// changed into the window. Counters: the frame's size, the zoom, the CPU time of all
// threads a frame, and the canvas's paints a frame.
void BM_BackdropSliderFrame(benchmark::State& state)
{
    const QString mode = state.range(0) ? QStringLiteral("gradient") : QStringLiteral("mesh");
    benchscene::Editor editor;
    if (const QString missing = editor.drawTheMix(); !missing.isEmpty()) {
        state.SkipWithError(("the scene lacks " + missing).toStdString().c_str());
        return;
    }
    editor.backdrop(mode);
    ShotView* canvas = editor.canvas();
    BackdropViewController* pane = editor.window()->viewController()->backdropViewController;
    QSlider* slider = pane ? pane->sliderPadding : nullptr;
    if (!canvas || !slider) {
        state.SkipWithError("no canvas or no padding slider");
        return;
    }
    pane->updateControls();
    PaintCounter paints;
    canvas->installEventFilter(&paints);
    // Padding from 40 points up to the most the picture's size limit lets the slider take (a step
    // beyond it puts the slider back and changes nothing), and back, a step a frame.
    const int low = int(BackdropSliders::paddingPosition(40) * 100);
    int value = low, step = slider->singleStep() > 0 ? slider->singleStep() / 2 : 5;
    int high = low;
    for (int v = low; v <= int(BackdropSliders::paddingPosition(80) * 100); v += step) {
        slider->setValue(v);
        if (slider->value() != v)
            break;
        high = v;
    }
    slider->setValue(low);
    QCoreApplication::processEvents();
    if (high < low + 10 * step) {
        state.SkipWithError("the padding slider does not move");
        return;
    }
    const double cpu0 = processCpuSeconds();
    const int paints0 = paints.count;
    for (auto _ : state) {
        value += step;
        if (value > high || value < low) {
            step = -step;
            value += 2 * step;
        }
        slider->setValue(value);
        // The turns of the event loop that follow, up to the canvas's paint into the window.
        const int before = paints.count;
        for (int turn = 0; turn < 10 && paints.count == before; ++turn)
            QCoreApplication::processEvents();
        if (paints.count == before) {
            state.SkipWithError("the canvas did not repaint after a step of the slider");
            break;
        }
    }
    const double cpu = processCpuSeconds() - cpu0;
    state.counters["cpu_ms"] = cpu * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["zoom"] = Framer::shared().zoom();
    state.counters["paints"] = double(paints.count - paints0) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetLabel(QStringLiteral("%1, %2x%3 frame, %4")
                       .arg(mode)
                       .arg(int(canvas->width() * canvas->devicePixelRatioF()))
                       .arg(int(canvas->height() * canvas->devicePixelRatioF()))
                       .arg(benchscene::describe(benchscene::Editor::kinds()))
                       .toStdString());
}
BENCHMARK(BM_BackdropSliderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The final render of the capture with its backdrop alone, as every output road takes it.
void BM_BackdropExport4K(benchmark::State& state)
{
    const QString mode = state.range(0) ? QStringLiteral("gradient") : QStringLiteral("mesh");
    benchscene::Editor editor;
    editor.backdrop(mode);
    QSize size;
    for (auto _ : state) {
        // The export blurs a mesh once; the set-up before each render brings it back.
        state.PauseTiming();
        Backdrop::shared().setup(false);
        state.ResumeTiming();
        std::optional<QImage> out = Exporter::compileImage(false);
        if (!out) {
            state.SkipWithError("the render failed");
            return;
        }
        size = out->size();
        benchmark::DoNotOptimize(out->constBits());
    }
    state.SetLabel(QStringLiteral("%1 -> %2x%3").arg(mode).arg(size.width()).arg(size.height()).toStdString());
}
BENCHMARK(BM_BackdropExport4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
