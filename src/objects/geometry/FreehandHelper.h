#pragma once

#include "objects/geometry/Point.h"

#include <vector>

namespace FreehandHelper {

// The samples of a dense polyline that carry its shape: the ends, and every sample that deviates
// from the chord of its span by more than 4 × tolerance (image pixels), found span by span. Long
// straight runs keep a sample now and then, since a deviation is never below a fiftieth of the
// distance to the nearer end of the span.
std::vector<Point> simplify(std::vector<Point> samples, double tolerance);

} // namespace FreehandHelper
