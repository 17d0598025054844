#include "platform/vision/VisionEngine.h"

#include "platform/vision/TesseractText.h"
#include "platform/vision/ZxingQr.h"

#include <mutex>

namespace platform::vision {

namespace {

// Tesseract for text, ZXing for QR codes; Linux offers no subject-segmentation model.
class LinuxVisionEngine final : public VisionEngine {
public:
    TextResult recognizeText(const QImage& image, const TextRequest& request) override
    {
        return recognizeWithTesseract(image, request);
    }
    std::vector<QString> readQRCodes(const QImage& image) override { return readQRWithZxing(image); }
    MaskResult foregroundMask(const QImage&) override { return {}; }
};

std::mutex& engineLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<VisionEngine>& current()
{
    static std::shared_ptr<VisionEngine> e;
    return e;
}

struct CodeToPack {
    const char* code;
    const char* pack;
};

// The recogniser's languages in its order, with their packs.
constexpr CodeToPack kLanguages[] = {
    {"en-US", "eng"}, {"fr-FR", "fra"}, {"it-IT", "ita"}, {"de-DE", "deu"},
    {"es-ES", "spa"}, {"pt-BR", "por"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
    {"yue-Hans", "chi_sim"}, {"yue-Hant", "chi_tra"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"},
    {"ru-RU", "rus"}, {"uk-UA", "ukr"}, {"th-TH", "tha"}, {"vi-VT", "vie"},
};

} // namespace

VisionEngine& engine()
{
    std::lock_guard guard(engineLock());
    if (!current())
        current() = std::make_shared<LinuxVisionEngine>();
    return *current();
}

void setEngine(std::shared_ptr<VisionEngine> e)
{
    std::lock_guard guard(engineLock());
    current() = std::move(e);
}

QString tesseractLanguage(const QString& code)
{
    for (const auto& l : kLanguages)
        if (code == QLatin1String(l.code))
            return QString::fromLatin1(l.pack);
    // A code of another region of a known language ("de-AT", "pt-PT", "vi-VN").
    const QString base = code.section(QLatin1Char('-'), 0, 0);
    if (base == QLatin1String("zh") || base == QLatin1String("yue"))
        return code.contains(QLatin1String("Hant")) ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
    for (const auto& l : kLanguages)
        if (!base.isEmpty() && QString::fromLatin1(l.code).section(QLatin1Char('-'), 0, 0) == base)
            return QString::fromLatin1(l.pack);
    return {};
}

QStringList supportedLanguages()
{
    const QStringList installed = installedTesseractPacks();
    QStringList out;
    for (const auto& l : kLanguages)
        if (installed.contains(QString::fromLatin1(l.pack)))
            out << QString::fromLatin1(l.code);
    return out;
}

} // namespace platform::vision
