#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace platform::vision {

// The parts of a screen picture that can be read apart, in reading order, found in its pixels
// alone (no engine runs for them): the picture is cut, again and again, along the widest
// stretches that no text crosses (rows or columns of background, or the borders of windows and
// panels), so that windows, panels and columns come apart and no word is ever cut; then the parts
// that hold most of the text are cut between their lines into strips of several lines each, so
// that every one of `engines` engines has about as much to read. The parts cover the picture's
// text and meet no other part; each reaches to the middle of the stretches around it, so that its
// text keeps a margin. A single part when the picture has no such cut (it is then read whole).
std::vector<QRect> textParts(const QImage& rgb888, int engines);

} // namespace platform::vision
