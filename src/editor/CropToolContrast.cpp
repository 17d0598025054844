// The contrast read-out of the selection: the brightest and the darkest sampled colour.
#include "editor/CropTool.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Contrast.h"
#include "capture/PixelMagic.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cmath>

namespace {

const QString kStopwatch = QStringLiteral("getContrast");

// The colour is kept with its luminance, so the search compares one number per pixel and still
// knows the colour at the end.
struct Sample {
    uint8_t r = 0, g = 0, b = 0;
    double lum = 0;
};

} // namespace

// Limits the work to roughly 640000 samples. A 1600 by 1600 selection gives 2560000 / 640000 = 4,
// whose root is 2, so every second pixel is read in both directions. Smaller selections stay at
// step 1, so no pixel is read twice.
double CropTool::samplingStep(double width, double height)
{
    return std::max(std::sqrt(width * height / 640000.0), 1.0);
}

std::optional<CropTool::ContrastPair> CropTool::measureContrast(const CurrentImage& image, const Rect& crop,
                                                                const Rect& selection)
{
    if (!image.pixels)
        return std::nullopt;
    Rect r = selection;
    // The selection is relative to the crop, so it is clipped to a rectangle at 0, 0 with the
    // crop's size; the crop's origin is added later, for each pixel.
    r.clip(Rect{0, 0, crop.width, crop.height});
    const double minX = r.x1, maxX = r.x1 + r.width, minY = r.y1, maxY = r.y1 + r.height;
    const double t = samplingStep(r.width, r.height);
    // Both searches start at the opposite extreme, so real pixels can replace them. The
    // comparisons are strict, so of equally bright pixels the first one found is kept.
    Sample darkest{255, 255, 255, 1.0};
    Sample brightest{0, 0, 0, 0.0};
    const PixelSnapshot& px = *image.pixels;
    // Positions are computed from the index instead of by repeated adding, so rounding errors of a
    // fractional step don't build up. The negated tests also end the loops if a bound is not a
    // number.
    for (qint64 i = 0;; ++i) {
        const double x = minX + double(i) * t;
        if (!(x < maxX))
            break;
        for (qint64 j = 0;; ++j) {
            const double y = minY + double(j) * t;
            if (!(y < maxY))
                break;
            const int column = int(crop.x1) + int(std::floor(x));
            // Selection y counts upwards and pixel rows count downwards. With a crop height of
            // 100, y 0 reads row 99 of the crop and y 99 reads row 0.
            const int row = int(crop.y1) + int(crop.height - 1 - std::floor(y));
            const auto p = px.pixel(column, row);
            if (!p)
                continue;
            const double lum = Contrast::luminance(p->r, p->g, p->b);
            if (lum < darkest.lum)
                darkest = {p->r, p->g, p->b, lum};
            if (lum > brightest.lum)
                brightest = {p->r, p->g, p->b, lum};
        }
    }
    // The search runs on the raw pixel values, and only the two winners are converted, which
    // spares a colour conversion for each sample.
    const RGBColor dark = PixelMagic::convertColorSpaces(image, darkest.r, darkest.g, darkest.b).rgb;
    const RGBColor light = PixelMagic::convertColorSpaces(image, brightest.r, brightest.g, brightest.b).rgb;
    // The 0.05 on both sides keeps the divisor above zero for black; white against black gives
    // 1.05 / 0.05 = 21.
    const double wcag = Contrast::roundRatio((Contrast::luminance(light.r, light.g, light.b) + 0.05) /
                                             (Contrast::luminance(dark.r, dark.g, dark.b) + 0.05));
    const double lc = Contrast::apca(Contrast::screenLuminance(dark.r, dark.g, dark.b),
                                     Contrast::screenLuminance(light.r, light.g, light.b));
    return ContrastPair{wcag, lc};
}

// Measures at once on the caller's thread and leaves the stored contrast alone, unlike
// updateContrast.
std::optional<CropTool::ContrastPair> CropTool::getContrast(const Rect& crop) const
{
    if (!on)
        return std::nullopt;
    Stopwatch::start(kStopwatch);
    auto result = measureContrast(PixelMagic::currentImage(), crop, selection);
    Stopwatch::print(kStopwatch);
    return result;
}

void CropTool::updateContrast()
{
    // Everything the measurement reads is copied here, on the main thread; the pixel copy is
    // immutable and shared. Only the newest measurement is shown.
    const quint64 generation = ++contrastGeneration_;
    // The serial identifies this tool object. A later tool may reach the same generation number,
    // so the generation alone would not tell them apart.
    const quint64 serial = serial_;
    // The generation has already moved on, so a call with the tool off still makes a running
    // measurement outdated.
    if (!on)
        return;
    const Rect crop = Framer::shared().crop;
    const Rect sel = selection;
    const CurrentImage image = PixelMagic::currentImage();
    // The task captures copies and not the tool itself, so the tool may be destroyed while it
    // runs.
    QThreadPool::globalInstance()->start([image, crop, sel, generation, serial] {
        Stopwatch::start(kStopwatch);
        const auto result = measureContrast(image, crop, sel);
        Stopwatch::print(kStopwatch);
        // The result goes back through the application object's event loop, so the tool's fields
        // and layers are not touched from the pool thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [result, generation, serial] {
            if (!CropTool::exists())
                return;
            CropTool& tool = CropTool::shared();
            if (tool.serial_ != serial || tool.contrastGeneration_ != generation || !tool.on)
                return;
            tool.contrast = result;
            tool.layout(false);
            Painter::shared().repaintNow(false);
        }, Qt::QueuedConnection);
    });
}

void CropTool::contrastLabelClicked(bool option)
{
    Settings& settings = Settings::shared();
    if (option) {
        const QString type = settings.getString(QStringLiteral("contrastType"), QStringLiteral("wcag2"));
        settings.setContrastType(type == QLatin1String("apca") ? QStringLiteral("wcag2") : QStringLiteral("apca"));
        requestRepaint();
        return;
    }
    if (!contrast)
        return;
    // The first three characters are the "W: " or "A: " prefix from contrastLabel, which the full
    // titles replace.
    const QString title = QStringLiteral("WCAG 2.0 Contrast Ratio: ") + contrastLabel(*contrast, "wcag2").mid(3) +
                          QStringLiteral(" \n APCA Contrast Ratio: ") + contrastLabel(*contrast, "apca").mid(3);
    Notifier::shared().alert(title, QStringLiteral("Contrast ratio within the selection box. W3C accessibility guidelines "
                                                   "recommend WCAG contrast ratio of at least 4.5 for regular text and "
                                                   "3.0 for large text and UI elements."));
    Telemetry::shared().track(QStringLiteral("inlinehelp"), {{"method", "Contrast"}});
}
