#include "platform/vision/engine/TesseractText.h"

#include "platform/vision/engine/TesseractEngines.h"
#include "platform/vision/engine/TextParts.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QElapsedTimer>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace platform::vision {

namespace {

// The engine's own notices would go to standard error; the global is set once, before any
// engine reads it.
void silenceEngineOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        std::lock_guard setup(engineSetupLock());
        api.SetVariable("debug_file", "/dev/null");
    });
}

// The lowest resolution the engine believes: what its own command uses for a picture that
// declares none (a screen picture has no physical size). Given it, the engine estimates the
// real one from the size of the text.
constexpr int kEstimateResolution = 70;

// A picture smaller than this is read whole: its parts would be read hardly sooner.
constexpr qint64 kLeastPixelsToSplit = 512 * 512;
// A picture of a whole screen (1920 × 1080 pixels or more) is parted by its pixels, so that every
// engine starts at once; a smaller one (a dialog, a window) by the engine's own layout analysis,
// which is quick there and finds what stands apart in a window (a title bar's light words).
constexpr qint64 kLeastPixelsOfAScreen = 1920 * 1080;

unsigned cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// The engine's own parallel parts stay on the thread that runs it. They split the gates of a
// line over four threads that spin between the many small steps of a line: on screenshots one
// thread read a page 15-25 % sooner than four, and two engines with four threads each on four
// cores took seven times as long as one engine for the same page, where two engines with one
// thread each took half as long. The runtime's setting is made on every thread that reads, as
// it may be kept per thread.
void engineOnThisThreadAlone()
{
#ifdef _OPENMP
    omp_set_max_active_levels(0);
#endif
}

// Parts are read by as many engines at once as there are parts, one core each, on at most half
// the cores and by at most four engines.
int enginesForParts(std::size_t parts)
{
    return int(std::min<std::size_t>({parts, std::size_t(kMostIdleEnginesOfAKind), std::max(1u, cores() / 2)}));
}

// The recognition's time: it starts when the first engine has the picture, and covers the
// layout analysis and every part read.
class Deadline {
public:
    explicit Deadline(int ms)
        : ms_(ms)
    {
        started_.start();
    }
    // What is left, in ms; 0 or less when the time is up.
    qint64 left() const { return ms_ - started_.elapsed(); }
    QString exceeded() const { return QStringLiteral("recognition took longer than %1 ms").arg(ms_); }

private:
    int ms_;
    QElapsedTimer started_;
};

struct Page {
    double width = 1, height = 1;
    double minimumLineHeight = 0; // pixels
};

// The parts of a picture smaller than a screen that can be read on their own, in reading order:
// the text blocks the layout analysis finds, put together while the margins around them (one and
// a half times the height of a line) meet, so that paragraphs and the lines of one window stay together and
// windows or columns apart from each other come out apart. Each part holds its blocks and its
// margin; no two parts meet. Nothing when the text is one part (the picture is then read whole);
// the engine keeps the layout it found, so a whole reading after this does not look for it again.
std::vector<QRect> separateParts(tesseract::TessBaseAPI& api, const QSize& size)
{
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it)
        return {};
    struct Part {
        QRect box;
        int first; // the first of its blocks in reading order
    };
    std::vector<Part> parts;
    std::vector<int> lineHeights;
    int block = 0;
    do {
        if (!PTIsTextType(it->BlockType()))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom) && right > left && bottom > top)
            parts.push_back({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), block++});
    } while (it->Next(tesseract::RIL_BLOCK));
    it->Begin();
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (PTIsTextType(it->BlockType()) && it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            lineHeights.push_back(bottom - top);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    if (parts.size() < 2 || lineHeights.empty())
        return {};

    std::nth_element(lineHeights.begin(), lineHeights.begin() + lineHeights.size() / 2, lineHeights.end());
    const int lineHeight = std::max(4, lineHeights[lineHeights.size() / 2]);
    const int margin = lineHeight * 3 / 2;
    const auto withMargin = [margin](const QRect& r) { return r.adjusted(-margin, -margin, margin, margin); };
    for (bool joined = true; joined && parts.size() > 1;) {
        joined = false;
        for (std::size_t i = 0; i < parts.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < parts.size() && !joined; ++j) {
                if (withMargin(parts[i].box).intersects(withMargin(parts[j].box))) {
                    parts[i] = {parts[i].box.united(parts[j].box), std::min(parts[i].first, parts[j].first)};
                    parts.erase(parts.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
            }
        }
    }
    if (parts.size() < 2)
        return {};
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.first < b.first; });
    const QRect picture(QPoint(0, 0), size);
    std::vector<QRect> out;
    for (const Part& part : parts)
        out.push_back(withMargin(part.box).intersected(picture));
    return out;
}

// Recognises what the engine is set to (the picture, or a rectangle of it) and appends its
// lines, boxes normalised to the whole picture with the origin at its bottom left. Stops early,
// failing, when stop becomes true.
bool readLines(tesseract::TessBaseAPI& api, const Page& page, const Deadline& deadline,
               const std::atomic<bool>* stop, std::vector<TextObservation>* out, QString* error)
{
    const qint64 remaining = deadline.left();
    if (remaining <= 0) {
        *error = deadline.exceeded();
        return false;
    }
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    if (stop) {
        monitor.cancel = [](void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
        monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
    }
    const int status = api.Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
        *error = deadline.exceeded();
        return false;
    }
    if (status != 0 || (stop && stop->load())) {
        *error = QStringLiteral("recognition failed");
        return false;
    }

    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return true;
    const double w = page.width, h = page.height;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        if (bottom - top < page.minimumLineHeight)
            continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        TextObservation obs;
        QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        if (!line.isEmpty())
            obs.text = line;
        // Image space: origin at the bottom left.
        obs.boundingBox = QRectF(left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h);
        out->push_back(std::move(obs));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return true;
}

// Each part read on its own, as if it had been chosen as the area to read, by a few engines at
// once; their lines in the parts' order. A part that fails fails the whole reading, and stops
// the others.
TextResult readParts(EngineLease first, const EngineKind& kind, const QImage& rgb, const std::vector<QRect>& parts,
                     const Page& page, const Deadline& deadline)
{
    std::vector<std::vector<TextObservation>> lines(parts.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorLock;
    QString error;

    const auto work = [&](EngineLease engine) {
        engineOnThisThreadAlone();
        for (std::size_t i; !stop.load() && (i = next++) < parts.size();) {
            const QRect& r = parts[i];
            engine->SetRectangle(r.x(), r.y(), r.width(), r.height());
            QString why;
            if (!readLines(*engine, page, deadline, &stop, &lines[i], &why)) {
                std::lock_guard guard(errorLock);
                // The first failure is the reason; the others are the stop it caused.
                if (!stop.exchange(true))
                    error = why;
            }
        }
    };
    // Without a thread or an engine of its own a helper leaves its share to the others.
    std::vector<std::thread> helpers;
    const auto help = [&] {
        EngineLease engine = EngineLease::take(kind, nullptr);
        if (!engine)
            return;
        engine->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        engine->SetSourceResolution(kEstimateResolution);
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        work(std::move(engine));
    };
    for (int w = 1; w < enginesForParts(parts.size()); ++w) {
        try {
            helpers.emplace_back(help);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(std::move(first));
    for (std::thread& t : helpers)
        t.join();

    TextResult result;
    if (stop.load()) {
        result.error = error;
        return result;
    }
    for (auto& part : lines)
        std::move(part.begin(), part.end(), std::back_inserter(result.observations));
    result.ok = true;
    return result;
}

} // namespace

TextResult recognizeWithTesseract(const QImage& image, const TextRequest& request, const QStringList& packs,
                                  const QString& dir)
{
    TextResult result;
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        result.error = QStringLiteral("empty image");
        return result;
    }

    silenceEngineOnce();
    const EngineKind kind{dir.toLocal8Bit(), packs.join(QLatin1Char('+')).toLatin1(), request.level};
    EngineLease engine = EngineLease::take(kind, &result.error);
    if (!engine)
        return result;

    // The picture as it is, as the engine's own command reads it: enlarging screen text reads
    // some pictures better and others worse (field borders become "|", digits inside fields are
    // lost), and costs four times the pixels.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    engine->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    engine->SetSourceResolution(kEstimateResolution);
    const Deadline deadline(request.deadlineMs);
    engineOnThisThreadAlone();

    const Page page{double(rgb.width()), double(rgb.height()), request.minimumTextHeight * rgb.height()};
    // Engines are kept for the next recognition: each is told its layout every time.
    const bool sparse = request.layout == PageLayout::SparseText;
    engine->SetPageSegMode(sparse ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_AUTO);
    // The engine reads a page one line after the other; the parts of a screen (windows, panels,
    // strips of lines) are read at once, each by the next free engine, and each as if it alone
    // had been chosen as the area to read. They are found in the pixels, so that every engine
    // starts at once. Sparse text has no parts.
    std::vector<QRect> parts;
    const int engines = enginesForParts(std::size_t(kMostIdleEnginesOfAKind));
    const qint64 pixels = qint64(rgb.width()) * rgb.height();
    if (!sparse && pixels >= kLeastPixelsOfAScreen && engines > 1)
        parts = textParts(rgb, engines);
    else if (!sparse && pixels >= kLeastPixelsToSplit && engines > 1)
        parts = separateParts(*engine, rgb.size());
    if (parts.size() > 1) {
        if (deadline.left() <= 0) {
            result.error = deadline.exceeded();
            return result;
        }
        return readParts(std::move(engine), kind, rgb, parts, page, deadline);
    }

    if (!readLines(*engine, page, deadline, nullptr, &result.observations, &result.error)) {
        result.observations.clear();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace platform::vision
