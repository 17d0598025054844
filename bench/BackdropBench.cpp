// The backdrop behind a 3840 × 2160 capture: one canvas frame while a slider moves (the light
// set-up and the drawing of the backdrop layers into the view), and the final render with it.
#include "ScreenshotImages.h"

#include "app/AppLogic.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/MainWindowController.h"
#include "foundation/Settings.h"
#include "objects/ObjectHandlers.h"
#include "output/Exporter.h"
#include "platform/layers/LayerPainter.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace {

struct CaptureWithBackdrop {
    QTemporaryDir home;
    std::unique_ptr<MainWindowController> window;
    explicit CaptureWithBackdrop(const QString& mode)
    {
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        Settings::resetShared();
        AppLogic::resetShared();
        Painter::resetShared();
        ObjectHandlers::resetShared();
        Backdrop::resetShared();
        Framer::resetShared();
        window = std::make_unique<MainWindowController>();
        Framer::shared().setDpr(2);
        AppLogic::shared().loadImage(benchimages::screenshot(3840, 2160, 2), false);
        Backdrop& b = Backdrop::shared();
        b.enable(QStringLiteral("bench"));
        b.c.mode = mode;
        b.c.gradType = QStringLiteral("radial");
        b.c.outerRadius = 12;
        b.setup(false);
    }
    ~CaptureWithBackdrop()
    {
        window.reset();
        AppLogic::resetShared();
        Painter::resetShared();
        Backdrop::resetShared();
    }
};

// One frame of the padding slider: the configuration changes, the light set-up lays the layers
// out again and the canvas draws the backdrop at the zoom that fits it into 1600 × 1000 points.
void BM_BackdropSliderFrame(benchmark::State& state)
{
    CaptureWithBackdrop editor(state.range(0) ? QStringLiteral("gradient") : QStringLiteral("mesh"));
    Backdrop& b = Backdrop::shared();
    QImage view(3200, 2000, QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(2);
    int step = 0;
    for (auto _ : state) {
        b.c.padding = 40 + (step++ % 40);
        b.setup(true);
        QPainter p(&view);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(0, 1000);
        p.scale(1, -1);
        layers::LayerPainter::render(p, *b.lbackdrop);
        p.end();
        benchmark::DoNotOptimize(view.constBits());
    }
    state.SetLabel(state.range(0) ? "gradient" : "mesh");
}
BENCHMARK(BM_BackdropSliderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The final render of the capture with its backdrop, as every output road takes it.
void BM_BackdropExport4K(benchmark::State& state)
{
    CaptureWithBackdrop editor(state.range(0) ? QStringLiteral("gradient") : QStringLiteral("mesh"));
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
    state.SetLabel(QStringLiteral("%1 -> %2x%3")
                       .arg(state.range(0) ? "gradient" : "mesh")
                       .arg(size.width())
                       .arg(size.height())
                       .toStdString());
}
BENCHMARK(BM_BackdropExport4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
