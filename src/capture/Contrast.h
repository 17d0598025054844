#pragma once

#include <QColor>

#include <cstdint>

// Colour contrast: WCAG 2.0 relative luminance and contrast ratio, and the APCA lightness contrast.
namespace Contrast {

// Relative luminance (0 to 1) of 8-bit sRGB channels.
double luminance(uint8_t r, uint8_t g, uint8_t b);
// The WCAG contrast ratio of two colours, two decimals below 1.5 and one from there on; 0 when
// either colour is invalid. Components outside 0 to 1 are clamped.
double ratio(const QColor& a, const QColor& b);
// The APCA lightness contrast Lc of a text and a background screen luminance, one decimal:
// positive for dark text on light, negative for light text on dark.
double apca(double text, double background);
// The screen luminance APCA reads of an 8-bit sRGB colour (a plain power curve).
double screenLuminance(uint8_t r, uint8_t g, uint8_t b);
// Rounding of a ratio as shown: two decimals below 1.5, else one.
double roundRatio(double ratio);

} // namespace Contrast
