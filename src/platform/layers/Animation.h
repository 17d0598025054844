#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>
#include <variant>

namespace layers {

// A value that a layer property holds and that an animation can move between two ends.
using AnimValue = std::variant<double, QPointF, QRectF, QTransform, QColor, QPainterPath>;

AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t);

// Pacing of an animation: the named curves and any cubic Bézier through (0,0), c1, c2, (1,1).
class TimingFunction {
public:
    static TimingFunction linear();
    static TimingFunction easeIn();
    static TimingFunction easeOut();
    static TimingFunction easeInEaseOut();
    static TimingFunction defaultCurve();
    TimingFunction(double c1x, double c1y, double c2x, double c2y);

    // Progress (0..1) of the value at a time fraction (0..1).
    double valueAt(double t) const;

private:
    double c1x_, c1y_, c2x_, c2y_;
};

// An animation of one property from one value to another over a duration.
struct BasicAnimation {
    QString keyPath;                 // "position", "bounds", "opacity", "transform", "path", ...
    std::optional<AnimValue> from;   // the presented value when absent
    std::optional<AnimValue> to;     // the model value when absent
    double duration = 0.25;          // seconds
    double beginTime = 0;            // monotonic seconds; 0 = when added
    TimingFunction timing = TimingFunction::defaultCurve();
    double repeatCount = 1;          // may be fractional; use a large number to repeat "forever"
    bool autoreverses = false;
    bool removedOnCompletion = true; // false keeps the end value presented (fill forwards)
};

} // namespace layers
