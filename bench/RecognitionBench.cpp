#include "ScreenshotImages.h"

#include "capture/PixelMagic.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QImage& fullHd()
{
    static const QImage img = benchimages::screenshot(1920, 1080);
    return img;
}

// The tesseract command on the same image, in milliseconds.
double commandMs(const QString& png)
{
    QElapsedTimer t;
    t.start();
    QProcess proc;
    proc.start(QStringLiteral("/usr/bin/tesseract"), {png, QStringLiteral("stdout")});
    proc.waitForFinished(120000);
    return double(t.nsecsElapsed()) / 1e6;
}

// Our recognition of the whole image (QR search first, then text) against the tesseract command;
// "ratio" is our time over the command's, measured alternately in the same run.
void BM_Recognition1080p(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    fullHd().save(png);
    double ours = 0, theirs = 0;
    qsizetype chars = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        PixelMagic::ocr(fullHd(), [&](const QString& text) { chars = text.size(); });
        const double ms = double(t.nsecsElapsed()) / 1e6;
        ours += ms;
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        theirs += commandMs(png);
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["command_ms"] = theirs / double(state.iterations());
    state.counters["ratio"] = ours / theirs;
    state.counters["chars"] = double(chars);
}
BENCHMARK(BM_Recognition1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
