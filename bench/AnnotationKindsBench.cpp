#include "canvas/Framer.h"
#include "objects/kinds/ObjOval.h"
#include "objects/kinds/ObjRectangle.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/OTHelper.h"
#include "objects/ObjectHandlers.h"

#include <benchmark/benchmark.h>

namespace {

// One step of a drag that resizes a hand-drawn shape: its outline is built anew for the new
// rectangle, as the canvas does on every pointer move.
template <typename Kind> void handDrawnResize(benchmark::State& state)
{
    Framer::resetShared();
    Framer::shared().setDpr(2);
    Framer::shared().setZoom(1);
    Kind shape(nullptr, nullptr, nullptr);
    shape.handdrawn = true;
    shape.state = QStringLiteral("unselected");
    double grow = 0;
    for (auto _ : state) {
        shape.rect = Rect{100, 100, 800 + grow, 500 + grow / 2};
        grow = grow > 400 ? 0 : grow + 1;
        shape.layout();
        benchmark::DoNotOptimize(shape.shapeLayer->path().elementCount());
    }
}

// A text committed after typing: laid out and drawn into its shot at a ratio of 2.
void textRender(benchmark::State& state)
{
    Framer::resetShared();
    Framer::shared().setDpr(2);
    ObjText text(nullptr, nullptr, nullptr);
    text.text = QString::fromUtf8("A short note on the screenshot, with a few words that wrap onto a second line.");
    for (auto _ : state) {
        text.renderHeadless();
        benchmark::DoNotOptimize(text.ltshot->contents().width());
    }
    OTHelper::resetSharedTextEditorView();
}

} // namespace

BENCHMARK_TEMPLATE(handDrawnResize, ObjOval)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(handDrawnResize, ObjRectangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(textRender)->Unit(benchmark::kMicrosecond);
