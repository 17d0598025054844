// Text recognition of whole screenshots against the engine's own command (/usr/bin/tesseract,
// English, as the program recognises with its default language) on the same picture, saved as
// the program saves a capture of that display ratio. Every case sets the display ratio it is
// about, so that no case depends on what ran before it.

#include "ScreenshotImages.h"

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

#include <map>

namespace {

const QString kCommand = QStringLiteral("/usr/bin/tesseract");

// Two terminal windows side by side, as a screen at a display ratio shows them: directory
// listings and build output in a monospaced font on a dark ground.
struct Shot {
    QImage image;
    QStringList words; // every word drawn, in order
};

Shot twoTerminals(double ratio)
{
    Shot shot;
    shot.image = QImage(int(1920 * ratio), int(1080 * ratio), QImage::Format_ARGB32_Premultiplied);
    shot.image.fill(QColor(36, 40, 48));
    QPainter p(&shot.image);
    p.scale(ratio, ratio);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(15);
    p.setFont(f);
    const char* const words[] = {"total", "drwxr-xr-x", "root", "src", "build", "make", "config", "4096",
                                 "Dec", "27", "main.cpp", "include", "git", "status", "branch", "commit",
                                 "origin", "-rw-r--r--", "warning", "linking", "target", "tests", "passed", "install"};
    quint32 seed = 7;
    for (int column = 0; column < 2; ++column) {
        const int x = 12 + column * 960;
        p.fillRect(x - 6, 8, 940, 1064, QColor(24, 26, 32));
        p.setPen(QColor(222, 222, 222));
        for (int y = 30; y < 1060; y += 20) {
            QString line;
            for (int k = 0; k < 6; ++k) {
                seed = seed * 1103515245u + 12345u;
                const QString w = QString::fromLatin1(words[(seed >> 16) % (sizeof words / sizeof *words)]);
                line += w + QLatin1Char(' ');
                shot.words << w;
            }
            p.drawText(x, y, line);
        }
    }
    return shot;
}

// The share of the drawn words that a reading holds, each counted once for every time it was drawn.
double recall(const QStringList& truth, const QString& reading)
{
    std::map<QString, int> found;
    for (const QString& w : reading.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++found[w];
    int hits = 0;
    for (const QString& w : truth)
        if (auto it = found.find(w); it != found.end() && it->second > 0) {
            --it->second;
            ++hits;
        }
    return truth.isEmpty() ? 0 : double(hits) / double(truth.size());
}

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
    pic.shot = twoTerminals(ratio);
    pic.png = pic.dir.filePath(QStringLiteral("shot.png"));
    QFile f(pic.png);
    return f.open(QIODevice::WriteOnly) && f.write(platform::imageio::encodePng(pic.shot.image, 72 * ratio)) > 0;
}

// The command on the picture: its reading, and the time from its start to its end in ms.
QString runCommand(const Picture& pic, double* ms)
{
    QElapsedTimer t;
    t.start();
    QProcess proc;
    proc.start(kCommand, {pic.png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    proc.waitForFinished(300000);
    *ms = double(t.nsecsElapsed()) / 1e6;
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        return {};
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// The program's recognition (QR search first, then text) at the picture's display ratio.
QString runOurs(const Picture& pic, double* ms)
{
    const double ratio = pic.ratio;
    PixelMagic::setDprSource([ratio] { return ratio; });
    QString text;
    QElapsedTimer t;
    t.start();
    PixelMagic::ocr(pic.shot.image, [&](const QString& s) { text = s; });
    *ms = double(t.nsecsElapsed()) / 1e6;
    PixelMagic::setDprSource({});
    return text;
}

// Ours and the command in turns, so that a busy machine slows both alike; the time is ours, the
// counters the means of both, their ratio (target at ratio 1: at most 1.05) and the word recall
// of both (target: ours at least the command's).
void recognitionAgainstCommand(benchmark::State& state, double ratio)
{
    Picture pic;
    if (!prepare(pic, ratio)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    double ours = 0, theirs = 0, ourRecall = 0, theirRecall = 0;
    for (auto _ : state) {
        double ms = 0;
        const QString text = runOurs(pic, &ms);
        ours += ms;
        state.SetIterationTime(ms / 1000);
        ourRecall = recall(pic.shot.words, text);
        const QString reading = runCommand(pic, &ms);
        if (reading.isEmpty()) {
            state.SkipWithError("the tesseract command gave no reading (is tesseract-ocr installed?)");
            return;
        }
        theirs += ms;
        theirRecall = recall(pic.shot.words, reading);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["command_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["recall"] = ourRecall;
    state.counters["command_recall"] = theirRecall;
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
        theirRecall = recall(pic.shot.words, reading);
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
