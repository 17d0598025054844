#pragma once

#include <QImage>
#include <QSize>

namespace platform {

// A picture of the size whose pixels are all zero (transparent in a premultiplied format), on
// memory of its own that the system hands over already cleared: nothing is written to make it
// so, and a page is only made when it is first drawn on, by whichever thread draws there. Large
// pictures lie on huge pages where the system allows it, so that making them costs a few faults
// instead of one for every 4 KiB. A null picture when the memory cannot be had; small pictures
// come from the heap, filled.
QImage zeroedPicture(QSize size, QImage::Format format);

// The size from which a picture gets memory of its own (bytes).
constexpr qsizetype kZeroedPictureFrom = qsizetype(4) << 20;

} // namespace platform
