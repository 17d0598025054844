#pragma once

#include "platform/layers/Layer.h"

#include <QRectF>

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

} // namespace layers::LayerPainter
