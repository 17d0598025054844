/*
 * Turns an 8-bit colour into display and copy text, brings colours from an image's colour space
 * into sRGB, and computes brightness and a saturated variant. For text, the stored setting selects
 * a row of templates, whose placeholders are then filled from a list of values. Conversion uses
 * the image passed in, or the current image when none is passed.
 */
#include "capture/OKLCH.h"
#include "capture/PixelMagic.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"

#include <QColorTransform>

#include <cmath>
#include <limits>

namespace {

QString hex2(uint8_t v)
{
    return QStringLiteral("%1").arg(uint(v), 2, 16, QLatin1Char('0')).toUpper();
}

QString fixed2(double v)
{
    return QString::asprintf("%0.2F", v);
}

// Nearest whole number, halves away from zero; "0" for what is not finite or does not fit.
QString whole(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    const double r = std::round(v);
    // The upper test is >= because the largest qint64 becomes 2^63 as a double, which no longer
    // fits.
    if (r < double(std::numeric_limits<qint64>::min()) || r >= double(std::numeric_limits<qint64>::max()))
        return QStringLiteral("0");
    return QString::number(qint64(r));
}

uint8_t channelByte(float component)
{
    if (!std::isfinite(component))
        return 0;
    // A component of 0.5 gives 127.5 and so 128; the clamp catches components outside 0 to 1.
    return uint8_t(std::clamp(std::lround(double(component) * 255.0), 0L, 255L));
}

} // namespace

namespace PixelMagic {

std::pair<QString, QString> colorText(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<std::pair<QString, QString>> pairs = {
        {"%rh", hex2(r)}, {"%gh", hex2(g)}, {"%bh", hex2(b)},
        {"%rd", QString::number(r)}, {"%gd", QString::number(g)}, {"%bd", QString::number(b)},
        {"%rf", fixed2(r / 255.0)}, {"%gf", fixed2(g / 255.0)}, {"%bf", fixed2(b / 255.0)},
    };
    const QString chosen = Settings::shared().getString(QStringLiteral("colorFormat"), QStringLiteral("HEX"));
    const auto& table = colorFormats();
    // The first row stands in when the stored identifier matches none, so the table must not be
    // empty.
    const ColorFormat* row = &table.front();
    for (const auto& f : table) {
        if (f.identifier == chosen) {
            row = &f;
            break;
        }
    }
    if (row->identifier.contains(QStringLiteral("OKLCH"))) {
        const OKLCH::Vec3 lch = OKLCH::fromRGB(r, g, b);
        pairs.insert(pairs.end(), {
            {"%ld", whole(lch[0] * 100)}, {"%cd", whole(lch[1] * 100)}, {"%hd", whole(lch[2])},
            {"%lf", fixed2(lch[0] * 100)}, {"%cf", fixed2(lch[1])}, {"%hf", fixed2(lch[2])},
        });
    }
    QString display = row->shortTemplate;
    QString copy = row->copyTemplate;
    // The values hold no percent sign, so text filled in for one pair cannot become a placeholder
    // for a later one.
    for (const auto& [placeholder, value] : pairs) {
        display.replace(placeholder, value);
        copy.replace(placeholder, value);
    }
    return {display, copy};
}

ColorSample convertColorSpaces(uint8_t r, uint8_t g, uint8_t b)
{
    return convertColorSpaces(currentImage(), r, g, b);
}

ColorSample convertColorSpaces(const CurrentImage& image, uint8_t r, uint8_t g, uint8_t b)
{
    // Without a source the colour has alpha 0, which sets it apart from a real black pixel.
    if (!image.source)
        return {RGBColor{0, 0, 0}, QColor(0, 0, 0, 0)};
    QColor color = QColor::fromRgb(r, g, b);
    // An image without a colour space of its own holds sRGB values, as X11 screen images do.
    const QColorSpace& space = image.colorSpace;
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        // One transform is kept per thread, so no lock is needed and sampling many pixels of one
        // image builds it once. The cached space starts out invalid and therefore differs from the
        // first valid space.
        thread_local QColorSpace cachedSpace;
        thread_local QColorTransform cachedTransform;
        if (cachedSpace != space) {
            cachedSpace = space;
            cachedTransform = space.transformationToColorSpace(QColorSpace::SRgb);
        }
        const QColor mapped = cachedTransform.map(color);
        if (mapped.isValid())
            color = mapped.toRgb();
        else
            Telemetry::shared().oops(QStringLiteral("convertColorSpaces(r:g:b:)"),
                                     QStringLiteral("Color conversion failed"));
    }
    const RGBColor rgb{channelByte(color.redF()), channelByte(color.greenF()), channelByte(color.blueF())};
    return {rgb, color};
}

double brightness(const QColor& color)
{
    if (!color.isValid())
        return 0;
    const QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
}

// Stretches the channels so that the smallest becomes 0 and the largest 1, with the middle one
// keeping its relative place. Red 200, green 100, blue 50 gives 1, 50/150 = 0.33 and 0. The result
// is opaque whatever alpha came in.
QColor saturated(const QColor& color)
{
    if (!color.isValid())
        return color;
    const QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const double v[3] = {c.redF(), c.greenF(), c.blueF()};
    const double r = v[0], g = v[1], b = v[2];
    const int m = r >= g ? 1 : 0;  // the smaller of red and green, green on a tie
    const int mx = g >= r ? 1 : 0; // the larger, green on a tie
    const int smallest = v[m] < b ? m : 2;
    const int largest = b < v[mx] ? mx : 2;
    int middle;
    // When red and green tie above blue, m and mx both name green, so the g < r test has to pick
    // red as the middle.
    if (b < v[mx])
        middle = v[m] < b ? 2 : (g < r ? 1 : 0);
    else
        middle = v[m] < b ? (m == 0 ? 1 : 0) : 1;
    const double value = (v[middle] - v[smallest]) / std::max(v[largest] - v[smallest], 0.01);
    double out[3] = {0, 0, 0};
    out[smallest] = 0;
    out[largest] = 1;
    out[middle] = value;
    return QColor::fromRgbF(float(out[0]), float(out[1]), float(out[2]), 1.0f);
}

} // namespace PixelMagic
