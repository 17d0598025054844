#pragma once

#include "objects/geometry/Point.h"

#include <vector>

// Corrections that pull a raw freehand stroke (image pixels, before smoothing) toward an ideal
// shape. Strength runs from 0 (no change) to 1 (a full snap). The ellipse and the rectangle also
// score how well the stroke fits a closed shape of their kind.

struct CorrectedStroke {
    std::vector<Point> samples;
    double score = 0;
};

// Flattens the start of a nearly horizontal stroke to the height of its first sample. The samples
// must be measured (`cumLen`); resolution is zoom ÷ device-pixel ratio when the stroke was drawn.
std::vector<Point> strokeCorrectionH(std::vector<Point> samples, double resolution);

// Pulls the stroke toward the ellipse inscribed in its bounding box.
CorrectedStroke strokeCorrectionC(std::vector<Point> samples, double strength);

// Pulls the stroke toward the rectangle whose sides lie through the middle thirds of its samples.
CorrectedStroke strokeCorrectionS(std::vector<Point> samples, double strength);
