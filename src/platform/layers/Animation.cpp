/*
 * Computes the in-between values of animations: interpolate blends two property values, and
 * TimingFunction bends a time fraction into the progress to blend with. The two do not call each
 * other; the value returned by valueAt is fit to be passed as t to interpolate. Nothing here keeps
 * state beyond the curve's four control numbers.
 */
#include "platform/layers/Animation.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace layers {

namespace {

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

QPainterPath lerpPath(const QPainterPath& a, const QPainterPath& b, double t)
{
    // Paths of the same shape move point by point; otherwise the value jumps at the midpoint.
    if (a.elementCount() != b.elementCount())
        return t < 0.5 ? a : b;
    for (int i = 0; i < a.elementCount(); ++i) {
        if (a.elementAt(i).type != b.elementAt(i).type)
            return t < 0.5 ? a : b;
    }
    // The copy brings along a's element types and fill rule; the loop below replaces just the
    // coordinates.
    QPainterPath out = a;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i);
        const auto eb = b.elementAt(i);
        out.setElementPositionAt(i, lerp(ea.x, eb.x, t), lerp(ea.y, eb.y, t));
    }
    return out;
}

} // namespace

AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t)
{
    // Values of different types cannot be blended, so the result switches at the midpoint. The
    // check also guarantees that std::get<T>(to) below finds its type and does not throw.
    if (from.index() != to.index())
        return t < 0.5 ? from : to;
    return std::visit(
        [&](const auto& a) -> AnimValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, t);
            } else if constexpr (std::is_same_v<T, QPointF>) {
                return QPointF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t));
            } else if constexpr (std::is_same_v<T, QRectF>) {
                return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                              lerp(a.height(), b.height(), t));
            } else if constexpr (std::is_same_v<T, QTransform>) {
                // Each matrix cell moves on its own, with no split into rotation and scale.
                // Halfway from the identity to a half turn, m11 and m22 are both 0.
                return QTransform(lerp(a.m11(), b.m11(), t), lerp(a.m12(), b.m12(), t), lerp(a.m13(), b.m13(), t),
                                  lerp(a.m21(), b.m21(), t), lerp(a.m22(), b.m22(), t), lerp(a.m23(), b.m23(), t),
                                  lerp(a.m31(), b.m31(), t), lerp(a.m32(), b.m32(), t), lerp(a.m33(), b.m33(), t));
            } else if constexpr (std::is_same_v<T, QColor>) {
                // Both ends are brought to RGB first, so that colours given in another model, such
                // as HSV, mix by the same channels.
                const QColor ca = a.toRgb();
                const QColor cb = b.toRgb();
                return QColor::fromRgbF(static_cast<float>(lerp(ca.redF(), cb.redF(), t)),
                                        static_cast<float>(lerp(ca.greenF(), cb.greenF(), t)),
                                        static_cast<float>(lerp(ca.blueF(), cb.blueF(), t)),
                                        static_cast<float>(lerp(ca.alphaF(), cb.alphaF(), t)));
            } else {
                return lerpPath(a, b, t);
            }
        },
        from);
}

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y)
{
}

// With equal x and y control values both curves coincide, so valueAt returns its input but for
// rounding.
TimingFunction TimingFunction::linear() { return {0.0, 0.0, 1.0, 1.0}; }
TimingFunction TimingFunction::easeIn() { return {0.42, 0.0, 1.0, 1.0}; }
TimingFunction TimingFunction::easeOut() { return {0.0, 0.0, 0.58, 1.0}; }
TimingFunction TimingFunction::easeInEaseOut() { return {0.42, 0.0, 0.58, 1.0}; }
TimingFunction TimingFunction::defaultCurve() { return {0.25, 0.1, 0.25, 1.0}; }

double TimingFunction::valueAt(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    auto bezier = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Solve x(s) = t for s by bisection (x is monotonic for control x in [0,1]), then y(s).
    double lo = 0, hi = 1, s = t;
    // Forty halvings narrow s to about 1e-12. For easeInEaseOut at t = 0.5 the first guess s = 0.5
    // already gives x = 0.1575 + 0.2175 + 0.125 = 0.5, and y is 0.5 too.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bezier(c1x_, c2x_, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(c1y_, c2y_, s);
}

} // namespace layers
