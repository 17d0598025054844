#include "platform/layers/ShapeLayer.h"

#include "platform/layers/PaintParts.h"
#include "platform/layers/Strips.h"

#include <QPen>

namespace layers {

void ShapeLayer::setPath(const QPainterPath& p)
{
    change("path", path_, p);
    // A path works out its bounds on first use, inside data its copies share: here, before threads
    // drawing the tree at the same time read them.
    (void)path_.controlPointRect();
}
void ShapeLayer::setFillColor(const QColor& c) { change("fillColor", fillColor_, c); }
void ShapeLayer::setFillRule(Qt::FillRule r)
{
    fillRule_ = r;
    setNeedsDisplay();
}
void ShapeLayer::setStrokeColor(const QColor& c) { change("strokeColor", strokeColor_, c); }
void ShapeLayer::setLineWidth(double w) { change("lineWidth", lineWidth_, std::max(0.0, w)); }
void ShapeLayer::setLineDashPattern(std::vector<double> dash)
{
    dash_ = std::move(dash);
    setNeedsDisplay();
}
void ShapeLayer::setLineDashPhase(double phase) { change("lineDashPhase", dashPhase_, phase); }
void ShapeLayer::setLineCap(Qt::PenCapStyle c)
{
    cap_ = c;
    setNeedsDisplay();
}
void ShapeLayer::setLineJoin(Qt::PenJoinStyle j)
{
    join_ = j;
    setNeedsDisplay();
}
void ShapeLayer::setMiterLimit(double m)
{
    miterLimit_ = m;
    setNeedsDisplay();
}
void ShapeLayer::setStrokeStart(double s) { change("strokeStart", strokeStart_, std::clamp(s, 0.0, 1.0)); }
void ShapeLayer::setStrokeEnd(double e) { change("strokeEnd", strokeEnd_, std::clamp(e, 0.0, 1.0)); }

std::optional<AnimValue> ShapeLayer::ownModelValue(const QString& k) const
{
    if (k == "path") return path_;
    if (k == "fillColor") return fillColor_;
    if (k == "strokeColor") return strokeColor_;
    if (k == "lineWidth") return lineWidth_;
    if (k == "lineDashPhase") return dashPhase_;
    if (k == "strokeStart") return strokeStart_;
    if (k == "strokeEnd") return strokeEnd_;
    return std::nullopt;
}

QPen ShapeLayer::pen() const
{
    const double width = presentedAs("lineWidth", lineWidth_);
    QPen pen(presentedAs("strokeColor", strokeColor_), width, Qt::SolidLine, cap_, join_);
    pen.setMiterLimit(miterLimit_);
    if (!dash_.empty() && width > 0) {
        // Dashes are given in layer units; a pen measures them in line widths.
        QList<qreal> pattern;
        for (double d : dash_)
            pattern << std::max(1e-3, d / width);
        if (pattern.size() % 2)
            pattern << pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(presentedAs("lineDashPhase", dashPhase_) / width);
    }
    return pen;
}

namespace {

// The part of a path between two shares of its length.
QPainterPath trimmed(const QPainterPath& path, double start, double end)
{
    if (start <= 0 && end >= 1)
        return path;
    QPainterPath out;
    if (end <= start)
        return out;
    const double length = path.length();
    const int steps = std::max(8, static_cast<int>(length / 2));
    bool first = true;
    for (int i = 0; i <= steps; ++i) {
        const double s = start + (end - start) * i / steps;
        const QPointF p = path.pointAtPercent(std::clamp(path.percentAtLength(s * length), 0.0, 1.0));
        if (first) {
            out.moveTo(p);
            first = false;
        } else {
            out.lineTo(p);
        }
    }
    return out;
}

} // namespace

void ShapeLayer::drawContent(QPainter& painter) const
{
    // A copy of its own: a painter keeps what it makes of a path inside it, and bands of the view
    // draw this layer at the same time.
    QPainterPath p = LayerPainter::ownCopy(presentedAs("path", path_));
    if (p.isEmpty())
        return;
    p.setFillRule(fillRule_);
    // A shape that covers many rows of the device (a spotlight's curtain, a long stroke) is shared
    // out in strips; a small one is drawn at once.
    const QTransform toDevice = LayerPainter::toOwnPixels(painter);
    // Each strip draws with a copy of the path of its own; drawn at once, the path itself serves.
    const auto drawn = [&](const QPainterPath& path, const QRectF& reach,
                           const std::function<void(QPainter&, const QPainterPath&)>& draw) {
        const QRect rows = toDevice.mapRect(reach).toAlignedRect().adjusted(-2, -2, 2, 2);
        if (!LayerPainter::inStrips(painter, rows, [&](QPainter& q) { draw(q, LayerPainter::ownCopy(path)); }))
            draw(painter, path);
    };
    const QColor fill = presentedAs("fillColor", fillColor_);
    if (fill.isValid() && fill.alpha() > 0)
        drawn(p, p.controlPointRect(), [&](QPainter& q, const QPainterPath& shape) { q.fillPath(shape, fill); });
    const QColor stroke = presentedAs("strokeColor", strokeColor_);
    const double width = presentedAs("lineWidth", lineWidth_);
    if (stroke.isValid() && stroke.alpha() > 0 && width > 0) {
        const QPainterPath part = trimmed(p, presentedAs("strokeStart", strokeStart_), presentedAs("strokeEnd", strokeEnd_));
        const QPen outline = pen();
        // A pen works out its dashes on first use: here, before the strips share it.
        (void)outline.dashPattern();
        const double out = width / 2 * std::max(outline.miterLimit(), 1.5) + 1;
        drawn(part, part.controlPointRect().adjusted(-out, -out, out, out),
              [&](QPainter& q, const QPainterPath& shape) { q.strokePath(shape, outline); });
    }
}

} // namespace layers
