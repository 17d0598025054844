#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "platform/imageio/PngBands.h"

#include <memory>

#include <optional>
#include <vector>

// Encoders of the picture files the program writes: PNG, JPEG with an EXIF comment, and animated
// GIF; and readers of what they embed, so that a written file can be checked.
namespace platform::imageio {

// The largest side a JPEG can have.
constexpr int kJpegMaxSide = 65500;

// PNG data of the image, declaring the resolution in dots per inch, with the image's colour
// profile and texts; empty when it cannot be encoded. An image without a transparent pixel is
// written without an alpha channel. Bands of rows are compressed in parallel on the work queue.
QByteArray encodePng(const QImage& image, double dotsPerInch = 72);
// The same, followed by a watch that learns early what size the file will have and may stop the
// encode (which then gives no data). The data, when it is made, is the same as encodePng's.
QByteArray encodePng(const QImage& image, double dotsPerInch, const std::shared_ptr<pngbands::Watch>& watch);

// The 32-bit words of a picture (ARGB32, premultiplied or not, or RGB32) read in place as RGB32,
// their alpha taken as opaque, without a copy: for a picture known to have no clear pixel. It
// shares the picture's pixels, which must outlive it and stay unchanged; null for other formats.
QImage rgb32View(const QImage& image);

// JPEG data at a quality from 0 to 1, declaring the resolution; with a comment, an EXIF block whose
// user comment holds it. Empty when it cannot be encoded (a side above kJpegMaxSide among others).
QByteArray encodeJpeg(const QImage& image, double quality, double dotsPerInch = 72, const QString& userComment = {});

// An animated GIF of the frames (all of the first frame's size), looping endlessly, each frame
// shown for delaySeconds. Empty when it cannot be encoded.
QByteArray encodeGif(const std::vector<QImage>& frames, double delaySeconds);

// The EXIF user comment of JPEG data; none when it has none.
std::optional<QString> jpegUserComment(const QByteArray& jpeg);

// What a GIF file says about its animation.
struct GifInfo {
    QSize screen;
    std::vector<QSize> frames;
    std::vector<int> delays;        // hundredths of a second, per frame
    std::optional<int> loopCount;   // 0: endless; none: no loop block
};
std::optional<GifInfo> readGif(const QByteArray& data, QString* error = nullptr);

} // namespace platform::imageio
