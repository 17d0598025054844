/*
 * Times CropTool::measureContrast on a generated picture with the crop covering it whole, at two
 * screen sizes. The picture is built before the loop, so its cost stays out of the figure.
 */
#include "capture/PixelSnapshot.h"
#include "editor/CropTool.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

QImage screen(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        // Each channel wraps at 256 (red at x = 40 is 280 & 255 = 24), so neighbouring pixels
        // differ.
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255);
    }
    return img;
}

// One contrast measurement of a selection of the whole capture (the sampling step bounds it).
void contrastOfWholeCapture(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const CurrentImage image = CurrentImage::ofImage(screen(w, h));
    const Rect crop{0, 0, double(w), double(h)};
    for (auto _ : state)
        benchmark::DoNotOptimize(CropTool::measureContrast(image, crop, crop));
}

} // namespace

BENCHMARK(contrastOfWholeCapture)->Args({1920, 1080})->Args({5120, 2880})->Unit(benchmark::kMillisecond);
