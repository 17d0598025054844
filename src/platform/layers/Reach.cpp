/*
 * Works out two opposite estimates from a layer tree, both from presented values and by recursion
 * through the sublayers. The outer one gathers what each layer draws, widens it by shadow and
 * filter margins and maps it up into the superlayer's coordinates, so it leans towards too large.
 * The inner one carries a transform down to the device and keeps one rectangle of surely covered
 * pixels, so it leans towards too small and gives up with an empty rectangle in doubtful cases.
 * Nothing is stored between calls.
 */
#include "platform/layers/Reach.h"

#include "platform/layers/LayerPainter.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace layers::LayerPainter {

QRect larger(const QRect& a, const QRect& b)
{
    // Areas are multiplied in 64 bits: 50000 by 50000 pixels is 2.5 billion, more than an int
    // holds.
    return qint64(a.width()) * a.height() >= qint64(b.width()) * b.height() ? a : b;
}

double effectsMargin(const Layer& layer)
{
    double margin = 0;
    // A shadow of radius 4 at offset (0, -3) gives 3 * 4 + 0 + 3 = 15. The one margin serves all
    // four sides, so the offset's sign is dropped.
    if (layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0) {
        const QPointF offset = layer.presentedAs("shadowOffset", layer.shadowOffset());
        margin += 3 * layer.presentedAs("shadowRadius", layer.shadowRadius()) + std::abs(offset.x()) + std::abs(offset.y());
    }
    // Filters add up, on top of the shadow, rather than the widest one counting alone.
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
        // With width 2, a mitred join at limit 10 reaches 2 / 2 * 10 + 1 = 11, other joins 2.5.
        // The floor of 1.5 covers a square cap's corner, about 1.42 half widths away.
        const double out = width / 2 * std::max(mitred ? shape->miterLimit() : 1.0, 1.5) + 1;
        // Control points enclose their curves, so this rectangle may be larger than the path but
        // does not cut it.
        const QRectF drawn = path.controlPointRect().adjusted(-out, -out, out, out);
        return b.isEmpty() ? drawn : b | drawn;
    }
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer); text && !text->string().isEmpty()) {
        // An unwrapped or tall text runs out of its box; it is drawn upright either way up.
        const QFont f = text->effectiveFont();
        const int flags = int(text->alignment()) | Qt::AlignTop | (text->isWrapped() ? Qt::TextWordWrap : 0);
        const QRectF drawn = QFontMetricsF(f).boundingRect(b, flags, text->string());
        // The text's rectangle flipped about the middle of the bounds: with bounds from 0 to 20
        // and text from 0 to 50, it runs from -30 to 20.
        const QRectF mirrored(drawn.x(), b.top() + b.bottom() - drawn.bottom(), drawn.width(), drawn.height());
        const double margin = f.pixelSize() * 0.25 + 2;
        return (b | drawn | mirrored).adjusted(-margin, -margin, margin, margin);
    }
    // A plain layer without a background or a border draws nothing itself; its contents, if any,
    // are reckoned with apart.
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    const QColor border = layer.presentedAs("borderColor", layer.borderColor());
    const bool drawsBorder = layer.presentedAs("borderWidth", layer.borderWidth()) > 0 && border.isValid() && border.alpha() > 0;
    // The exact type is compared, not a base class: a derived layer may draw content of its own,
    // so it keeps its bounds even without background or border.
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
        // Both values of the last argument are united, so the reach holds for either placement.
        reach |= placeContents(size, b, layer.contentsGravity(), false) | placeContents(size, b, layer.contentsGravity(), true);
    }
    for (const auto& s : layer.sublayers()) {
        // Skipped before the transform is looked at, so an unseen sublayer in perspective does not
        // spoil the answer for the whole tree.
        if (s->isHidden() || s->presentedAs("opacity", s->opacity()) <= 0)
            continue;
        const QTransform t = s->toSuperlayer(true);
        if (t.type() == QTransform::TxProject)
            return std::nullopt;
        const std::optional<QRectF> sub = reachOf(*s);
        if (!sub)
            return std::nullopt;
        // The margin is added in the sublayer's own coordinates, before mapping, so it scales with
        // the sublayer. A layer's own margin is not in its own result; whoever asks for the
        // outermost layer adds it.
        const double m = effectsMargin(*s);
        reach |= t.mapRect(sub->adjusted(-m, -m, m, m));
    }
    // Done last, so that sublayers and their shadows are cut to the bounds too.
    if (layer.masksToBounds())
        reach &= b;
    return reach;
}

namespace {

// The device pixels wholly inside a rectangle with rounded corners, less one pixel all round.
QRect inner(const QRectF& onDevice, double cornerPixels)
{
    // Insetting every side by the whole radius leaves the curved corners out. A square from 0 to
    // 100 with radius 8 is inset by 9 and gives pixels 9 to 90.
    const double inset = std::ceil(std::max(0.0, cornerPixels)) + 1;
    const QRectF in = onDevice.normalized().adjusted(inset, inset, -inset, -inset);
    // Written as "not greater than" so that NaN is turned away too, before the conversions to int.
    if (!(in.width() > 0) || !(in.height() > 0) || !std::isfinite(in.width()) || !std::isfinite(in.height()))
        return QRect();
    return QRect(QPoint(int(std::ceil(in.left())), int(std::ceil(in.top()))),
                 QPoint(int(std::floor(in.right())) - 1, int(std::floor(in.bottom())) - 1));
}

QRect opaqueIn(const Layer& layer, const QTransform& superlayerToDevice, int depth)
{
    // Each of these can let what lies under show through, for the sublayers as well, so the whole
    // branch is given up. The depth limit only bounds the search; stopping early may miss a
    // rectangle but claims none wrongly.
    if (depth > 6 || layer.isHidden() || layer.presentedAs("opacity", layer.opacity()) < 1
        || layer.compositingMode() != QPainter::CompositionMode_SourceOver || !layer.filters().empty())
        return QRect();
    // Qt applies the left factor first: layer to superlayer, then superlayer to device.
    const QTransform t = layer.toSuperlayer(true) * superlayerToDevice;
    if (t.type() > QTransform::TxScale)
        return QRect();
    // Under uneven scaling the larger factor is taken, so the inset clears the corners in both
    // directions.
    const double scale = std::max(std::abs(t.m11()), std::abs(t.m22()));
    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    const double radius = layer.presentedAs("cornerRadius", layer.cornerRadius());
    QRect own;
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    // An opaque colour, or a pattern of a picture without an alpha channel (the checkerboard),
    // fills the bounds opaquely.
    const std::optional<QBrush>& brush = layer.backgroundBrush();
    // A brush takes the colour's place: when one is set but is not an opaque texture, an opaque
    // background colour does not count.
    const bool opaqueFill = brush
        ? (brush->style() == Qt::TexturePattern && !brush->textureImage().isNull() && !brush->textureImage().hasAlphaChannel())
        : (background.isValid() && background.alpha() == 255);
    if (opaqueFill)
        own = inner(t.mapRect(b), radius * scale);
    // Only this gravity is taken to fill the bounds. The corner radius matters to the picture only
    // when the layer clips to its bounds.
    if (const QImage& img = layer.contents(); !img.isNull() && !img.hasAlphaChannel()
                                              && layer.contentsGravity() == Gravity::Resize)
        own = larger(own, inner(t.mapRect(b), layer.masksToBounds() ? radius * scale : 0));
    // The candidates compete instead of being united, since a rectangle around two of them could
    // take in pixels neither covers.
    for (const auto& s : layer.sublayers())
        own = larger(own, opaqueIn(*s, t, depth + 1));
    if (own.isEmpty())
        return QRect();
    // A sublayer's rectangle may lie partly outside the clip, so it is cut only after the largest
    // is chosen.
    if (layer.masksToBounds())
        own &= inner(t.mapRect(b), radius * scale);
    if (const Layer* mask = layer.mask().get()) {
        if (!simpleRectMask(*mask))
            return QRect();
        // The mask's transform leads into this layer's coordinates, from which t goes on to the
        // device.
        const QRectF m = mask->toSuperlayer(true).mapRect(mask->presentedAs("bounds", mask->bounds()));
        own &= inner(t.mapRect(m), mask->presentedAs("cornerRadius", mask->cornerRadius()) * scale);
    }
    return own;
}

} // namespace

bool simpleRectMask(const Layer& mask)
{
    const QColor bg = mask.presentedAs("backgroundColor", mask.backgroundColor());
    const QTransform t = mask.presentedAs("transform", mask.transform());
    // Rounded corners are let through here, so a caller that needs covered pixels must inset for
    // the mask's radius, as opaqueIn does.
    return mask.sublayers().empty() && mask.contents().isNull() && !mask.backgroundBrush() && bg.isValid()
        && bg.alpha() == 255 && mask.filters().empty() && t.type() <= QTransform::TxScale && !mask.mask()
        && mask.presentedAs("opacity", mask.opacity()) >= 1.0 && !mask.isHidden()
        && mask.presentedAs("shadowOpacity", mask.shadowOpacity()) <= 0 && typeid(mask) == typeid(Layer);
}

QRect opaqueOnDevice(const Layer& layer, const QTransform& superlayerToDevice)
{
    return opaqueIn(layer, superlayerToDevice, 0);
}

} // namespace layers::LayerPainter
