// The scrolling capture's overlap search and joining, on frames of 1920 × 1080 of a generated page.
//   scripts/bench --benchmark_filter=Scroll
// Counters: frames/s for measuring each step and joining 50 frames (target ≥ 100), and the memory
// a 20000-pixel-tall result takes (MB), its shots included.

#include "capture/ScrollCapturer.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <random>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Bands of colour with bars of their own in every row band, and a long run of one colour.
QImage makePage(int height)
{
    QImage page(kWidth, height, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(248, 248, 246));
    std::mt19937 rng(7);
    QPainter p(&page);
    for (int y = 0; y < height; y += 18) {
        if (y > height / 2 && y < height / 2 + 240)
            continue;
        p.fillRect(0, y, kWidth, 18, QColor::fromHsv(int(rng() % 360), 40 + int(rng() % 100), 235));
        for (int x = 40; x < kWidth - 40;) {
            const int w = 3 + int(rng() % 40);
            p.fillRect(x, y + 4 + int(rng() % 4), w, 6 + int(rng() % 5), QColor::fromHsv(int(rng() % 360), 200, 90));
            x += w + 2 + int(rng() % 30);
        }
    }
    p.fillRect(0, height / 2, kWidth, 240, QColor(30, 120, 200));
    return page;
}

// The frames a capture sees: the page scrolled by uneven whole clicks of 37 rows.
std::vector<QImage> frames(int count)
{
    const QImage page = makePage(kHeight + count * 111);
    std::vector<QImage> out;
    for (int i = 0, offset = 0; i < count; ++i, offset += (i % 3 == 0) ? 74 : 111)
        out.push_back(page.copy(0, offset, kWidth, kHeight));
    return out;
}

} // namespace

static void BM_ScrollMeasureAndJoin50Frames(benchmark::State& state)
{
    const std::vector<QImage> grabs = frames(50);
    for (auto _ : state) {
        std::vector<QImage> shots {grabs.front()};
        std::vector<int> advances;
        for (size_t i = 1; i < grabs.size(); ++i) {
            const int moved = ScrollCapturer::measureStep(grabs[i - 1], grabs[i], 115, -1).value_or(0);
            advances.push_back(moved);
            shots.push_back(grabs[i].copy(0, kHeight - moved - 8, kWidth, moved + 8));
        }
        const QImage joined = ScrollCapturer::combine(shots, {}, -1, 100, 490, 1.0, advances);
        benchmark::DoNotOptimize(joined.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * 50, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollMeasureAndJoin50Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the capture holds at its end for a 20000-pixel-tall page: the first grab, one stripe per
// scroll of 100 rows (the rows it brought in and 8 more), the last full grab, and the joined result.
static void BM_ScrollMemoryFor20000Rows(benchmark::State& state)
{
    const QImage page = makePage(20000);
    const int scrolls = (20000 - kHeight) / 100;
    double heldMb = 0;
    for (auto _ : state) {
        std::vector<QImage> shots {page.copy(0, 0, kWidth, kHeight)};
        for (int i = 1; i <= scrolls; ++i)
            shots.push_back(page.copy(0, i * 100 + kHeight - 108, kWidth, 108));
        const QImage last = page.copy(0, scrolls * 100, kWidth, kHeight);
        const QImage joined = ScrollCapturer::combine(shots, {}, -1, 100, 490, 1.0, std::vector<int>(size_t(scrolls), 100));
        qint64 bytes = joined.sizeInBytes() + last.sizeInBytes();
        for (const QImage& s : shots)
            bytes += s.sizeInBytes();
        heldMb = double(bytes) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(joined.constBits());
    }
    state.counters["held_MB"] = heldMb;
    state.counters["result_MB"] = double(qint64(kWidth) * (kHeight + scrolls * 100) * 4) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ScrollMemoryFor20000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);
