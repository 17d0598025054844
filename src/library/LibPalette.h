#pragma once

#include <QColor>
#include <QImage>

#include <vector>

// The dominant colours of an image, most frequent first.
namespace LibPalette {

std::vector<QColor> topColors(const QImage& image, int clusters, int areaThreshold);

} // namespace LibPalette
