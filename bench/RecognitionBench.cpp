// Text recognition of whole screenshots against the engine's own command (/usr/bin/tesseract,
// English, as the program recognises with its default language) on the same picture, saved as
// the program saves a capture of that display ratio: two terminals and a code editor on a
// desktop (the tests' screen), and a window of text and panels. Every case sets the display ratio it is
// about, so that no case depends on what ran before it.

#include "ScreenshotImages.h"
#include "support/ScreenPictures.h"

#include "capture/PixelMagic.h"
#include "platform/imageio/ImageIO.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

const QString kCommand = QStringLiteral("/usr/bin/tesseract");

struct Shot {
    QImage image;
    QStringList words; // every word drawn, in order
};

struct Picture {
    QTemporaryDir dir;
    QString png;
    Shot shot;
    double ratio = 1;
};

// The shot written as the program saves a capture of that ratio (72 dots per inch a point).
bool prepare(Picture& pic, double ratio)
{
    pic.ratio = ratio;
    const screenpictures::Screen screen = screenpictures::terminalsAndEditor(ratio);
    pic.shot = Shot{screen.image, screen.words};
    pic.png = pic.dir.filePath(QStringLiteral("shot.png"));
    QFile f(pic.png);
    return f.open(QIODevice::WriteOnly) && f.write(platform::imageio::encodePng(pic.shot.image, 72 * ratio)) > 0;
}

// Processor time in ms, of this process's threads or of its children that have ended.
double cpuMs(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// The command on the picture: its reading, and the time from its start to its end in ms (and
// the processor time it took, when asked).
QString runCommand(const Picture& pic, double* ms, double* cpu = nullptr)
{
    const double before = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess proc;
    proc.start(kCommand, {pic.png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    proc.waitForFinished(300000);
    *ms = double(t.nsecsElapsed()) / 1e6;
    if (cpu)
        *cpu = cpuMs(RUSAGE_CHILDREN) - before;
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        return {};
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// The program's recognition (QR search first, then text) at the picture's display ratio.
QString runOurs(const Picture& pic, double* ms, double* cpu = nullptr)
{
    const double ratio = pic.ratio;
    PixelMagic::setDprSource([ratio] { return ratio; });
    QString text;
    const double before = cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    PixelMagic::ocr(pic.shot.image, [&](const QString& s) { text = s; });
    *ms = double(t.nsecsElapsed()) / 1e6;
    if (cpu)
        *cpu = cpuMs(RUSAGE_SELF) - before;
    PixelMagic::setDprSource({});
    return text;
}

// Ours and the command in turns, so that a busy machine slows both alike; the time is ours, the
// counters the means of both, their ratio (target: at most 1.0), the word recall of both (target:
// ours at least the command's) and the processor time of both.
void recognitionAgainstCommand(benchmark::State& state, double ratio)
{
    Picture pic;
    if (!prepare(pic, ratio)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    double ours = 0, theirs = 0, ourRecall = 0, theirRecall = 0, ourCpu = 0, theirCpu = 0;
    for (auto _ : state) {
        double ms = 0, cpu = 0;
        const QString text = runOurs(pic, &ms, &cpu);
        ours += ms;
        ourCpu += cpu;
        state.SetIterationTime(ms / 1000);
        ourRecall = screenpictures::recall(pic.shot.words, text);
        const QString reading = runCommand(pic, &ms, &cpu);
        if (reading.isEmpty()) {
            state.SkipWithError("the tesseract command gave no reading (is tesseract-ocr installed?)");
            return;
        }
        theirs += ms;
        theirCpu += cpu;
        theirRecall = screenpictures::recall(pic.shot.words, reading);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["command_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["recall"] = ourRecall;
    state.counters["command_recall"] = theirRecall;
    state.counters["ours_cpu_ms"] = ourCpu / n;
    state.counters["command_cpu_ms"] = theirCpu / n;
}

void BM_Recognition1080p(benchmark::State& state)
{
    recognitionAgainstCommand(state, 1);
}
BENCHMARK(BM_Recognition1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_Recognition4KAtRatio2(benchmark::State& state)
{
    recognitionAgainstCommand(state, 2);
}
BENCHMARK(BM_Recognition4KAtRatio2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The command alone on the 1080p picture: the peer's own figure in the same run.
void BM_RecognitionCommand1080p(benchmark::State& state)
{
    Picture pic;
    if (!prepare(pic, 1)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    double theirRecall = 0;
    for (auto _ : state) {
        double ms = 0;
        const QString reading = runCommand(pic, &ms);
        if (reading.isEmpty()) {
            state.SkipWithError("the tesseract command gave no reading (is tesseract-ocr installed?)");
            return;
        }
        state.SetIterationTime(ms / 1000);
        theirRecall = screenpictures::recall(pic.shot.words, reading);
    }
    state.counters["recall"] = theirRecall;
}
BENCHMARK(BM_RecognitionCommand1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The screenshot-like window picture at ratio 1, ours against the command as above.
void BM_RecognitionWindow1080p(benchmark::State& state)
{
    Picture pic;
    pic.ratio = 1;
    pic.shot.image = benchimages::screenshot(1920, 1080);
    pic.png = pic.dir.filePath(QStringLiteral("window.png"));
    QFile f(pic.png);
    if (!f.open(QIODevice::WriteOnly) || f.write(platform::imageio::encodePng(pic.shot.image, 72)) <= 0) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    f.close();
    double ours = 0, theirs = 0;
    qsizetype chars = 0, commandChars = 0;
    for (auto _ : state) {
        double ms = 0;
        chars = runOurs(pic, &ms).simplified().size();
        ours += ms;
        state.SetIterationTime(ms / 1000);
        commandChars = runCommand(pic, &ms).simplified().size();
        theirs += ms;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["command_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["chars"] = double(chars);
    state.counters["command_chars"] = double(commandChars);
}
BENCHMARK(BM_RecognitionWindow1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
