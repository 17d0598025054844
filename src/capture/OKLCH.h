#pragma once

#include <QColor>

#include <array>
#include <cstdint>

// Conversions between 8-bit sRGB, linear sRGB, CIE XYZ (D65), LMS, OKLab and OKLCH, with the
// matrices and transfer functions of CSS Color 4. No state; safe on any thread.
namespace OKLCH {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>; // row order

extern const Mat3 kLinearSrgbToXyz;
extern const Mat3 kXyzToLinearSrgb;
extern const Mat3 kXyzToLms;
extern const Mat3 kLmsToXyz;
extern const Mat3 kLmsToOklab;   // from cube-rooted LMS
extern const Mat3 kOklabToLms;   // to cube-rooted LMS

// (L 0…1, C unscaled, H degrees 0…<360) of an sRGB colour.
Vec3 fromRGB(uint8_t r, uint8_t g, uint8_t b);
// Moves lightness and chroma; the result is an opaque sRGB colour, clamped into the gamut.
// An invalid colour comes back unchanged.
QColor adjust(const QColor& color, double dL, double dC);

Vec3 srgbToLinear(const Vec3& c);
Vec3 linearToSrgb(const Vec3& c);
Vec3 multiply(const Mat3& m, const Vec3& v);
Vec3 xyzToOklab(const Vec3& xyz);
Vec3 oklabToXyz(const Vec3& lab);
Vec3 oklabToOklch(const Vec3& lab);
Vec3 oklchToOklab(const Vec3& lch);
QColor toCGColor(const Vec3& lch);

} // namespace OKLCH
