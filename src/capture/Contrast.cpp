/*
 * Measures the contrast of two colours in two ways. ratio() brings both to 8-bit channels,
 * linearises them through a table for luminance() and rounds the quotient; apca() works on
 * luminances that the caller gets from screenLuminance(). The two luminance scales use different
 * curves and must not be mixed.
 */
#include "capture/Contrast.h"

#include "foundation/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Contrast {

namespace {

// The linear value of each 8-bit channel value, worked out once: a measurement reads hundreds of
// thousands of pixels.
const std::array<double, 256>& linearTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            t[size_t(c)] = v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double linear(uint8_t c)
{
    return linearTable()[c];
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127.
uint8_t byteOf(double component)
{
    return uint8_t(std::clamp(component, 0.0, 1.0) * 255);
}

} // namespace

double luminance(uint8_t r, uint8_t g, uint8_t b)
{
    const double l = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    return std::max(std::min(l, 1.0), 0.0);
}

// 1.234 becomes 1.23, while 4.56 becomes 4.6.
double roundRatio(double ratio)
{
    const double k = ratio < 1.5 ? 100 : 10;
    return roundHalfAway(ratio * k) / k;
}

double ratio(const QColor& a, const QColor& b)
{
    if (!a.isValid() || !b.isValid())
        return 0;
    const QColor ra = a.toRgb(), rb = b.toRgb();
    auto weighted = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    const bool bLighter = weighted(ra) < weighted(rb);
    const QColor& lighter = bLighter ? rb : ra;
    const QColor& other = bLighter ? ra : rb;
    const double l1 = luminance(byteOf(lighter.redF()), byteOf(lighter.greenF()), byteOf(lighter.blueF()));
    const double l2 = luminance(byteOf(other.redF()), byteOf(other.greenF()), byteOf(other.blueF()));
    // The 0.05 keeps the divisor above zero; white against black gives 1.05 / 0.05 = 21.
    return roundRatio((l1 + 0.05) / (l2 + 0.05));
}

double screenLuminance(uint8_t r, uint8_t g, uint8_t b)
{
    return 0.2126729 * std::pow(r / 255.0, 2.4) + 0.7151522 * std::pow(g / 255.0, 2.4) +
           0.072175 * std::pow(b / 255.0, 2.4);
}

double apca(double text, double background)
{
    // Lifts very dark values slightly, so that black becomes about 0.0045 instead of 0.
    auto softClamp = [](double y) { return y <= 0.022 ? y + std::pow(0.022 - y, 1.414) : y; };
    const double yt = softClamp(text), yb = softClamp(background);
    if (std::abs(yb - yt) < 0.0005)
        return 0;
    double out = 0;
    // Each polarity has its own exponents, so swapping text and background changes more than the
    // sign. Weak results become 0 and others move 0.027 toward zero: black on white gives about
    // 1.087 - 0.027, shown as 106.
    if (yt < yb) {
        const double s = (std::pow(yb, 0.56) - std::pow(yt, 0.57)) * 1.14;
        out = s < 0.1 ? 0 : s - 0.027;
    } else {
        const double s = (std::pow(yb, 0.65) - std::pow(yt, 0.62)) * 1.14;
        out = s > -0.1 ? 0 : s + 0.027;
    }
    return roundHalfAway(out * 100 * 10) / 10;
}

} // namespace Contrast
