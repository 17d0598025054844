#pragma once

#include <cmath>

// Rounding to the nearest whole number with halves away from zero.
inline double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}
