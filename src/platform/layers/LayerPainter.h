#pragma once

#include "platform/layers/Layer.h"

#include <QImage>
#include <QPainter>
#include <QSize>

namespace layers {

// Draws a layer tree with QPainter: the same drawing serves the screen and exported images.
namespace LayerPainter {

// Draws the layer in the painter's current coordinates (those of the layer's superlayer). On a
// widget, only what can reach the part to repaint is drawn.
void render(QPainter& painter, const Layer& layer);
// The same, leaving out the device pixels (of a picture) that something opaque drawn afterwards
// covers.
void render(QPainter& painter, const Layer& layer, const QRect& coveredPixels);

// An image of pixelSize pixels of the tree, with the root's coordinates scaled by scale.
// flipped: the root's coordinates run upwards from the bottom-left corner of the image.
QImage renderImage(const Layer& root, const QSize& pixelSize, double scale = 1.0, bool flipped = false,
                   const QColor& background = Qt::transparent);

// A picture cleared to transparent but for the part left out, which stays as it comes: nothing
// is meant to be drawn or read there, so its memory is never touched.
QImage transparentBut(QSize size, const QRect& leftOut);

// Tests: every grouped layer is drawn off screen at the whole device's size, as a reference for
// the pictures drawn at the size of what each group reaches.
void setGroupsSpanDevice(bool whole);

// Tests: every shadow is blurred whole, as a reference for the shadows whose part hidden under
// their own layer is left out of the blur.
void setShadowsBlurredWhole(bool whole);

// Tests: every overlay is left to the painter, as a reference for the overlays worked out directly.
void setOverlaysByPainter(bool painter);
// Tests: how many overlays were worked out directly so far.
int overlaysWorkedOut();

// Tests: nothing drawn is kept for later drawing, as a reference for the shadows and groups kept.
void setPicturesKept(bool kept);

// Tests: a large view is drawn in bands of rows at the same time (on by default).
void setBandsUsed(bool used);

// Tests: every group is drawn at its turn on the painter's thread, as a reference for the masked
// and filtered groups made ahead on another thread while the painter draws what lies under them.
void setGroupsAhead(bool ahead);
// Tests: how many group pictures made ahead have been drawn so far.
int groupsMadeAhead();

// Tests: everything is drawn, also what a sublayer drawn later leaves opaque, as a reference for
// the drawing that leaves it out; and how many sublayers were left out whole so far.
void setHiddenDrawn(bool drawn);
int layersLeftOut();

// Tests: how many pixels the pictures of groups and of shadows made off screen have held so far,
// and how many of the groups' pixels were left out as drawn over later.
qint64 offScreenPixels();
qint64 coveredPixelsLeftOut();

// Tests: forgets the shadows kept from earlier drawing, so that the next one is made afresh.
void clearCaches();

// Sets the painter so that what is drawn into rect next appears upright on the device, whichever
// way the rect's coordinates run (text and pictures are never shown upside down).
void uprightIn(QPainter& painter, const QRectF& rect);

// Where an image of a size lies in bounds under a contents gravity (in bounds' coordinates,
// with "top" meaning the edge of larger y when the coordinates run upwards).
QRectF placeContents(const QSizeF& imageSize, const QRectF& bounds, Gravity gravity, bool yUp);

} // namespace LayerPainter

} // namespace layers
