/*
 * Builds a noise map by adding octaves of gradient noise sampled from one seeded lattice.
 * noiseMap() picks each octave's scale and period, at() blends the four corners of the cell around
 * a point, and corner() gives each corner's share. The same source and side give the same map on
 * one build.
 */
#include "platform/noise/PerlinNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

namespace noise {

namespace {

struct Lattice {
    std::array<uint8_t, 512> perm{};
    std::array<double, 16> gx{}, gy{};

    explicit Lattice(int32_t seed)
    {
        std::array<uint8_t, 256> p{};
        std::iota(p.begin(), p.end(), uint8_t(0));
        std::mt19937 rng(static_cast<uint32_t>(seed));
        std::shuffle(p.begin(), p.end(), rng);
        // The second copy spares corner() a wrap: its inner sum reaches at most 255 + 255 = 510.
        for (size_t i = 0; i < 512; ++i)
            perm[i] = p[i & 255];
        for (size_t i = 0; i < 16; ++i) {
            const double a = 2.0 * 3.14159265358979323846 * double(i) / 16.0;
            gx[i] = std::cos(a);
            gy[i] = std::sin(a);
        }
    }

    double corner(int ix, int iy, double dx, double dy) const
    {
        // The hash picks one of 16 unit gradients; its dot product with the offset from the corner
        // is 0 at the corner itself.
        const uint8_t h = perm[size_t(perm[size_t(ix & 255)] + (iy & 255))] & 15;
        return gx[h] * dx + gy[h] * dy;
    }

    // Noise at (x, y); a positive period wraps the lattice so that the noise repeats every period.
    double at(double x, double y, int period) const
    {
        const double fx = std::floor(x), fy = std::floor(y);
        int x0 = int(fx), y0 = int(fy);
        const double dx = x - fx, dy = y - fy;
        int x1 = x0 + 1, y1 = y0 + 1;
        if (period > 0) {
            // % keeps the sign in C++, so the period is added: with period 3, -1 becomes 2.
            x0 = ((x0 % period) + period) % period;
            y0 = ((y0 % period) + period) % period;
            x1 = (x0 + 1) % period;
            y1 = (y0 + 1) % period;
        }
        // Slope and curvature are zero at 0 and 1, so neighbouring cells join without visible
        // creases.
        const auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        const double u = fade(dx), v = fade(dy);
        const double a = corner(x0, y0, dx, dy), b = corner(x1, y0, dx - 1, dy);
        const double c = corner(x0, y1, dx, dy - 1), d = corner(x1, y1, dx - 1, dy - 1);
        const double top = a + u * (b - a), bottom = c + u * (d - c);
        return top + v * (bottom - top);
    }
};

} // namespace

std::vector<float> noiseMap(const PerlinNoiseSource& source, int side, bool seamless)
{
    side = std::max(1, side);
    std::vector<float> out(size_t(side) * size_t(side), 0.0f);
    const Lattice lattice(source.seed);
    const int octaves = std::clamp(source.octaveCount, 1, 16);
    double frequency = std::isfinite(source.frequency) ? source.frequency : 1.0;
    double amplitude = 1.0;
    for (int o = 0; o < octaves; ++o) {
        // A seamless octave runs a whole number of lattice cells across the side.
        int period = 0;
        double scale = frequency;
        if (seamless) {
            // Frequency 0.02 on side 128 gives 2.56 cells, rounded to 3, so the scale is 3/128 and
            // x = 128 would land on cell 3, which wraps to 0. The cap keeps the result within int.
            period = std::max(1, int(std::lround(std::min(std::abs(frequency) * side, 1e6))));
            scale = double(period) / side;
        }
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                out[size_t(y) * size_t(side) + size_t(x)] += float(amplitude * lattice.at(x * scale, y * scale, period));
        }
        frequency *= source.lacunarity;
        amplitude *= source.persistence;
    }
    return out;
}

} // namespace noise
