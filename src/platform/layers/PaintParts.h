#pragma once

#include "platform/layers/Layer.h"
#include "platform/layers/Strips.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <functional>
#include <optional>

// The painter's small steps that the layer painter is made of.
namespace layers::LayerPainter {

// The device's coordinates run upwards (the painter is flipped).
bool deviceYUp(const QPainter& p);

// A rectangle with rounded corners, their radius no larger than half a side; a plain one at 0.
QPainterPath roundedBounds(const QRectF& b, double radius);

// From the painter's coordinates to the device pixels of its own widget or image.
QTransform toOwnPixels(const QPainter& p);

// The device's size in pixels.
QSize deviceSize(const QPainter& p);

// Clips to a rectangle, snapped to whole device pixels on an axis-aligned painter; the clip is
// noted in clip, which ends with the restore that undoes it.
void clipToRect(QPainter& p, const QRectF& rect, std::optional<NotedClip>& clip);

// Draws a picture that one draws smoothly scaled over the device pixels reach: a wide one in
// columns of a grid fixed to the device (column pixels wide), leaving out those in leftOut (what
// is drawn over it later).
void drawSmoothly(QPainter& p, const QRect& reach, const std::function<void(QPainter&)>& one, const QRect& leftOut = QRect(),
                  int column = 512);

// The layer's contents picture, placed in bounds b by its gravity; only the part that can reach
// the device is drawn, and not the device pixels leftOut when they are much of it.
void drawContents(QPainter& p, const Layer& layer, const QRectF& b, const QRect& leftOut = QRect());

// Tests: every overlay is left to the painter.
bool& overlaysByPainter();

// A rectangle filled with a brush; a picture pattern on an axis-aligned device is tiled in device
// pixels, and leaves out the device pixels leftOut (what is drawn over it later).
void fillPatternRect(QPainter& p, const QRectF& rect, const QBrush& brush, const QRect& leftOut = QRect());

} // namespace layers::LayerPainter
