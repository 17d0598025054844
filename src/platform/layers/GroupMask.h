#pragma once

#include <QImage>
#include <QRect>

namespace layers {

// Each pixel of mask becomes the pixel of picture at its place times the mask's alpha there, as
// the picture drawn over by the mask in destination-in mode would be, leaving picture untouched.
// The pixels inside hidden are neither read nor written. Large pictures are shared out by rows
// over the application's thread pool.
void takeMaskAlpha(const QImage& picture, QImage& mask, const QRect& hidden);

} // namespace layers
