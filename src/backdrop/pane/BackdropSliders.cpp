/*
 * Converts between stored backdrop values and slider positions, in pairs: one function places the
 * slider and its partner reads it back. Padding and inset go through a square root, which gives
 * small values more of the travel, and are rounded on the way back. Nothing is kept between calls.
 */
#include "backdrop/pane/BackdropSliders.h"

#include "canvas/Framer.h"

#include <algorithm>
#include <cmath>

namespace BackdropSliders {

namespace {

double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

double paddingPosition(double padding)
{
    return std::sqrt(std::max(0.0, 2 * finite(padding)));
}

double paddingValue(double v)
{
    return roundHalfAway(finite(v) * finite(v) * 0.5);
}

double shadowPosition(double intensity)
{
    return finite(intensity) * 20;
}

double shadowValue(double v)
{
    return finite(v) / 20;
}

std::optional<double> insetPosition(double inset)
{
    if (!(inset >= 0))
        return std::nullopt;
    return std::sqrt(inset * 1.8);
}

// An automatic inset stays automatic while the slider rests at 0, but an inset of 18 moved to 0
// becomes 0. Position 3 gives 9 / 1.8 = 5.
std::optional<double> insetValue(double v, double currentInset)
{
    v = finite(v);
    if (!(currentInset > 0) && v == 0)
        return std::nullopt;
    return roundHalfAway(v * v / 1.8);
}

double radiusPosition(double radius)
{
    return finite(radius) * 0.5;
}

double radiusValue(double v)
{
    return finite(v) * 2;
}

double blurPosition(double blur)
{
    return std::max(finite(blur) - 2, 0.0);
}

// A blur of 12 sits at 10 and reads back as 12; position 0 stays 0.
double blurValue(double v)
{
    v = finite(v);
    return v > 0 ? v + 2 : v;
}

QString aspectLabel(const QString& text)
{
    if (text == QLatin1String("0"))
        return QStringLiteral("•••");
    static const std::pair<const char*, const char*> words[] = {
        {"facebook", "Fb"}, {"twitter", "Tw"}, {"linkedin", "Ln"}, {"pinterest", "Pi"}, {"youtube", "Yt"}};
    for (const auto& [word, label] : words)
        if (text == QLatin1String(word))
            return QString::fromLatin1(label);
    return text;
}

} // namespace BackdropSliders
