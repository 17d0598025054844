#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace platform {

// A picture of the size whose pixels are all zero (transparent in a premultiplied format), on
// memory of its own that the system hands over already cleared: nothing is written to make it
// so, and a page is only made when it is first drawn on, by whichever thread draws there. Large
// pictures lie on huge pages where the system allows it, so that making them costs a few faults
// instead of one for every 4 KiB. A null picture when the memory cannot be had; small pictures
// come from the heap, filled.
QImage zeroedPicture(QSize size, QImage::Format format);

// A picture of the size whose pixels are zero but those in leftOut, which may hold anything (a
// part that is drawn over later). A large one is made on the memory of one made and let go of a
// moment ago when there is one of about its size, cleared where it must be: a picture made again
// every frame keeps its pages instead of having the system make, clear and take them back each
// time. Such memory is given back to the system when no picture has taken it for a second.
QImage clearedPicture(QSize size, QImage::Format format, const QRect& leftOut = QRect());

// The memory kept for pictures to come (bytes).
qsizetype keptPictureMemory();

// The size from which a picture gets memory of its own (bytes).
constexpr qsizetype kZeroedPictureFrom = qsizetype(4) << 20;
// The size from which a cleared picture is made on kept memory (bytes): a block this large, freed
// at the heap's top, goes back to the system at once (the heap's trimming), and from the size the
// heap maps on its own it always does; so that the pictures every band of a frame draws on keep
// their pages from one frame to the next.
constexpr qsizetype kKeptPictureFrom = qsizetype(1) << 20;

} // namespace platform
