#include "capture/PixelMagic.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/vision/VisionEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vision = platform::vision;

namespace {

std::mutex& dprLock()
{
    static std::mutex m;
    return m;
}

std::function<double()>& dprSource()
{
    static std::function<double()> f;
    return f;
}

double currentDpr()
{
    std::function<double()> f;
    {
        std::lock_guard guard(dprLock());
        f = dprSource();
    }
    const double dpr = f ? f() : 1.0;
    return std::isfinite(dpr) && dpr > 0 ? dpr : 1.0;
}

QString primaryLanguage()
{
    return Settings::shared().getString(QStringLiteral("primaryOCRLang"), QStringLiteral("en-US"));
}

// Text lower than 6 device pixels is not recognised.
double minimumTextHeight(const QImage& img)
{
    return double(float(currentDpr() * 6.0 / img.height()));
}

// The readings of the text to conceal run this many at once.
constexpr int kReadingsAtOnce = 4;
// A picture is read enlarged only while the enlargement stays below this many pixels.
constexpr double kMostEnlargedPixels = 16.0e6;

QString failureMessage(const QString& error)
{
    return QStringLiteral("Unable to perform the OCR requests: ") + error + QStringLiteral(".");
}

} // namespace

namespace PixelMagic {

void setDprSource(std::function<double()> dpr)
{
    std::lock_guard guard(dprLock());
    dprSource() = std::move(dpr);
}

QStringList ocrLanguages(const QString& primary)
{
    if (primary == QLatin1String("en-US"))
        return {};
    if (primary.contains(QLatin1String("zh")))
        return {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en-US")};
    if (primary.contains(QLatin1String("yue")))
        return {QStringLiteral("yue-Hans"), QStringLiteral("yue-Hant"), QStringLiteral("en-US")};
    return {primary, QStringLiteral("en-US")};
}

QString collectRecognizedText(const std::vector<std::optional<QString>>& candidates)
{
    QStringList lines;
    for (const auto& c : candidates)
        if (c)
            lines << *c;
    QString text = lines.join(QLatin1Char('\n'));
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("\uFF0C"), QStringLiteral(", ")},
        {QStringLiteral("\uFF08"), QStringLiteral(" (")},
        {QStringLiteral("\uFF09"), QStringLiteral(") ")},
        {QStringLiteral("\uFF0D"), QStringLiteral("-")},
        {QStringLiteral("\uFF0E"), QStringLiteral(". ")},
        {QStringLiteral("\uFF01"), QStringLiteral("! ")},
        {QStringLiteral("\uFF04"), QStringLiteral("$")},
        {QStringLiteral("\uFF05"), QStringLiteral("%")},
        {QStringLiteral("\uFF02"), QStringLiteral("\"")},
        {QStringLiteral("  "), QStringLiteral(" ")},
    };
    for (const auto& [from, to] : replacements)
        text.replace(from, to);
    return text;
}

std::optional<QString> readQR(const QImage& cgImage)
{
    if (cgImage.isNull())
        return std::nullopt;
    QString all;
    for (const QString& message : vision::engine().readQRCodes(cgImage))
        all += message + QLatin1Char('\n');
    const QString trimmed = all.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void ocr(const QImage& cgImage, const std::function<void(const QString&)>& onReady,
         const std::function<void(const QString& reason)>& onFailure)
{
    if (cgImage.width() < 4 || cgImage.height() < 4) {
        onReady(QString());
        return;
    }
    if (const auto qr = readQR(cgImage)) {
        onReady(*qr);
        return;
    }
    vision::TextRequest request;
    request.languages = ocrLanguages(primaryLanguage());
    request.level = vision::RecognitionLevel::Accurate;
    request.minimumTextHeight = minimumTextHeight(cgImage);
    const vision::TextResult result = vision::engine().recognizeText(cgImage, request);
    if (!result.ok) {
        Telemetry::shared().oops(QStringLiteral("ocr(cgImage:onReady:)"), failureMessage(result.error));
        // A failure is not an empty area: the caller learns why nothing was read.
        if (onFailure)
            onFailure(result.error);
        return;
    }
    std::vector<std::optional<QString>> candidates;
    for (const auto& obs : result.observations)
        candidates.push_back(obs.text);
    onReady(collectRecognizedText(candidates));
}

void textRects(const QImage& cgImage, const std::function<void(const std::vector<TextBox>&)>& onReady)
{
    if (cgImage.isNull())
        return;
    vision::TextRequest request;
    request.languages = ocrLanguages(primaryLanguage());
    // The boxes are what gets concealed: they are read as thoroughly as the text recognition
    // reads, so that nothing it can read is left in the open. Callers run this off the main thread.
    request.level = vision::RecognitionLevel::Accurate;
    request.minimumTextHeight = minimumTextHeight(cgImage);

    // The automatic layout drops short words standing apart (counts, times, dates at the end of
    // a row) and light text on a dark bar; the sparse layout finds the former, the picture's
    // inverse the latter. Text of a display at ratio 1 is small for the recogniser, which misses
    // words a user reads there: such a picture is read enlarged to a ratio of 2 as well. Every
    // box any reading finds is concealed.
    std::vector<QImage> pictures{cgImage.convertToFormat(QImage::Format_RGB32)};
    const double pixels = double(cgImage.width()) * cgImage.height();
    if (currentDpr() < 2 && pixels * 4 <= kMostEnlargedPixels)
        pictures.push_back(pictures[0].scaled(cgImage.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    for (std::size_t i = 0, n = pictures.size(); i < n; ++i) {
        QImage inverse = pictures[i];
        inverse.invertPixels();
        pictures.push_back(std::move(inverse));
    }
    struct Reading {
        const QImage* image;
        vision::PageLayout layout;
        vision::TextResult result;
    };
    std::vector<Reading> readings;
    for (const QImage& picture : pictures)
        for (const auto layout : {vision::PageLayout::Automatic, vision::PageLayout::SparseText})
            readings.push_back({&picture, layout, {}});

    // A few at once, each by an engine of its own; what a helper that cannot start leaves, the
    // others read.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < readings.size();) {
            vision::TextRequest own = request;
            own.layout = readings[i].layout;
            readings[i].result = vision::engine().recognizeText(*readings[i].image, own);
        }
    };
    std::vector<std::thread> helpers;
    for (int h = 1; h < kReadingsAtOnce; ++h) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();

    const double w = cgImage.width(), h = cgImage.height();
    std::vector<TextBox> boxes;
    for (const Reading& r : readings) {
        if (!r.result.ok) {
            // Part of the readings could leave text in the open: none is delivered.
            Telemetry::shared().oops(QStringLiteral("textRects(cgImage:onReady:)"), failureMessage(r.result.error));
            return;
        }
        for (const auto& obs : r.result.observations) {
            if (obs.boundingBox.isEmpty())
                continue;
            const QRectF& b = obs.boundingBox;
            const QRectF rect(b.x() * w, b.y() * h, b.width() * w, b.height() * h);
            const bool known = std::any_of(boxes.begin(), boxes.end(), [&rect](const TextBox& t) { return t.rect == rect; });
            // A line without a candidate is still text on the screen: it is concealed all the same.
            if (!known)
                boxes.push_back({rect, obs.text.value_or(QString())});
        }
    }
    onReady(boxes);
}

} // namespace PixelMagic
