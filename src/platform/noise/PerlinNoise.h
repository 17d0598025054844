#pragma once

#include <cstdint>
#include <vector>

namespace noise {

// Seeded Perlin gradient noise summed over octaves: octave o has the frequency
// frequency × lacunarity^o and the weight persistence^o.
struct PerlinNoiseSource {
    double frequency = 1.0;
    int octaveCount = 1;
    double persistence = 0.5;
    double lacunarity = 2.0;
    int32_t seed = 0;
};

// A side × side map of noise values, one sample per unit from (0, 0), row after row (y is the row).
// A seamless map tiles: each octave's lattice repeats exactly once per side (its period is the
// whole number of cycles nearest to frequency × side, at least one).
std::vector<float> noiseMap(const PerlinNoiseSource& source, int side, bool seamless = true);

} // namespace noise
