#pragma once

#include "platform/layers/Layer.h"

#include <QImage>
#include <QPainter>
#include <QSize>

namespace layers {

// Draws a layer tree with QPainter: the same drawing serves the screen and exported images.
namespace LayerPainter {

// Draws the layer in the painter's current coordinates (those of the layer's superlayer).
void render(QPainter& painter, const Layer& layer);

// An image of pixelSize pixels of the tree, with the root's coordinates scaled by scale.
// flipped: the root's coordinates run upwards from the bottom-left corner of the image.
QImage renderImage(const Layer& root, const QSize& pixelSize, double scale = 1.0, bool flipped = false,
                   const QColor& background = Qt::transparent);

// Sets the painter so that what is drawn into rect next appears upright on the device, whichever
// way the rect's coordinates run (text and pictures are never shown upside down).
void uprightIn(QPainter& painter, const QRectF& rect);

// Where an image of a size lies in bounds under a contents gravity (in bounds' coordinates,
// with "top" meaning the edge of larger y when the coordinates run upwards).
QRectF placeContents(const QSizeF& imageSize, const QRectF& bounds, Gravity gravity, bool yUp);

} // namespace LayerPainter

} // namespace layers
