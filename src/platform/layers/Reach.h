#pragma once

#include "platform/layers/Layer.h"

#include <QRect>
#include <QRectF>
#include <QTransform>

#include <optional>

// How far what a layer draws reaches, in its own coordinates: the off-screen pictures of groups
// are made no larger than that.
namespace layers::LayerPainter {

// How far a layer's shadow and effects reach out of what it draws.
double effectsMargin(const Layer& layer);

// What a layer's own drawing (background, border, shapes, text) can touch; none for a plain layer
// that draws nothing itself.
QRectF drawingReach(const Layer& layer);

// What a layer and its sublayers (with their shadows and effects) can touch; none when a
// sublayer's transform leaves no rectangle a rectangle.
std::optional<QRectF> reachOf(const Layer& layer);

// The device pixels a layer, drawn where the transform takes its superlayer's coordinates, leaves
// opaque whatever lay under them: pixels wholly inside an opaque background or picture of its own
// or of a sublayer (the largest such rectangle), within its clip; empty when none is known.
QRect opaqueOnDevice(const Layer& layer, const QTransform& superlayerToDevice);

// The larger of two rectangles by area (the first when they are alike).
QRect larger(const QRect& a, const QRect& b);

// A mask that is a plain opaque rectangle: a clip rather than a picture.
bool simpleRectMask(const Layer& mask);

} // namespace layers::LayerPainter
