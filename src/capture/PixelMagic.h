#pragma once

#include "capture/ColorFormats.h"
#include "capture/PixelSnapshot.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Static pixel and colour operations: colour texts, sampling and analysis of the current image,
// background removal, text and QR recognition, subject masks and concealment blocks.
// Image-space points and rectangles have their origin at the bottom left, y upwards.
namespace PixelMagic {

// ---- Hex colour texts ------------------------------------------------------------------------

// A stored colour text ("#" and six hex digits, any case, "#" anywhere, blanks around) as a
// colour with the given alpha; anything else is opaque black.
QColor cgColor(const QString& hex, double alpha);

// "#" and six upper-case hex digits of the colour's red, green and blue; alpha is never written.
// Components outside 0 to 1 are clamped; an invalid colour gives "#000000".
QString hexString(const QColor& color);

// ---- Colour formats and small colour operations ----------------------------------------------

// A colour read from the current image: its 8-bit sRGB channels and the sRGB colour.
struct ColorSample {
    RGBColor rgb;
    QColor color;
};

// (display text, copy text) of a colour in the format chosen by "colorFormat".
std::pair<QString, QString> colorText(uint8_t r, uint8_t g, uint8_t b);

// A pixel's channels in the current image's colour space as sRGB. Without a current image:
// (0, 0, 0) and transparent black.
ColorSample convertColorSpaces(uint8_t r, uint8_t g, uint8_t b);
ColorSample convertColorSpaces(const CurrentImage& image, uint8_t r, uint8_t g, uint8_t b);

// Perceived brightness, 0 to 1: 0.299 red + 0.587 green + 0.114 blue; 0 for an invalid colour.
double brightness(const QColor& color);
// The fully saturated colour of the same hue (opaque); an invalid colour comes back unchanged.
QColor saturated(const QColor& color);

// ---- The current image -----------------------------------------------------------------------

// The controller registers how the analysis reads the current image; the provider hands out a
// copy of the state (taking the controller's image lock while it copies). Without a provider
// there is no current image. The current image is the picture as the canvas shows it, with
// every concealed area concealed: what the user hid is hidden from every reader too.
void setImageSource(std::function<CurrentImage()> provider);
CurrentImage currentImage();
// The capture itself, as loaded, which only the concealment reads (it conceals what lies there).
// Without a provider of its own (setImageSource drops it) it is the current image.
void setCapturedImageSource(std::function<CurrentImage()> provider);
CurrentImage capturedImage();

// ---- Sampling --------------------------------------------------------------------------------

// The colour of the pixel under an image-space point; opaque black outside the image.
ColorSample colorAt(double x, double y);
ColorSample colorAt(const CurrentImage& image, double x, double y);
// The average, or with mode "darkest" the darkest, colour of a rectangle clipped to the image.
ColorSample avgColorFast(const QRectF& selection, const QString& mode);
ColorSample avgColorFast(const CurrentImage& image, const QRectF& selection, const QString& mode);
// The background colour of an area by sampling about maxSamples pixels; transparent black when
// the area is mostly transparent or outside the image.
QColor detectBG(const QRectF& rect, int maxSamples);
QColor detectBG(const CurrentImage& image, const QRectF& rect, int maxSamples);

// ---- Flood fill ------------------------------------------------------------------------------

// The bounding rectangle of the region of similar colour around a whole-number point, or
// (x, y, 0, 0) when the region grew too large or there are no pixels.
QRectF floodFill(double x, double y);
QRectF floodFill(const CurrentImage& image, double x, double y);

// ---- Background removal ----------------------------------------------------------------------

// Makes the border's dominant exact colour transparent where it connects to the border; the
// input image itself when nothing is removed. The result is premultiplied ARGB32.
QImage removeBackground(const QImage& img, double threshold);

// ---- Edge scouting and trims -----------------------------------------------------------------

QRectF trimMinX(const QRectF& rect);
QRectF trimMaxX(const QRectF& rect);
QRectF trimMinY(const QRectF& rect);
QRectF trimMaxY(const QRectF& rect);
QRectF trimMinX(const CurrentImage& image, const QRectF& rect);
QRectF trimMaxX(const CurrentImage& image, const QRectF& rect);
QRectF trimMinY(const CurrentImage& image, const QRectF& rect);
QRectF trimMaxY(const CurrentImage& image, const QRectF& rect);

struct HomogeneityResult {
    int position = 0;
    bool found = false;
};
// Scans whole lines from start towards stop while they keep the colour of the start line.
HomogeneityResult checkHomogeneitySide(const CurrentImage& image, const QRectF& selection, int start,
                                       int stop, int inc, bool vertical, int ortFrom, int ortTo);
// (start, end) of the run of uniform colour through a point along its row or column.
std::pair<double, double> scout(const CurrentImage& image, double sx, double sy, bool vertical,
                                int persistence);

// ---- Text and QR recognition -----------------------------------------------------------------

struct TextBox {
    QRectF rect; // image pixels, origin at the bottom left of the image
    QString text;
};

// The text of an image: its QR codes' messages when it has any, else its recognised lines (the
// empty text when there are none). Blocks the calling thread. When recognition fails, the error
// line is written, onReady is not called and onFailure, when given, gets the engine's reason.
void ocr(const QImage& cgImage, const std::function<void(const QString&)>& onReady,
         const std::function<void(const QString& reason)>& onFailure = {});
// The messages of the image's QR codes, one a line; none when there is no readable code.
std::optional<QString> readQR(const QImage& cgImage);
// The boxes of the text to conceal: every line or piece of text that the automatic and the
// sparse layout find in the picture or in its inverse (light text on dark), with its text when it
// has one. Blocks; onReady is not called when any reading fails.
void textRects(const QImage& cgImage, const std::function<void(const std::vector<TextBox>&)>& onReady);

// The recognition languages for a primary language code (empty: the recogniser's default).
QStringList ocrLanguages(const QString& primary);
// Joins the best candidates of the recognised lines (none: the line had no candidate) and
// replaces the full-width punctuation.
QString collectRecognizedText(const std::vector<std::optional<QString>>& candidates);
// The device-pixel ratio that the smallest recognised text height scales with (default 1).
void setDprSource(std::function<double()> dpr);

// ---- Subject mask and concealment blocks -----------------------------------------------------

// The image's subjects on a transparent background; onReady runs once on the main thread,
// with none when no subject could be found.
void foregroundMask(const QImage& cgImage, std::function<void(std::optional<QImage>)> onReady);
// Randomly sized blocks that tile the rectangle exactly.
std::vector<QRectF> randomBlocks(const QRectF& rect, double size);
// The height in image pixels of the tallest shape that could be text in a region (image space):
// the shapes that stand out from the region's background, frames, hairlines and filled panels
// left out (text inside a panel counts); the region's height when it has no background to tell
// them apart on; 0 when there is none or no pixels.
double tallestShape(const CurrentImage& image, const QRectF& region);

} // namespace PixelMagic
