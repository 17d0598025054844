#pragma once

#include "foundation/Rect.h"
#include "objects/geometry/Point.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// Smooth curves through lists of stroke samples: handles, resampling along them, the path, the
// straight two-sample stroke, measuring, rescaling and statistics. Each takes its list by value.

// Sets every sample's handles `a` and `b` from its neighbours.
std::vector<Point> strokeControlPoints(std::vector<Point> samples);

// Resamples along the Bézier segments every `spacing` image pixels (by default 2 × the device-pixel
// ratio). Samples with a coordinate that is not a number are dropped. Each interior sample comes
// out twice in a row and the last one twice at the end; thinning removes the repeats.
std::vector<Point> strokeFillControlPoints(std::vector<Point> samples, std::optional<double> spacing = std::nullopt);

// One move-to and a cubic curve to each following sample, taken minus the origin rectangle's
// corner when one is given. An unset handle is the sample's own position. The path is left open.
QPainterPath strokePath(std::vector<Point> samples, std::optional<Rect> origin = std::nullopt);

// Two samples with their handles at 0.33 and 0.66 of the segment.
std::vector<Point> straightStroke(double x0, double y0, double x1, double y1);

// Sets `speed`, `len` (distance to the previous sample) and `cumLen` (running from the first
// sample's own `cumLen`).
std::vector<Point> strokeMeasure(std::vector<Point> samples);

// Maps the positions from a rectangle of size `from` to one of size `to` about `origin`. An axis
// whose old extent is 0 keeps its positions.
std::vector<Point> strokeRescale(std::vector<Point> samples, const QPointF& origin, const QSizeF& from,
                                 const QSizeF& to);

// "length", "maxSpeed", "avgSpeed", "medSpeed" (each rounded to hundredths, then times scale) and
// "points"; empty for no samples.
std::map<QString, double> strokeStats(const std::vector<Point>& samples, double scale);
