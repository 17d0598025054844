#include "platform/layers/Reach.h"

#include "platform/layers/LayerPainter.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace layers::LayerPainter {

double effectsMargin(const Layer& layer)
{
    double margin = 0;
    if (layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0) {
        const QPointF offset = layer.presentedAs("shadowOffset", layer.shadowOffset());
        margin += 3 * layer.presentedAs("shadowRadius", layer.shadowRadius()) + std::abs(offset.x()) + std::abs(offset.y());
    }
    for (const Effect& e : layer.filters())
        margin += 3 * e.amount;
    return margin;
}

// What a layer's own drawing (background, border, shapes, text) can touch, in its coordinates.
QRectF drawingReach(const Layer& layer)
{
    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
        const QPainterPath path = shape->presentedAs("path", shape->path());
        if (path.isEmpty())
            return b;
        // A stroke reaches half its width out, further at square caps and mitred corners.
        const double width = shape->presentedAs("lineWidth", shape->lineWidth());
        const bool mitred = shape->lineJoin() == Qt::MiterJoin || shape->lineJoin() == Qt::SvgMiterJoin;
        const double out = width / 2 * std::max(mitred ? shape->miterLimit() : 1.0, 1.5) + 1;
        const QRectF drawn = path.controlPointRect().adjusted(-out, -out, out, out);
        return b.isEmpty() ? drawn : b | drawn;
    }
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer); text && !text->string().isEmpty()) {
        // An unwrapped or tall text runs out of its box; it is drawn upright either way up.
        const QFont f = text->effectiveFont();
        const int flags = int(text->alignment()) | Qt::AlignTop | (text->isWrapped() ? Qt::TextWordWrap : 0);
        const QRectF drawn = QFontMetricsF(f).boundingRect(b, flags, text->string());
        const QRectF mirrored(drawn.x(), b.top() + b.bottom() - drawn.bottom(), drawn.width(), drawn.height());
        const double margin = f.pixelSize() * 0.25 + 2;
        return (b | drawn | mirrored).adjusted(-margin, -margin, margin, margin);
    }
    // A plain layer without a background or a border draws nothing itself; its contents, if any,
    // are reckoned with apart.
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    const QColor border = layer.presentedAs("borderColor", layer.borderColor());
    const bool drawsBorder = layer.presentedAs("borderWidth", layer.borderWidth()) > 0 && border.isValid() && border.alpha() > 0;
    if (typeid(layer) == typeid(Layer) && !layer.backgroundBrush() && !(background.isValid() && background.alpha() > 0)
        && !drawsBorder)
        return QRectF();
    return b;
}

// What a layer and its sublayers (with their shadows and effects) can touch, in the layer's own
// coordinates; none when a sublayer's transform leaves no rectangle a rectangle.
std::optional<QRectF> reachOf(const Layer& layer)
{
    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    QRectF reach = drawingReach(layer);
    if (const QImage& img = layer.contents(); !img.isNull()) {
        const QSizeF size(img.width(), img.height());
        reach |= placeContents(size, b, layer.contentsGravity(), false) | placeContents(size, b, layer.contentsGravity(), true);
    }
    for (const auto& s : layer.sublayers()) {
        if (s->isHidden() || s->presentedAs("opacity", s->opacity()) <= 0)
            continue;
        const QTransform t = s->toSuperlayer(true);
        if (t.type() == QTransform::TxProject)
            return std::nullopt;
        const std::optional<QRectF> sub = reachOf(*s);
        if (!sub)
            return std::nullopt;
        const double m = effectsMargin(*s);
        reach |= t.mapRect(sub->adjusted(-m, -m, m, m));
    }
    if (layer.masksToBounds())
        reach &= b;
    return reach;
}

} // namespace layers::LayerPainter
