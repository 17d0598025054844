#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace platform::vision {

// The messages of the QR codes in an image (trying hard: rotations, downscaled copies), in the
// order the reader finds them.
std::vector<QString> readQRWithZxing(const QImage& image);

} // namespace platform::vision
