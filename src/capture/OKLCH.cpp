/*
 * Takes a colour along a chain of spaces and back: gamma-coded sRGB, linear sRGB, XYZ, LMS, OKLab
 * and the polar OKLCH. Each step is a matrix product, a per-component curve or a change of
 * coordinates, and has its inverse here. adjust goes up the chain, moves lightness and chroma,
 * then comes down through toCGColor, where the channels are clamped. The steps between work on
 * unclamped doubles, so out-of-range values survive until then.
 */
#include "capture/OKLCH.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OKLCH {

const Mat3 kLinearSrgbToXyz = {
    0.41239079926595934, 0.357584339383878, 0.1804807884018343,
    0.21263900587151027, 0.715168678767756, 0.07219231536073371,
    0.01933081871559182, 0.11919477979462598, 0.9505321522496607,
};
const Mat3 kXyzToLinearSrgb = {
    3.2409699419045226, -1.537383177570094, -0.4986107602930034,
    -0.9692436362808796, 1.8759675015077202, 0.04155505740717559,
    0.05563007969699366, -0.20397695888897652, 1.0569715142428786,
};
const Mat3 kXyzToLms = {
    0.819022437996703, 0.3619062600528904, -0.1288737815209879,
    0.0329836539323885, 0.9292868615863434, 0.0361446663506424,
    0.0481771893596242, 0.2642395317527308, 0.6335478284694309,
};
const Mat3 kLmsToXyz = {
    1.2268798758459243, -0.5578149944602171, 0.2813910456659647,
    -0.0405757452148008, 1.112286803280317, -0.0717110580655164,
    -0.0763729366746601, -0.4214933324022432, 1.5869240198367816,
};
const Mat3 kLmsToOklab = {
    0.210454268309314, 0.7936177747023054, -0.0040720430116193,
    1.9779985324311684, -2.42859224204858, 0.450593709617411,
    0.0259040424655478, 0.7827717124575296, -0.8086757549230774,
};
const Mat3 kOklabToLms = {
    1.0, 0.3963377773761749, 0.2158037573099136,
    1.0, -0.1055613458156586, -0.0638541728258133,
    1.0, -0.0894841775298119, -1.2914855480194092,
};

Vec3 srgbToLinear(const Vec3& c)
{
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        // The curve is applied to the magnitude and the sign put back, so negative components
        // mirror the positive ones. Example: 10 / 255 = 0.0392 is below 0.04045 and gives 0.0392 /
        // 12.92 = 0.0030, while 128 / 255 = 0.502 takes the power branch and gives about 0.216.
        const double a = std::abs(c[i]);
        out[i] = a <= 0.04045 ? c[i] / 12.92 : std::copysign(std::pow((a + 0.055) / 1.055, 2.4), c[i]);
    }
    return out;
}

Vec3 linearToSrgb(const Vec3& c)
{
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        const double a = std::abs(c[i]);
        out[i] = a > 0.0031308 ? std::copysign(1.055 * std::pow(a, 0.4166666666666667) - 0.055, c[i])
                               : 12.92 * c[i];
    }
    return out;
}

Vec3 multiply(const Mat3& m, const Vec3& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec3 xyzToOklab(const Vec3& xyz)
{
    Vec3 lms = multiply(kXyzToLms, xyz);
    // cbrt keeps the sign, so negative LMS values of colours far out of gamut stay real numbers;
    // std::pow with a fractional exponent would give NaN for them.
    for (double& v : lms)
        v = std::cbrt(v);
    return multiply(kLmsToOklab, lms);
}

Vec3 oklabToXyz(const Vec3& lab)
{
    Vec3 lms = multiply(kOklabToLms, lab);
    for (double& v : lms)
        v = v * v * v;
    return multiply(kLmsToXyz, lms);
}

Vec3 oklabToOklch(const Vec3& lab)
{
    const double a = lab[1], b = lab[2];
    const double c = std::sqrt(a * a + b * b);
    double h = 0;
    // Close to grey the angle would follow tiny rounding differences, so the hue is fixed at 0.
    // Otherwise it is brought into 0 to below 360: atan2's −90° becomes 270°, and 90° becomes 450°
    // and then 90° again.
    if (!(std::abs(a) < 0.0002 && std::abs(b) < 0.0002))
        h = std::fmod(std::atan2(b, a) * 180 / std::numbers::pi + 360, 360);
    return {lab[0], c, h};
}

Vec3 oklchToOklab(const Vec3& lch)
{
    // A NaN hue means no hue: the colour becomes a grey of the same lightness and its chroma is
    // dropped.
    if (std::isnan(lch[2]))
        return {lch[0], 0, 0};
    const double rad = lch[2] * std::numbers::pi / 180;
    return {lch[0], lch[1] * std::cos(rad), lch[1] * std::sin(rad)};
}

QColor toCGColor(const Vec3& lch)
{
    const Vec3 rgb = linearToSrgb(multiply(kXyzToLinearSrgb, oklabToXyz(oklchToOklab(lch))));
    double ch[3];
    for (int i = 0; i < 3; ++i) {
        // NaN needs its own test because comparisons with it are false, so it would pass through
        // both clamps.
        double v = std::isnan(rgb[i]) ? 1.0 : std::min(rgb[i], 1.0);
        ch[i] = v < 0 ? 0 : v;
    }
    return QColor::fromRgbF(float(ch[0]), float(ch[1]), float(ch[2]), 1.0f);
}

Vec3 fromRGB(uint8_t r, uint8_t g, uint8_t b)
{
    const Vec3 lin = srgbToLinear({r / 255.0, g / 255.0, b / 255.0});
    return oklabToOklch(xyzToOklab(multiply(kLinearSrgbToXyz, lin)));
}

QColor adjust(const QColor& color, double dL, double dC)
{
    if (!color.isValid())
        return color;
    // The components are taken as sRGB values whatever model the colour was made in.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const Vec3 lin = srgbToLinear({rgb.redF(), rgb.greenF(), rgb.blueF()});
    Vec3 lch = oklabToOklch(xyzToOklab(multiply(kLinearSrgbToXyz, lin)));
    // Lightness and chroma are not limited here; toCGColor cuts each channel afterwards. A grey
    // has hue 0, so a positive dC moves it along the +a axis.
    lch[0] += dL;
    lch[1] += dC;
    return toCGColor(lch);
}

} // namespace OKLCH
