#pragma once

#include "platform/layers/GradientLayer.h"
#include "platform/layers/Layer.h"

#include <QString>

// A handle of a selected annotation: a small square at a corner, an edge or an end point. Its
// cursor text is both the state a drag on it starts ("tl-resize", "point-2", ...) and the name
// of the cursor shown over it.
class Knob {
public:
    // Makes the handle's layers and adds them to the object's handle layer.
    Knob(const layers::Layer::Ptr& parent, QString cursor);

    layers::Layer::Ptr layer;
    layers::GradientLayer::Ptr sublayer;
    // The centre as last placed, in layer points, on whole device pixels.
    double dx = 0;
    double dy = 0;
    bool shown = true;
    QString cursor;
    bool isHighlighted = false;

    // Places the handle at a point in layer points.
    void update(double x, double y);
    // Whether a canvas point (device pixels) lies within the handle's tolerance of 10 points.
    bool hits(double x, double y, double dpr) const;
};
