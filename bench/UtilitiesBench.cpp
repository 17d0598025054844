/*
 * Times image resampling, multipart body assembly and key labelling. Large inputs are made before
 * the timing loop, so their setup isn't counted, and each result passes through DoNotOptimize so
 * that the compiler can't drop the work.
 */
#include "foundation/KeyLabel.h"
#include "foundation/Networker.h"
#include "foundation/Util.h"
#include "platform/keys/KeyCodes.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

// A full-HD capture redrawn at half size, as for a preview.
void ResampleHalfSize(benchmark::State& state)
{
    QImage source(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::darkCyan);
    // The registered Arg(0) gives false and Arg(1) true, so both scaling modes are reported
    // separately.
    const bool smooth = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Util::resample(source, smooth, 960, 540));
}
BENCHMARK(ResampleHalfSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The body of an own-service upload of a 2 MB image.
void MultipartUploadBody(benchmark::State& state)
{
    const QByteArray image(2 * 1024 * 1024, '\x5a');
    for (auto _ : state) {
        // Joined anew in each pass, so allocating the whole body counts towards the time.
        QByteArray body = Networker::filePart("file", "SCR-20240101-baaa.png", "image/png", image)
            + Networker::textPart("token", "t") + Networker::textPart("uid", "u") + Networker::textPart("vc", "1");
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(MultipartUploadBody)->Unit(benchmark::kMicrosecond);

void KeyCodeAndLabel(benchmark::State& state)
{
    for (auto _ : state) {
        const int code = platform::keys::fromQtKey(Qt::Key_Z, Qt::ControlModifier);
        benchmark::DoNotOptimize(keyLabel(code, true, true));
    }
}
BENCHMARK(KeyCodeAndLabel);

} // namespace
