#pragma once

#include "platform/layers/ShapeLayer.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <array>
#include <vector>

// The geometry the arrow, the line and the counter share: compact path strings and the built-in
// arrow and pin outlines parsed from them, the builders that place an outline in the image, line
// ends, and line-style arrows. Image pixels, y up.
namespace ArrHelper {

// One command of a path string: its letter as written and its numbers, read in pairs as points.
struct ShapeCommand {
    QString letter;
    std::vector<double> numbers;
    bool operator==(const ShapeCommand&) const = default;
};
using Shape = std::vector<ShapeCommand>;

// Unit of the arrow outlines per size index 0 to 9.
inline constexpr std::array<double, 10> arrowScales = {0.33, 0.5, 0.7, 0.9, 1.1, 1.4, 2.0, 2.8, 4.2, 6.4};
double arrowScale(int size);

// "M", "L" and "C" commands, each starting at a letter after a blank; a token that is not wholly
// a number reads as 0.
Shape parseShapePath(const QString& text);

// The four arrow outlines (by arrow style) and the two pin outlines (by counter style − 1), parsed
// once per process at the first use.
void loadShapes();
const std::vector<Shape>& arrowShapes();
const std::vector<Shape>& pinShapes();

// The pin outline about (x, y) with its tip pointing along (dx, dy) and its circle of the given
// radius. Left open.
QPainterPath pinPath(const Shape& shape, double x, double y, double dx, double dy, double radius);

// The whole arrow outline from the start (x, y) to the tip (x + dx, y + dy): the tip half keeps its
// shape at the tip (head scale), the tail half at the start (tail scale). Left open.
QPainterPath arrowPath(int size, const Shape& shape, double x, double y, double dx, double dy, double headScale,
                       double tailScale);

// The tip half alone with its tip at (x + dx, y + dy), turned by an angle (radians) and scaled. Closed.
QPainterPath arrowHeadPath(int size, const Shape& shape, double x, double y, double dx, double dy, double angle,
                           double scale);

// Two filled outlines as one under the non-zero rule: the second is added turning the same way as
// the first, so that where they overlap nothing cancels out. (The union of the outlines, without
// the cost of intersecting them.)
QPainterPath joinFilled(QPainterPath base, const QPainterPath& extra);

// The centre of the circle through three points; not finite when they lie on one line.
QPointF circleCenter(const QPointF& a, const QPointF& b, const QPointF& c);

// An arc about a centre from one angle to another (radians), running with decreasing angle when
// asked, as a chain of cubic curves; joined to the path's current point by a line.
void addArc(QPainterPath& path, const QPointF& center, double radius, double start, double end, bool decreasing);

// The shift that puts a stroke of this width on whole pixels at a device-pixel ratio of 1 (0 at
// any other ratio): half a pixel for an odd width, plus half its hundredths.
double pixelOffset(double width);

// Adds the line end ("arrow": an open V; "bullet": a circle; "none") at the "start" or the "end" of
// the segment from (x, y) along (dx, dy). turn is an extra angle of the arrowhead (radians).
void drawLineEnd(QPainterPath& path, const QString& end, const QString& style, double x, double y, double dx,
                 double dy, double width, double turn);

// Sets a shape layer up as a line-style arrow from (x, y) to (x + dx, y + dy): heads at both ends
// for type 2, at the end otherwise; a curve of at least 0.01 bends the shaft through (midX, midY).
void drawLineArrow(layers::ShapeLayer& layer, const QColor& color, int type, double x, double y, double dx, double dy,
                   double width, double midX, double midY, double curve);

} // namespace ArrHelper
