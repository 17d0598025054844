#pragma once

#include <QColor>
#include <QImage>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The image and colour mathematics behind the backdrop. Pictures made here are RGBA8888
// premultiplied (bytes R, G, B, A); a colour table entry is R + G·2^8 + B·2^16 + A·2^24.
namespace BgHelper {

using ColorTable = std::array<uint32_t, 256>;

struct Lab {
    double L = 0, a = 0, b = 0, chroma = 0;
};

// The picture drawn at width × height (cut to whole pixels); null when a side is below 1.
QImage resize(const QImage& image, double width, double height);
// Gaussian blur of the same size, backed by the sharp picture where the blur thins out.
QImage blur(const QImage& image, double radius);
// Gaussian blur with 2 × radius trimmed from every side; null when nothing remains.
QImage blurCropped(const QImage& image, double radius);
// OKLab of an sRGB colour; zeros for an invalid colour.
Lab oklab(const QColor& color);
// The colour list spread over 256 entries by the stops (completed with 0 in front and 1 at the
// end when short); all zeros when the counts do not fit.
ColorTable gradientMap(std::vector<double> stops, const QList<QColor>& colors);
// Entry i of the table of black to white: grey level i.
const ColorTable& greyTable();
// A vertical gradient of the table whose rows the template's red bytes move up and down.
QImage shiftGradient(const ColorTable& cmap, const QImage& tpl, int maxShift);
// Each pixel taken from a column the template's red byte moves left or right; the picture
// itself when the sizes differ.
QImage shiftPixels(const QImage& img, const QImage& tpl, int maxShift);
// The seamless side × side noise of the source, scaled so that its minimum is 0 and its maximum 1.
std::vector<float> normalisedNoise(double frequency, int octaves, double persistence, double lacunarity, qint64 seed,
                                   int side);
// A side × side picture of the noise normalised between its minimum and maximum and mapped
// through the table.
QImage noisePicture(double frequency, qint64 seed, const ColorTable& table, int side);
// The two mesh pictures ("grad" and the default mesh); null when they cannot be made.
QImage noiseGradient(int size, const QList<QColor>& colors, const std::vector<double>& stops, qint64 seed);
QImage noiseMesh(int size, const QList<QColor>& colors, const std::vector<double>& stops, qint64 seed);
// One opaque colour that stands for the list: the colour itself, grey for none, else entry 128.
QColor middleColor(const QList<QColor>& colors, const std::vector<double>& stops);
// Entry of a colour table as an opaque colour.
QColor tableColor(uint32_t entry);

} // namespace BgHelper
