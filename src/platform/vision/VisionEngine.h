#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// The image-recognition services: text recognition with languages, levels and line boxes, QR-code
// detection, and foreground (subject) masks. The program uses the Linux engine; tests may put a
// fake in its place.
namespace platform::vision {

enum class RecognitionLevel { Fast, Accurate };

// How the page is laid out before its lines are read: in blocks and lines in reading order, or
// as sparse text, every piece of text found on its own in no order (short words apart from the
// rest, such as counts, times and dates, which the automatic layout may drop).
enum class PageLayout { Automatic, SparseText };

struct TextRequest {
    QStringList languages;             // recogniser codes such as "en-US", "zh-Hans"; empty: English
    RecognitionLevel level = RecognitionLevel::Accurate;
    double minimumTextHeight = 0;      // fraction of the image height; lower lines are dropped
    PageLayout layout = PageLayout::Automatic;
    int deadlineMs = 30000;            // recognition stops and fails after this
};

struct TextObservation {
    std::optional<QString> text; // the best candidate; none when the line has no candidate
    QRectF boundingBox;          // normalised to 0–1, origin at the bottom left of the image
};

struct TextResult {
    bool ok = false;
    QString error; // why it failed, for the error line
    std::vector<TextObservation> observations;
};

struct MaskResult {
    std::optional<QImage> mask; // one byte a pixel (Format_Grayscale8), 255 inside a subject
    QString error;              // set when the request itself failed
};

class VisionEngine {
public:
    virtual ~VisionEngine() = default;
    virtual TextResult recognizeText(const QImage& image, const TextRequest& request) = 0;
    // The messages of the QR codes found, in reading order.
    virtual std::vector<QString> readQRCodes(const QImage& image) = 0;
    // The mask of every subject in the image; none when there is no subject (or no model).
    virtual MaskResult foregroundMask(const QImage& image) = 0;
};

VisionEngine& engine();

// The Linux engine keeps the text engines of a recognition set up, idle, for the next one, and
// lets them go this long after the last recognition.
inline constexpr double kIdleEngineSeconds = 60;
// How many it keeps now.
std::size_t idleTextEngines();

// Installs an engine (tests); nullptr restores the Linux engine.
void setEngine(std::shared_ptr<VisionEngine> e);

// The Tesseract language pack of a recogniser code ("en-US" → "eng", "zh-Hant" → "chi_tra");
// empty for a code without one.
QString tesseractLanguage(const QString& code);
// The recogniser codes whose language packs are installed, in the recogniser's order.
QStringList supportedLanguages();
// The packs ("eng", "deu", …) in the tessdata folder; empty when there is none.
QStringList installedTesseractPacks();
// The tessdata folder in use: $TESSDATA_PREFIX when it holds packs, else the system's.
QString tessdataDir();

} // namespace platform::vision
