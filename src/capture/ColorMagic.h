#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Dominant colours of images and palettes, and colours to and from hex texts. No state; safe on
// any thread.
namespace ColorMagic {

struct RGB {
    uint8_t R = 0, G = 0, B = 0;
    friend auto operator<=>(const RGB&, const RGB&) = default;
};

// A counted set of colours: each distinct value with its count.
using ColorSet = std::map<RGB, qint64>;

// A colour while clustering, with its (merged) frequency.
struct ColorFrequency {
    QColor color;
    double frequency = 0;
    QString description() const;
};

// The dominant colours of an image, most frequent first (empty when the image cannot be read).
// Almost transparent, near-black, near-white and grey pixels are not counted.
std::vector<QColor> topColors(const QImage& image, int clusters, int areaThreshold);
std::vector<QColor> dominantColorFrequencies(const ColorSet& colorsCountedSet, int clusters, qint64 area,
                                             double areaThreshold);
// The top colours of many stored palettes (hex texts); greys and black are left out.
std::vector<QColor> globalTopColors(const QStringList& hexes, int clusters);

// The image scaled by a factor or to a size (smooth), as premultiplied bytes red, green, blue,
// alpha; none when the size comes out empty.
std::optional<QImage> downscale(const QImage& image, double factor);
std::optional<QImage> resize(const QImage& image, int width, int height);

// "#" and six upper-case hex digits; components outside 0 to 1 are clamped. "#000000" for an
// invalid colour.
QString cg2hex(const QColor& color);
// Six hex digits (any case, "#" anywhere, blanks around) as an sRGB colour; opaque black else.
QColor hex2cg(const QString& text, double alpha);

// White on a dark palette, black on a light one, with the given alpha.
QColor contrastColor(const QPalette& appearance, double alpha);

} // namespace ColorMagic

// The opaque average colour of an image; black when it cannot be read.
QColor getAvgColor(const QImage& image);
