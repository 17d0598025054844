#pragma once

#include <QColor>
#include <QImage>

namespace layers {

// A Gaussian blur of the given radius (standard deviation about radius / 2), from three box
// passes each way; the image keeps its size.
QImage gaussianBlur(const QImage& image, double radius);
// Blocks of block × block pixels, each the average colour of its pixels.
QImage pixellate(const QImage& image, int block);
// The image's alpha as the given colour (for shadows).
QImage tintedAlpha(const QImage& image, const QColor& color);

} // namespace layers
