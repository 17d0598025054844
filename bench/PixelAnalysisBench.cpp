#include "ScreenshotImages.h"

#include "capture/ColorMagic.h"
#include "capture/PixelMagic.h"

#include <benchmark/benchmark.h>

namespace {

const QImage& uhd()
{
    static const QImage img = benchimages::screenshot(3840, 2160, 2.0);
    return img;
}

void BM_DominantColors4K(benchmark::State& state)
{
    size_t n = 0;
    for (auto _ : state)
        n = ColorMagic::topColors(uhd(), 8, 400).size();
    state.counters["colors"] = double(n);
}
BENCHMARK(BM_DominantColors4K)->Unit(benchmark::kMillisecond);

// The window's white text area, whose bounding box passes the limit of 4,000,000 pixels so the
// fill stops there (the worst case), and the side bar, which completes.
void BM_FloodFill4K(benchmark::State& state)
{
    const CurrentImage image = CurrentImage::ofImage(uhd());
    const double x = state.range(0), y = state.range(1);
    QRectF r;
    for (auto _ : state)
        r = PixelMagic::floodFill(image, x, y);
    state.counters["width"] = r.width();
    state.counters["height"] = r.height();
}
BENCHMARK(BM_FloodFill4K)->Args({3000, 300})->Args({300, 1000})->Unit(benchmark::kMillisecond);

void BM_RemoveBackground4K(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PixelMagic::removeBackground(uhd(), 0.6));
}
BENCHMARK(BM_RemoveBackground4K)->Unit(benchmark::kMillisecond);

} // namespace
