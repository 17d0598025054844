#include "backdrop/BgHelper.h"

#include "foundation/Telemetry.h"
#include "platform/layers/ImageEffects.h"
#include "platform/noise/PerlinNoise.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace BgHelper {

namespace {

constexpr QImage::Format kFormat = QImage::Format_RGBA8888_Premultiplied;

QImage asRgba(const QImage& image)
{
    return image.format() == kFormat ? image : image.convertToFormat(kFormat);
}

// The signed 32-bit seed the noise source takes.
int32_t seed32(qint64 seed)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<quint64>(seed)));
}

int shiftFor(int maxShift, uint8_t v)
{
    return int(std::floor(double(maxShift) / 255.0 * v)) - maxShift / 2;
}

} // namespace

QImage resize(const QImage& image, double width, double height)
{
    if (image.isNull() || !std::isfinite(width) || !std::isfinite(height))
        return {};
    const double w = std::trunc(width), h = std::trunc(height);
    if (w < 1 || h < 1 || w * h > 400e6)
        return {};
    return image.scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage blur(const QImage& image, double radius)
{
    if (image.isNull() || !std::isfinite(radius))
        return {};
    const QImage sharp = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out = sharp;
    const QImage blurred = layers::gaussianBlur(sharp, radius);
    QPainter p(&out);
    p.drawImage(0, 0, blurred);
    p.end();
    return out;
}

QImage blurCropped(const QImage& image, double radius)
{
    if (image.isNull() || !std::isfinite(radius) || radius < 0)
        return {};
    const int trim = int(std::lround(2 * radius));
    const int w = image.width() - 2 * trim, h = image.height() - 2 * trim;
    if (w < 1 || h < 1)
        return {};
    const QImage blurred = layers::gaussianBlur(image, radius);
    return blurred.copy(trim, trim, w, h);
}

Lab oklab(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor c = color.toRgb();
    const auto lin = [](double v) { return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double r = lin(c.redF()), g = lin(c.greenF()), b = lin(c.blueF());
    const double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
    const double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
    const double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
    const double l_ = std::cbrt(float(l)), m_ = std::cbrt(float(m)), s_ = std::cbrt(float(s));
    Lab out;
    out.L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_;
    out.a = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_;
    out.b = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_;
    out.chroma = std::sqrt(out.a * out.a + out.b * out.b);
    return out;
}

ColorTable gradientMap(std::vector<double> stops, const QList<QColor>& colors)
{
    ColorTable table{};
    const size_t n = size_t(colors.size());
    if (stops.size() < n && (stops.empty() || stops.front() != 0))
        stops.insert(stops.begin(), 0.0);
    if (stops.size() < n && stops.back() != 1)
        stops.push_back(1.0);
    if (stops.size() != n || n == 0) {
        std::printf("\nWRONG number of stops and colors\n\n");
        std::fflush(stdout);
        return table;
    }
    struct Rgb {
        double r, g, b;
    };
    std::vector<Rgb> rgb;
    for (const QColor& c : colors) {
        const QColor s = c.isValid() ? c.toRgb() : QColor(Qt::black);
        rgb.push_back({s.redF(), s.greenF(), s.blueF()});
    }
    const size_t k = stops.size();
    size_t j = 0;
    double from = 0, to = 1;
    Rgb a = rgb[0], b = rgb[0];
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        if (k > 0 && j < k - 1 && stops[j] <= t) {
            from = stops[j];
            to = stops[j + 1];
            a = rgb[j];
            b = rgb[j + 1];
            ++j;
        }
        double f = to - from == 0 ? 1.0 : (t - from) / (to - from);
        f = std::clamp(f, 0.0, 1.0);
        const auto ch = [f](double x, double y) { return uint32_t(std::clamp(int((x + f * (y - x)) * 255 + 1e-9), 0, 255)); };
        table[size_t(i)] = ch(a.r, b.r) | ch(a.g, b.g) << 8 | ch(a.b, b.b) << 16 | 255u << 24;
    }
    return table;
}

const ColorTable& greyTable()
{
    static const ColorTable grey = gradientMap({0, 1}, {QColor(0, 0, 0), QColor(255, 255, 255)});
    return grey;
}

QColor tableColor(uint32_t e)
{
    return QColor::fromRgb(int(e & 255), int((e >> 8) & 255), int((e >> 16) & 255));
}

QImage shiftGradient(const ColorTable& cmap, const QImage& tplIn, int maxShift)
{
    const QImage tpl = asRgba(tplIn);
    if (tpl.isNull()) {
        Telemetry::shared().oops(QStringLiteral("shiftGradient(cmap:tpl:maxShift:)"),
                                 QStringLiteral("Unable to get image data"));
        return {};
    }
    const int w = tpl.width(), h = tpl.height();
    QImage out(w, h, kFormat);
    if (out.isNull()) {
        Telemetry::shared().oops(QStringLiteral("shiftGradient(cmap:tpl:maxShift:)"),
                                 QStringLiteral("Unable to create output context"));
        return {};
    }
    for (int y = 0; y < h; ++y) {
        const uchar* src = tpl.constScanLine(y);
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int shift = shiftFor(maxShift, src[4 * x]);
            const int index = std::clamp(int((qint64(y + shift) * 255) / h), 0, 255);
            dst[x] = (cmap[size_t(index)] & 0x00ffffffu) | 0xff000000u;
        }
    }
    return out;
}

QImage shiftPixels(const QImage& imgIn, const QImage& tplIn, int maxShift)
{
    if (imgIn.size() != tplIn.size()) {
        Telemetry::shared().oops(QStringLiteral("shiftPixels(img:tpl:maxShift:)"),
                                 QStringLiteral("Image and Template size mismatch"));
        return imgIn;
    }
    const QImage img = asRgba(imgIn), tpl = asRgba(tplIn);
    if (img.isNull() || tpl.isNull()) {
        Telemetry::shared().oops(QStringLiteral("shiftPixels(img:tpl:maxShift:)"), QStringLiteral("Unable to get image data"));
        return imgIn;
    }
    const int w = img.width(), h = img.height();
    QImage out(w, h, kFormat);
    for (int y = 0; y < h; ++y) {
        const uchar* t = tpl.constScanLine(y);
        const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = src[std::clamp(x + shiftFor(maxShift, t[4 * x]), 0, w - 1)];
    }
    return out;
}

std::vector<float> normalisedNoise(double frequency, int octaves, double persistence, double lacunarity, qint64 seed,
                                   int side)
{
    side = std::max(1, side);
    noise::PerlinNoiseSource source;
    source.frequency = frequency;
    source.octaveCount = octaves;
    source.persistence = persistence;
    source.lacunarity = lacunarity;
    source.seed = seed32(seed);
    std::vector<float> values = noise::noiseMap(source, side, true);
    float lo = 1e9f, hi = -1e9f;
    for (const float v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float range = hi > lo ? hi - lo : 1.0f;
    for (float& v : values)
        v = (v - lo) / range;
    return values;
}

QImage noisePicture(double frequency, qint64 seed, const ColorTable& table, int side)
{
    side = std::max(1, side);
    const std::vector<float> values = normalisedNoise(frequency, 1, 0.01, 1.0, seed, side);
    QImage out(side, side, kFormat);
    if (out.isNull())
        return {};
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = table[size_t(std::clamp(int(values[size_t(y) * size_t(side) + size_t(x)] * 255.0f), 0, 255))];
    }
    return out;
}

QImage noiseGradient(int s, const QList<QColor>& colors, const std::vector<double>& stops, qint64 seed)
{
    s = std::max(1, s);
    const ColorTable cmap = gradientMap(stops, colors);
    const QImage tpl = noisePicture(1.0 / (s / 1.3), seed + 1000, greyTable(), s);
    if (tpl.isNull())
        return {};
    const QImage shifted = shiftGradient(cmap, tpl, (2 * s) / 3);
    if (shifted.isNull())
        return {};
    return asRgba(blurCropped(shifted, 0.0375 * s));
}

QImage noiseMesh(int s, const QList<QColor>& colors, const std::vector<double>& stops, qint64 seed)
{
    s = std::max(2, s);
    const ColorTable cmap = gradientMap(stops, colors);
    const QImage color = noisePicture(1.0 / double(s / 2), seed, cmap, s);
    const QImage tpl = noisePicture(1.0 / (s / 2.0), seed + 1000, greyTable(), s);
    if (color.isNull() || tpl.isNull())
        return {};
    const QImage shifted = shiftPixels(color, tpl, s / 3);
    const QImage blurred = blurCropped(shifted, 0.0375 * s);
    return blurred.isNull() ? color : asRgba(blurred);
}

QColor middleColor(const QList<QColor>& colors, const std::vector<double>& stops)
{
    if (colors.size() == 1)
        return colors.front();
    if (colors.isEmpty())
        return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    return tableColor(gradientMap(stops, colors)[128]);
}

} // namespace BgHelper
