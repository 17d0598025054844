#include "platform/layers/LayerPainter.h"

#include "platform/layers/ImageEffects.h"

#include <QPaintDevice>

#include <algorithm>
#include <typeinfo>
#include <cmath>

namespace layers::LayerPainter {

namespace {

void renderTree(QPainter& p, const Layer& layer);

bool deviceYUp(const QPainter& p)
{
    return p.deviceTransform().determinant() < 0;
}

QPainterPath roundedBounds(const QRectF& b, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, b.width() / 2, b.height() / 2});
    if (r > 0)
        path.addRoundedRect(b, r, r);
    else
        path.addRect(b);
    return path;
}

void drawContents(QPainter& p, const Layer& layer, const QRectF& b)
{
    const QImage& img = layer.contents();
    if (img.isNull())
        return;
    const bool yUp = deviceYUp(p);
    const QRectF target = placeContents(QSizeF(img.width(), img.height()), b, layer.contentsGravity(), yUp);
    const QRectF onDevice = p.deviceTransform().mapRect(target);
    const bool magnified = onDevice.width() > img.width() + 0.5;
    const SamplingFilter filter = magnified ? layer.magnificationFilter() : layer.minificationFilter();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, filter == SamplingFilter::Linear);
    uprightIn(p, target);
    p.drawImage(target, img);
    p.restore();
}

// The layer's own drawing and its sublayers, in the layer's coordinates.
void drawSelf(QPainter& p, const Layer& layer)
{
    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    const double radius = layer.presentedAs("cornerRadius", layer.cornerRadius());
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    if (layer.backgroundBrush()) {
        p.fillPath(roundedBounds(b, radius), *layer.backgroundBrush());
    } else if (background.isValid() && background.alpha() > 0) {
        if (radius > 0)
            p.fillPath(roundedBounds(b, radius), background);
        else
            p.fillRect(b, background);
    }

    p.save();
    if (layer.masksToBounds()) {
        if (radius > 0)
            p.setClipPath(roundedBounds(b, radius), Qt::IntersectClip);
        else
            p.setClipRect(b, Qt::IntersectClip);
    }
    drawContents(p, layer, b);
    layer.drawContent(p);

    std::vector<const Layer*> subs;
    subs.reserve(layer.sublayers().size());
    for (const auto& s : layer.sublayers())
        subs.push_back(s.get());
    std::stable_sort(subs.begin(), subs.end(), [](const Layer* a, const Layer* c) {
        return a->presentedAs("zPosition", a->zPosition()) < c->presentedAs("zPosition", c->zPosition());
    });
    for (const Layer* s : subs)
        renderTree(p, *s);
    p.restore();

    const double border = layer.presentedAs("borderWidth", layer.borderWidth());
    const QColor borderColor = layer.presentedAs("borderColor", layer.borderColor());
    if (border > 0 && borderColor.isValid() && borderColor.alpha() > 0) {
        const QRectF inset = b.adjusted(border / 2, border / 2, -border / 2, -border / 2);
        QPen pen(borderColor, border);
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(roundedBounds(inset, std::max(0.0, radius - border / 2)), pen);
    }
}

// A mask that is a plain opaque rectangle becomes a clip, without drawing off screen.
bool simpleRectMask(const Layer& mask)
{
    const QColor bg = mask.presentedAs("backgroundColor", mask.backgroundColor());
    const QTransform t = mask.presentedAs("transform", mask.transform());
    return mask.sublayers().empty() && mask.contents().isNull() && !mask.backgroundBrush() && bg.isValid()
        && bg.alpha() == 255 && mask.filters().empty() && t.type() <= QTransform::TxScale && !mask.mask()
        && mask.presentedAs("opacity", mask.opacity()) >= 1.0 && !mask.isHidden()
        && mask.presentedAs("shadowOpacity", mask.shadowOpacity()) <= 0 && typeid(mask) == typeid(Layer);
}

QSize deviceSize(const QPainter& p)
{
    const QPaintDevice* d = p.device();
    const double dpr = d->devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(d->width() * dpr)), static_cast<int>(std::ceil(d->height() * dpr)));
}

void renderTree(QPainter& p, const Layer& layer)
{
    if (layer.isHidden())
        return;
    const double opacity = layer.presentedAs("opacity", layer.opacity());
    if (opacity <= 0)
        return;

    p.save();
    p.setTransform(layer.toSuperlayer(true), true);

    const Layer* mask = layer.mask().get();
    if (mask && simpleRectMask(*mask)) {
        const QRectF clip = mask->toSuperlayer(true).mapRect(mask->presentedAs("bounds", mask->bounds()));
        const double r = mask->presentedAs("cornerRadius", mask->cornerRadius());
        if (r > 0)
            p.setClipPath(roundedBounds(clip, r), Qt::IntersectClip);
        else
            p.setClipRect(clip, Qt::IntersectClip);
        mask = nullptr;
    }
    const double shadowOpacity = layer.presentedAs("shadowOpacity", layer.shadowOpacity());
    const bool grouped = mask || !layer.filters().empty() || shadowOpacity > 0
        || (opacity < 1 && !layer.sublayers().empty())
        || (layer.compositingMode() != QPainter::CompositionMode_SourceOver && !layer.sublayers().empty());

    if (!grouped) {
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(layer.compositingMode());
        drawSelf(p, layer);
        p.restore();
        return;
    }

    // Draw the layer off screen in device pixels, then mask, filter, shadow and composite it.
    const QSize size = deviceSize(p);
    if (size.isEmpty()) {
        p.restore();
        return;
    }
    const QTransform device = p.deviceTransform();
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter bp(&buffer);
        bp.setRenderHints(p.renderHints());
        bp.setTransform(device);
        drawSelf(bp, layer);
        if (mask) {
            QImage maskImage(size, QImage::Format_ARGB32_Premultiplied);
            maskImage.fill(Qt::transparent);
            QPainter mp(&maskImage);
            mp.setRenderHints(p.renderHints());
            mp.setTransform(device);
            renderTree(mp, *mask);
            mp.end();
            bp.resetTransform();
            bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            bp.drawImage(0, 0, maskImage);
        }
    }
    const double scale = std::sqrt(std::abs(device.determinant()));
    for (const Effect& e : layer.filters()) {
        if (e.kind == Effect::Kind::GaussianBlur)
            buffer = gaussianBlur(buffer, e.amount * scale);
        else
            buffer = pixellate(buffer, std::max(1, static_cast<int>(std::lround(e.amount * scale))));
    }

    const double dpr = p.device()->devicePixelRatioF();
    const QRectF target(0, 0, size.width() / dpr, size.height() / dpr);
    p.resetTransform();
    p.setOpacity(p.opacity() * opacity);
    p.setCompositionMode(layer.compositingMode());
    if (shadowOpacity > 0) {
        QColor color = layer.presentedAs("shadowColor", layer.shadowColor());
        color.setAlphaF(static_cast<float>(color.alphaF() * shadowOpacity));
        QImage silhouette;
        if (layer.shadowPath()) {
            silhouette = QImage(size, QImage::Format_ARGB32_Premultiplied);
            silhouette.fill(Qt::transparent);
            QPainter sp(&silhouette);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setTransform(device);
            sp.fillPath(*layer.shadowPath(), Qt::black);
        } else {
            silhouette = buffer;
        }
        QImage shadow = gaussianBlur(tintedAlpha(silhouette, color), layer.presentedAs("shadowRadius", layer.shadowRadius()) * scale);
        const QPointF offset = layer.presentedAs("shadowOffset", layer.shadowOffset());
        const QPointF shift = device.map(offset) - device.map(QPointF(0, 0));
        p.drawImage(target.translated(shift / dpr), shadow);
    }
    p.drawImage(target, buffer);
    p.restore();
}

} // namespace

void uprightIn(QPainter& painter, const QRectF& rect)
{
    if (!deviceYUp(painter))
        return;
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
}

QRectF placeContents(const QSizeF& imageSize, const QRectF& b, Gravity gravity, bool yUp)
{
    double w = imageSize.width(), h = imageSize.height();
    switch (gravity) {
    case Gravity::Resize:
        return b;
    case Gravity::ResizeAspect:
    case Gravity::ResizeAspectFill: {
        if (w <= 0 || h <= 0)
            return b;
        const double sx = b.width() / w, sy = b.height() / h;
        const double s = gravity == Gravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return QRectF(b.center().x() - w / 2, b.center().y() - h / 2, w, h);
    }
    default:
        break;
    }
    // Natural size, placed at an edge or corner.
    double x = b.center().x() - w / 2, y = b.center().y() - h / 2;
    const double top = yUp ? b.bottom() - h : b.top();
    const double bottom = yUp ? b.top() : b.bottom() - h;
    switch (gravity) {
    case Gravity::Top: y = top; break;
    case Gravity::Bottom: y = bottom; break;
    case Gravity::Left: x = b.left(); break;
    case Gravity::Right: x = b.right() - w; break;
    case Gravity::TopLeft: x = b.left(); y = top; break;
    case Gravity::TopRight: x = b.right() - w; y = top; break;
    case Gravity::BottomLeft: x = b.left(); y = bottom; break;
    case Gravity::BottomRight: x = b.right() - w; y = bottom; break;
    default: break;
    }
    return QRectF(x, y, w, h);
}

void render(QPainter& painter, const Layer& layer)
{
    renderTree(painter, layer);
}

QImage renderImage(const Layer& root, const QSize& pixelSize, double scale, bool flipped, const QColor& background)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (flipped) {
        p.translate(0, pixelSize.height());
        p.scale(1, -1);
    }
    p.scale(scale, scale);
    renderTree(p, root);
    p.end();
    return image;
}

} // namespace layers::LayerPainter
