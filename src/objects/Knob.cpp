/*
 * Draws a selection handle from two nested layers, a dark translucent square and a light gradient
 * inside it, and tests points against it. Placing the handle stores its snapped centre in points,
 * and the hit test works from that stored centre, so it answers for the last placement.
 */
#include "objects/Knob.h"

#include "canvas/Framer.h"
#include "platform/layers/Transaction.h"

#include <cmath>

namespace {

QColor grey(double g, double a = 1) { return QColor::fromRgbF(float(g), float(g), float(g), float(a)); }

} // namespace

Knob::Knob(const layers::Layer::Ptr& parent, QString name)
    : layer(layers::Layer::create())
    , sublayer(layers::GradientLayer::create())
    , cursor(std::move(name))
{
    layers::Transaction::Scope still;
    layer->setName(QStringLiteral("knob"));
    layer->setCornerRadius(3.0);
    layer->setBackgroundColor(grey(0, 0.7));
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.15);
    layer->setShadowOffset(QPointF(0, -4));
    layer->setShadowRadius(5.0);
    layer->setFrame(QRectF(-4.5, -4.5, 9, 9));

    sublayer->setCornerRadius(2.5);
    sublayer->setColors({grey(0.95), grey(1)});
    sublayer->setShadowColor(Qt::black);
    sublayer->setShadowOpacity(0.1);
    sublayer->setShadowOffset(QPointF(0, -1));
    sublayer->setShadowRadius(1.0);
    sublayer->setBorderColor(grey(1));
    sublayer->setBorderWidth(1.0);
    sublayer->setFrame(QRectF(0.5, 0.5, 8, 8));
    layer->addSublayer(sublayer);
    if (parent)
        parent->addSublayer(layer);
}

void Knob::update(double x, double y)
{
    layers::Transaction::Scope still;
    // A change of the shown flag reaches the layer only here, while hits() heeds it at once.
    layer->setHidden(!shown);
    // A ratio that is not positive is replaced by 1, as the rounding below divides by it. At a
    // ratio of 2, x = 10.3 becomes round(20.6) / 2 = 10.5, a whole device pixel.
    const double dpr = Framer::shared().dpr() > 0 ? Framer::shared().dpr() : 1.0;
    const double px = std::round(x * dpr) / dpr;
    const double py = std::round(y * dpr) / dpr;
    if (isHighlighted) {
        // Highlighting widens the outer square from 9 to 10 points while the inner one stays at 8,
        // so the dark rim grows from 0.5 to 1 point.
        layer->setFrame(QRectF(px - 5, py - 5, 10, 10));
        sublayer->setFrame(QRectF(1, 1, 8, 8));
        layer->setBackgroundColor(grey(0, 0.5));
        sublayer->setColors({grey(1), grey(1)});
    } else {
        layer->setFrame(QRectF(px - 4.5, py - 4.5, 9, 9));
        sublayer->setFrame(QRectF(0.5, 0.5, 8, 8));
        layer->setBackgroundColor(grey(0, 0.7));
        sublayer->setColors({grey(0.88), grey(1)});
    }
    dx = px;
    dy = py;
}

bool Knob::hits(double x, double y, double dpr) const
{
    // The stored centre is in points and the tested one in device pixels. With dx = 50 and a ratio
    // of 2, x must lie strictly between 80 and 120.
    return shown && std::abs(dx * dpr - x) < 10 * dpr && std::abs(dy * dpr - y) < 10 * dpr;
}
