#pragma once

#include <QColor>
#include <QImage>
#include <QBrush>
#include <QPainter>
#include <QRect>
#include <QRegion>

namespace layers {

// A Gaussian blur of the given radius (standard deviation about radius / 2), from three box
// passes each way; the image keeps its size. The pixels in unneeded (which the caller covers
// afterwards) need not come out blurred, and are not worked out where that saves time.
QImage gaussianBlur(const QImage& image, double radius, const QRect& unneeded = QRect());
// Blocks of block × block pixels, each the average colour of its pixels.
QImage pixellate(const QImage& image, int block);
// The image's alpha as the given colour (for shadows).
QImage tintedAlpha(const QImage& image, const QColor& color);
// The blurred shadow of a silhouette: gaussianBlur(tintedAlpha(silhouette, color), radius,
// unneeded), with no more work than the pixels outside unneeded take.
QImage blurredShadow(const QImage& silhouette, const QColor& color, double radius, const QRect& unneeded);

// Overlays a pattern brush (of opaque pixels, laid in device pixels) on the picture the painter
// draws on, at the painter's opacity, as the painter's overlay mode would, where the painter would
// draw it whole: inside its clip and the rectangle (in device pixels), on opaque pixels. Returns the
// device pixels done, for the painter to leave out; none where the picture cannot be reached.
QRegion overlayOnPicture(QPainter& painter, const QRectF& onDevice, const QBrush& tiled);

} // namespace layers
