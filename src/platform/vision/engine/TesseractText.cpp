#include "platform/vision/engine/TesseractText.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>


#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace platform::vision {

namespace {

// Tesseract keeps some parameters (the debug file among them) in globals that every engine
// instance shares, and Init and SetVariable write them without a lock of their own: two
// recognitions starting at once raced on them. Engines are set up one at a time; recognition
// itself runs in parallel.
std::mutex& setupLock()
{
    static std::mutex m;
    return m;
}

// The engine's own notices would go to standard error; the global is set once, before any
// engine reads it.
void silenceEngineOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

// Engines are torn down under the same lock as they are set up.
struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        std::lock_guard setup(setupLock());
        api->End();
        delete api;
    }
};

// The lowest resolution the engine believes: what its own command uses for a picture that
// declares none (a screen picture has no physical size). Given it, the engine estimates the
// real one from the size of the text.
constexpr int kEstimateResolution = 70;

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
    std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api;
    const QByteArray dataPath = dir.toLocal8Bit();
    const QByteArray langs = packs.join(QLatin1Char('+')).toLatin1();
    bool ready = false;
    {
        std::lock_guard setup(setupLock());
        api.reset(new tesseract::TessBaseAPI());
        std::vector<std::string> configNames, varNames, varValues;
        if (request.level == RecognitionLevel::Fast) {
            // No word lists and no second pass over inverted lines.
            varNames = {"load_system_dawg", "load_freq_dawg"};
            varValues = {"0", "0"};
        }
        if (api->Init(dataPath.isEmpty() ? nullptr : dataPath.constData(), langs.constData(),
                      tesseract::OEM_LSTM_ONLY, nullptr, 0, &varNames, &varValues, false)
            != 0) {
            result.error = QStringLiteral("cannot load the language packs ") + QString::fromLatin1(langs);
        } else {
            if (request.level == RecognitionLevel::Fast)
                api->SetVariable("tessedit_do_invert", "0");
            api->SetPageSegMode(tesseract::PSM_AUTO);
            ready = true;
        }
    }
    // Not under the lock here: the deleter takes it itself.
    if (!ready)
        return result;

    // The picture as it is, as the engine's own command reads it: enlarging screen text reads
    // some pictures better and others worse (field borders become "|", digits inside fields are
    // lost), and costs four times the pixels.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    api->SetSourceResolution(kEstimateResolution);

#ifdef _OPENMP
    // The engine splits parts of its work over a fixed number of threads. When most cores are
    // busy its threads wait on each other (on a loaded desktop a page took five times as long),
    // so the runtime then gives this recognition only the cores that are free; on a quiet
    // machine that choice costs more than it saves, and the engine gets its threads as asked.
    double load = 0;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    omp_set_dynamic(getloadavg(&load, 1) == 1 && load > cores / 2.0 ? 1 : 0);
#endif

    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(request.deadlineMs);
    const int status = api->Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
        result.error = QStringLiteral("recognition took longer than %1 ms").arg(request.deadlineMs);
        return result;
    }
    if (status != 0) {
        result.error = QStringLiteral("recognition failed");
        return result;
    }

    const double w = rgb.width(), h = rgb.height();
    const double minHeight = request.minimumTextHeight * h;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            if (bottom - top < minHeight)
                continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            TextObservation obs;
            QString line = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            if (!line.isEmpty())
                obs.text = line;
            // Image space: origin at the bottom left.
            obs.boundingBox = QRectF(left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h);
            result.observations.push_back(std::move(obs));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    result.ok = true;
    return result;
}

} // namespace platform::vision
