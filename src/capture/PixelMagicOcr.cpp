#include "capture/PixelMagic.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/vision/VisionEngine.h"

#include <mutex>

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
    const vision::TextResult result = vision::engine().recognizeText(cgImage, request);
    if (!result.ok) {
        Telemetry::shared().oops(QStringLiteral("textRects(cgImage:onReady:)"), failureMessage(result.error));
        return;
    }
    const double w = cgImage.width(), h = cgImage.height();
    std::vector<TextBox> boxes;
    for (const auto& obs : result.observations) {
        if (!obs.text || obs.boundingBox.isEmpty())
            continue;
        const QRectF& b = obs.boundingBox;
        boxes.push_back({QRectF(b.x() * w, b.y() * h, b.width() * w, b.height() * h), *obs.text});
    }
    onReady(boxes);
}

} // namespace PixelMagic
