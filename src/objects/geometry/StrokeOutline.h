#pragma once

#include "objects/geometry/Point.h"

#include <vector>

// Variable-width strokes: weights from the drawing speed, smoothing, widths from weights or from a
// profile along the length, thinning, and the closed outline of a stroke with widths. A weight is
// a thickness factor (1 thick, 0 thin, 0.5 neutral); one that is not a number counts as 0.5 in the
// width operations and in the outline. Each takes its list by value.

// Measures the samples and weighs them by speed: slow is thick, fast thin.
std::vector<Point> strokeSpeeds(std::vector<Point> samples);

// A lagging filter on the positions, stronger on slow samples, following the pointer at the end
// and jumping to sharp turns. resolution is zoom ÷ device-pixel ratio when the stroke was drawn.
std::vector<Point> strokeSmoothPositions(std::vector<Point> samples, double factor, double resolution);

// Each weight blended with the one written before it.
std::vector<Point> strokeSmoothWeights(std::vector<Point> samples, double factor);

// Each weight the mean over a window round it that wraps round the ends (closed shapes).
std::vector<Point> strokeSmooth(std::vector<Point> samples, int window);

// Weights mapped onto [lo, hi], blended with their own value by 1 − strength.
std::vector<Point> strokeNormalize(std::vector<Point> samples, double lo, double hi, double strength);

// `width` from the weight about a base width; short strokes get less variation.
std::vector<Point> strokeTaper(std::vector<Point> samples, double width, double strength);

// `width` from start to end along the length, shaped by one of the profiles 0 to 6 (above: linear).
std::vector<Point> strokeWidthProfile(std::vector<Point> samples, int mode, double start, double end);

// Drops samples within 0.33 × spacing of the last kept one; the first and the last always stay.
std::vector<Point> strokeDropClosePoints(std::vector<Point> samples, double spacing);

// The closed outline of samples with widths: the right side, the end cap, the left side backwards
// and the start cap, each side thinned at thinWidth, with handles. Cap styles 1 to 6; any other
// value is round.
std::vector<Point> strokeOutline(std::vector<Point> samples, int capStyle, double thinWidth);

// The samples of one cap round an end whose outward direction is from `handle` to `end`.
std::vector<Point> strokeCap(const Point& end, const QPointF& handle, int capStyle);
