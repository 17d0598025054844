#pragma once

#include <nlohmann/json.hpp>

#include <QPointF>

#include <optional>

// One sample of a stroke, in image pixels (origin at the bottom left). `a` is the control point of
// the curve arriving at the sample, `b` that of the curve leaving it; a handle at (−999, −999) is
// unset. The stroke operations (StrokePath.h, StrokeOutline.h, ShapeCorrection.h) take lists of
// samples by value and return new lists.
struct Point {
    static constexpr double kUnset = -999;
    static QPointF unset() { return QPointF(kUnset, kUnset); }

    double x = 0;
    double y = 0;
    double weight = 0;
    double speed = 0;
    double width = 0;
    bool keep = false;
    QPointF a = unset();
    QPointF b = unset();
    double len = 0;
    double cumLen = 0;

    // A new sample at a position: every other field as a new sample has it.
    static Point at(double x, double y);
    QPointF pos() const { return QPointF(x, y); }
    void setPos(const QPointF& p)
    {
        x = p.x();
        y = p.y();
    }

    // The JSON form: "x", "y", "weight", "speed", "width", "keep", "a", "b", "len", "cumLen", each
    // handle a two-number array.
    nlohmann::json toJson() const;
    // Nothing unless all ten keys are there with values of their type.
    static std::optional<Point> fromJson(const nlohmann::json& json);

    bool operator==(const Point&) const = default;
};
