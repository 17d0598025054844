/*
 * Paints a layer's bounds with an axial, radial or conic gradient. Setters store the model values,
 * and drawContent asks brush() for a brush built from the presented bounds and points, so a
 * running animation shows in the picture. Colours, locations and type are set directly and request
 * a redraw, while the two points go through change() under the same key names that ownModelValue
 * answers to.
 */
#include "platform/layers/GradientLayer.h"

#include "platform/layers/Strips.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace layers {

void GradientLayer::setColors(std::vector<QColor> c)
{
    colors_ = std::move(c);
    setNeedsDisplay();
}
void GradientLayer::setLocations(std::vector<double> l)
{
    locations_ = std::move(l);
    setNeedsDisplay();
}
void GradientLayer::setStartPoint(const QPointF& p) { change("startPoint", start_, p); }
void GradientLayer::setEndPoint(const QPointF& p) { change("endPoint", end_, p); }
void GradientLayer::setType(Type t)
{
    type_ = t;
    setNeedsDisplay();
}

std::optional<AnimValue> GradientLayer::ownModelValue(const QString& k) const
{
    if (k == "startPoint") return start_;
    if (k == "endPoint") return end_;
    return std::nullopt;
}

QBrush GradientLayer::brush() const
{
    const QRectF b = presentedAs("bounds", bounds());
    auto at = [&b](const QPointF& unit) { return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height()); };
    const QPointF s = at(presentedAs("startPoint", start_));
    const QPointF e = at(presentedAs("endPoint", end_));
    QGradientStops stops;
    const size_t n = colors_.size();
    for (size_t i = 0; i < n; ++i) {
        // A missing location falls back to even spacing: three colours without locations land at
        // 0, 0.5 and 1. The n > 1 test keeps a single colour from dividing by zero.
        double pos = i < locations_.size() ? locations_[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
        stops.append({std::clamp(pos, 0.0, 1.0), colors_[i]});
    }
    if (stops.isEmpty())
        return QBrush();
    switch (type_) {
    case Type::Axial: {
        QLinearGradient g(s, e);
        g.setStops(stops);
        return QBrush(g);
    }
    case Type::Radial: {
        // The end point gives the radii along both axes: an ellipse around the start point.
        const double rx = std::abs(e.x() - s.x());
        const double ry = std::abs(e.y() - s.y());
        const double r = std::max({rx, ry, 1e-6});
        QRadialGradient g(QPointF(0, 0), 1.0);
        g.setStops(stops);
        QBrush brush(g);
        // An axis with no extent borrows the larger radius, because a zero scale would make the
        // transform singular: radii 50 and 0 give a circle of 50.
        const double sx = rx > 1e-6 ? rx : r;
        const double sy = ry > 1e-6 ? ry : r;
        // Scaling comes first, turning the unit circle into the ellipse, and then it moves to the
        // start point.
        brush.setTransform(QTransform::fromScale(sx, sy) * QTransform::fromTranslate(s.x(), s.y()));
        return brush;
    }
    case Type::Conic: {
        // Qt counts these angles counter-clockwise while y grows downwards, hence the minus. An
        // end point straight below the start gives -90 degrees.
        const double angle = std::atan2(-(e.y() - s.y()), e.x() - s.x()) * 180.0 / std::numbers::pi;
        QConicalGradient g(s, angle);
        g.setStops(stops);
        return QBrush(g);
    }
    }
    return QBrush();
}

void GradientLayer::drawContent(QPainter& painter) const
{
    const QBrush b = brush();
    if (b.style() == Qt::NoBrush)
        return;
    const QRectF r = presentedAs("bounds", bounds());
    const auto fill = [&](QPainter& q) { q.fillRect(r, b); };
    // The rectangle is in device pixels, rounded outwards and widened by one pixel a side. If
    // inStrips returns false, the fill is done here in one go.
    if (!LayerPainter::inStrips(painter, painter.combinedTransform().mapRect(r).toAlignedRect().adjusted(-1, -1, 1, 1), fill))
        fill(painter);
}

} // namespace layers
