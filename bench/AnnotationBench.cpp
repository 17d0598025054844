#include "canvas/Framer.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/ObjArrow.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A pen stroke of n raw samples: a loop with a wobble, about a pixel and a half apart.
std::vector<Point> penSamples(int n)
{
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.006;
        out.push_back(Point::at(400 + 300 * std::cos(t) + 4 * std::sin(7 * t), 300 + 200 * std::sin(t)));
    }
    return out;
}

// The pen's road on every pointer event: weights from speed, smoothing, resampling, widths and the
// closed outline as a path.
void BM_PenOutline(benchmark::State& state)
{
    Framer::shared().setDpr(2);
    const std::vector<Point> raw = penSamples(int(state.range(0)));
    for (auto _ : state) {
        std::vector<Point> s = strokeSpeeds(raw);
        s = strokeSmoothPositions(std::move(s), 0.5, 1);
        s = strokeControlPoints(std::move(s));
        s = strokeFillControlPoints(std::move(s));
        s = strokeTaper(strokeMeasure(std::move(s)), 8, 0.5);
        QPainterPath path = strokePath(strokeOutline(std::move(s), 0, 8));
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PenOutline)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// One layout of an arrow, as every repaint of the canvas makes it. The hand-drawn case moves the
// arrow by a pixel each time so that its cached shape is rebuilt.
void BM_ArrowLayout(benchmark::State& state)
{
    Framer::shared().setDpr(2);
    Framer::shared().setZoom(1);
    ObjArrow arrow(nullptr, nullptr, nullptr);
    arrow.rect = Rect{100, 100, 600, 250};
    arrow.size = 4;
    arrow.type = int(state.range(0));
    arrow.midpa = state.range(1) ? 0.5 : 0;
    arrow.state = QStringLiteral("unselected");
    double shift = 0;
    for (auto _ : state) {
        if (arrow.type == 4)
            arrow.rect.x1 = 100 + (shift = 1 - shift);
        arrow.layout();
        benchmark::DoNotOptimize(arrow.lshape->path());
    }
}
BENCHMARK(BM_ArrowLayout)
    ->ArgNames({"type", "curved"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
