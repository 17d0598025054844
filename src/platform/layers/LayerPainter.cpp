#include "platform/layers/LayerPainter.h"

#include "platform/layers/GroupMask.h"
#include "platform/layers/ImageEffects.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QFontMetricsF>

#include <QPaintDevice>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <typeinfo>
#include <utility>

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

// The whole-pixel part of an image drawn into target (painter coordinates) that lies on the
// device and inside the clip, with a pixel of margin for smooth sampling.
// From the painter's coordinates to the device pixels of its own widget or image. (The device
// transform would also carry the offset of a child widget inside its window's backing store.)
// The combined transform already holds the device-pixel ratio.
QTransform toOwnPixels(const QPainter& p)
{
    return p.combinedTransform();
}

// The device's size in pixels: a widget measures itself in points, an image or pixmap in pixels.
QSize deviceSize(const QPainter& p)
{
    const QPaintDevice* d = p.device();
    if (d->devType() != QInternal::Widget)
        return QSize(d->width(), d->height());
    const double dpr = d->devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(d->width() * dpr)), static_cast<int>(std::ceil(d->height() * dpr)));
}

// Clips to a rectangle. On an axis-aligned painter the rectangle is snapped to whole device
// pixels and set in device terms, which keeps the painter on its fast rectangle clip.
void clipToRect(QPainter& p, const QRectF& rect)
{
    const QTransform t = p.worldTransform();
    const QTransform own = toOwnPixels(p);
    if (own.type() > QTransform::TxScale) {
        p.setClipRect(rect, Qt::IntersectClip);
        return;
    }
    const double dpr = p.device()->devicePixelRatioF();
    const QRectF d = own.mapRect(rect);
    const QRect snapped(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                        QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setClipRect(snapped, Qt::IntersectClip);
    p.setWorldTransform(t);
}

QRectF visibleSource(const QPainter& p, const QRectF& target, const QSize& imageSize)
{
    const QRectF all(0, 0, imageSize.width(), imageSize.height());
    const QTransform device = toOwnPixels(p);
    if (!device.isInvertible() || device.type() > QTransform::TxScale || target.isEmpty())
        return all;
    QRectF onDevice(QPointF(0, 0), QSizeF(deviceSize(p)));
    if (p.hasClipping())
        onDevice &= device.mapRect(p.clipBoundingRect());
    const QRectF visible = device.inverted().mapRect(onDevice) & target;
    if (visible.isEmpty())
        return QRectF();
    const double sx = imageSize.width() / target.width(), sy = imageSize.height() / target.height();
    const double x0 = std::floor((visible.left() - target.left()) * sx) - 1;
    const double y0 = std::floor((visible.top() - target.top()) * sy) - 1;
    const double x1 = std::ceil((visible.right() - target.left()) * sx) + 1;
    const double y1 = std::ceil((visible.bottom() - target.top()) * sy) + 1;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1)) & all;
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
    // An axis-aligned picture needs no edge antialiasing, which would take it off the fast path.
    if (p.deviceTransform().type() <= QTransform::TxScale)
        p.setRenderHint(QPainter::Antialiasing, false);
    // Only the part of the image that can reach the device is drawn: a large image seen closely
    // costs what the screen shows, not what the image holds.
    const QRectF source = visibleSource(p, target, img.size());
    if (!source.isEmpty()) {
        const double sx = target.width() / img.width(), sy = target.height() / img.height();
        const QRectF part(target.x() + source.x() * sx, target.y() + source.y() * sy, source.width() * sx,
                          source.height() * sy);
        if (source.size() == QSizeF(img.size())) {
            p.drawImage(part, img);
        } else {
            // A view of the visible rows and columns that shares the pixels, so nothing is copied.
            const QRect s = source.toAlignedRect();
            const QImage view(img.constBits() + qsizetype(s.y()) * img.bytesPerLine() + qsizetype(s.x()) * (img.depth() / 8),
                              s.width(), s.height(), img.bytesPerLine(), img.format());
            if (img.depth() % 8 == 0 && !view.isNull())
                p.drawImage(part, view);
            else
                p.drawImage(part, img, source);
        }
    }
    p.restore();
}

bool& overlaysByPainter()
{
    static bool painter = false;
    return painter;
}

// A square-cornered background fills as a rectangle. A picture pattern on an axis-aligned
// device is tiled in device pixels, at the device's scale and the right way up: a plain tiled copy
// instead of a transformed fill of every pixel.
void fillPatternRect(QPainter& p, const QRectF& rect, const QBrush& brush)
{
    const QTransform d = toOwnPixels(p);
    const QImage tile = brush.style() == Qt::TexturePattern ? brush.textureImage() : QImage();
    if (tile.isNull() || d.type() > QTransform::TxScale || !brush.transform().isIdentity()) {
        p.fillRect(rect, brush);
        return;
    }
    const double sx = std::abs(d.m11()), sy = std::abs(d.m22());
    const int w = std::max(1, static_cast<int>(std::lround(tile.width() * sx)));
    const int h = std::max(1, static_cast<int>(std::lround(tile.height() * sy)));
    QImage deviceTile = (w == tile.width() && h == tile.height()) ? tile : tile.scaled(w, h);
    deviceTile = deviceTile.mirrored(d.m11() < 0, d.m22() < 0);
    const QPointF origin = d.map(QPointF(0, 0));
    QBrush tiled(deviceTile);
    tiled.setTransform(QTransform::fromTranslate(origin.x() - (d.m11() < 0 ? w : 0), origin.y() - (d.m22() < 0 ? h : 0)));
    const double dpr = p.device()->devicePixelRatioF();
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const QRectF onDevice = d.mapRect(rect);
    if (p.compositionMode() == QPainter::CompositionMode_Overlay) {
        // What is overlaid here directly, the painter leaves out.
        const QRegion done = overlaysByPainter() ? QRegion() : overlayOnPicture(p, onDevice, tiled);
        if (!done.isEmpty())
            p.setClipRegion(QRegion(onDevice.toAlignedRect()) - done, Qt::IntersectClip);
    }
    p.fillRect(onDevice, tiled);
    p.restore();
}

// The layer's own drawing and its sublayers, in the layer's coordinates.
void drawSelf(QPainter& p, const Layer& layer)
{
    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    const double radius = layer.presentedAs("cornerRadius", layer.cornerRadius());
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    if (layer.backgroundBrush()) {
        if (radius > 0)
            p.fillPath(roundedBounds(b, radius), *layer.backgroundBrush());
        else
            fillPatternRect(p, b, *layer.backgroundBrush());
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
            clipToRect(p, b);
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

// Device pixels of the current render that something opaque drawn afterwards covers.
thread_local QRect covered;
// Where the device drawn on now lies on the render's own device (a group's picture lies at its
// region), so that blurs of every group sample one grid.
thread_local QPoint deviceOrigin;

bool& groupsSpanDevice()
{
    static bool whole = false;
    return whole;
}

bool& shadowsBlurredWhole()
{
    static bool whole = false;
    return whole;
}

// How far a layer's shadow and effects reach out of what it draws, in its own coordinates.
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

} // namespace

QImage transparentBut(QSize size, const QRect& hidden)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    if (hidden.isEmpty() || img.isNull()) {
        img.fill(Qt::transparent);
        return img;
    }
    const size_t line = size_t(img.bytesPerLine());
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = img.scanLine(y);
        if (y < hidden.top() || y > hidden.bottom()) {
            std::memset(row, 0, line);
            continue;
        }
        std::memset(row, 0, size_t(hidden.left()) * 4);
        std::memset(row + size_t(hidden.right() + 1) * 4, 0, size_t(size.width() - hidden.right() - 1) * 4);
    }
    return img;
}

namespace {

// What a plain layer's blurred shadow is made of: the layer's look and where it lies in the picture
// the shadow is drawn from.
struct ShadowKey {
    QSize region;
    QTransform inRegion;
    double radius = 0;
    int k = 1;
    QRgb tint = 0;
    QRectF bounds;
    double cornerRadius = 0;
    QRgb background = 0;
    double border = 0;
    QRgb borderColor = 0;
    // The pixels left out of the blur, as the layer hides them.
    QRect unneeded;
    bool operator==(const ShadowKey&) const = default;
};

// What a group of plain layers draws into its picture before its mask: where the picture lies and
// how it is drawn, and the look and place of every sublayer in it.
struct GroupKey {
    QRect region;
    QPoint origin;
    QRect hidden;
    int hints = 0;
    std::vector<ShadowKey> sublayers;
    std::vector<double> shadows;
    bool operator==(const GroupKey&) const = default;
};

// Kept pictures, the oldest first, within a count and a memory budget: a slider that moves
// through new values only ever costs the budget, and a picture too large for it is not kept.
bool& picturesKept()
{
    static bool kept = true;
    return kept;
}

template <typename Key>
class KeptPictures {
public:
    KeptPictures(size_t count, qsizetype budget)
        : count_(count)
        , budget_(budget)
    {
    }
    const QImage* find(const Key& key) const
    {
        if (!picturesKept())
            return nullptr;
        auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        return hit == entries_.end() ? nullptr : &hit->second;
    }
    void keep(Key key, const QImage& picture)
    {
        const qsizetype bytes = picture.sizeInBytes();
        if (bytes > budget_ || !picturesKept())
            return;
        while (!entries_.empty() && (entries_.size() >= count_ || bytes_ + bytes > budget_)) {
            bytes_ -= entries_.front().second.sizeInBytes();
            entries_.erase(entries_.begin());
        }
        entries_.emplace_back(std::move(key), picture);
        bytes_ += bytes;
    }
    void clear()
    {
        entries_.clear();
        bytes_ = 0;
    }

private:
    size_t count_;
    qsizetype budget_;
    qsizetype bytes_ = 0;
    std::vector<std::pair<Key, QImage>> entries_;
};

KeptPictures<ShadowKey>& shadowCache()
{
    // Shadows are kept at the blur's reduced size.
    thread_local KeptPictures<ShadowKey> cache(16, qsizetype(16) << 20);
    return cache;
}

KeptPictures<GroupKey>& groupCache()
{
    // Enough for the group of a full-screen view; an export's larger picture is made afresh.
    thread_local KeptPictures<GroupKey> cache(2, qsizetype(32) << 20);
    return cache;
}

// The key of a layer that draws only its background and border; none for any other.
std::optional<ShadowKey> plainShadowKey(const Layer& layer, QSize region, const QTransform& inRegion, double radius, int k,
                                        const QColor& tint)
{
    if (typeid(layer) != typeid(Layer) || !layer.contents().isNull() || layer.backgroundBrush())
        return std::nullopt;
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    const QColor border = layer.presentedAs("borderColor", layer.borderColor());
    // Positions that differ by less than the rounding of the layout's arithmetic are one position.
    const auto q = [](double v, double step) { return std::round(v / step) * step; };
    const QTransform at(q(inRegion.m11(), 1e-9), q(inRegion.m12(), 1e-9), q(inRegion.m21(), 1e-9), q(inRegion.m22(), 1e-9),
                        q(inRegion.dx(), 1.0 / 256), q(inRegion.dy(), 1.0 / 256));
    return ShadowKey{region,
                     at,
                     radius,
                     k,
                     tint.rgba(),
                     layer.presentedAs("bounds", layer.bounds()),
                     layer.presentedAs("cornerRadius", layer.cornerRadius()),
                     background.isValid() ? background.rgba() : 0,
                     layer.presentedAs("borderWidth", layer.borderWidth()),
                     border.isValid() ? border.rgba() : 0,
                     QRect()};
}

// The key of a group that draws only plain layers (its own background and border, and sublayers
// with backgrounds, borders and shadows but nothing inside them); none for any other.
std::optional<GroupKey> plainGroupKey(const Layer& layer, const QRect& region, const QTransform& inRegion, QPoint origin,
                                      const QRect& hidden, int hints)
{
    std::optional<ShadowKey> own = plainShadowKey(layer, QSize(), inRegion, 0, 0, QColor());
    if (!own || layer.masksToBounds())
        return std::nullopt;
    // Where a group that draws nothing itself lies matters only through where its sublayers lie.
    if (drawingReach(layer).isNull()) {
        own->inRegion = QTransform();
        own->bounds = QRectF();
    }
    GroupKey key{region, origin, hidden, hints, {*own}, {}};
    for (const auto& sub : layer.sublayers()) {
        const Layer& s = *sub;
        if (s.isHidden() || s.presentedAs("opacity", s.opacity()) <= 0)
            continue;
        if (!s.sublayers().empty() || s.mask() || !s.filters().empty() || s.shadowPath() || s.masksToBounds())
            return std::nullopt;
        const QColor tint = s.presentedAs("shadowColor", s.shadowColor());
        const std::optional<ShadowKey> look = plainShadowKey(s, QSize(), s.toSuperlayer(true) * inRegion,
                                                            s.presentedAs("shadowRadius", s.shadowRadius()), 0,
                                                            tint.isValid() ? tint : QColor(Qt::transparent));
        if (!look)
            return std::nullopt;
        key.sublayers.push_back(*look);
        const QPointF offset = s.presentedAs("shadowOffset", s.shadowOffset());
        key.shadows.insert(key.shadows.end(), {offset.x(), offset.y(), s.presentedAs("shadowOpacity", s.shadowOpacity()),
                                               s.presentedAs("opacity", s.opacity()), s.presentedAs("zPosition", s.zPosition()),
                                               double(int(s.compositingMode()))});
    }
    return key;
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
            clipToRect(p, clip);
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
    const double dpr = p.device()->devicePixelRatioF();
    const QTransform device = toOwnPixels(p);
    const double scale = std::sqrt(std::abs(device.determinant()));
    const QPointF offset = layer.presentedAs("shadowOffset", layer.shadowOffset());
    const QPointF shift = device.map(offset) - device.map(QPointF(0, 0));
    const double shadowRadius = layer.presentedAs("shadowRadius", layer.shadowRadius()) * scale;
    // Only the part of the device the layer can reach is drawn off screen: what it and its
    // sublayers draw, grown by the reach of its own shadow and filters.
    QRect region(QPoint(0, 0), size);
    const std::optional<QRectF> reach = device.type() < QTransform::TxProject && !groupsSpanDevice()
        ? reachOf(layer)
        : std::nullopt;
    if (reach) {
        double margin = 2;
        if (shadowOpacity > 0)
            margin += 3 * shadowRadius + std::abs(shift.x()) + std::abs(shift.y());
        for (const Effect& e : layer.filters())
            margin += 3 * e.amount * scale;
        const QRectF onDevice = device.mapRect(*reach).adjusted(-margin, -margin, margin, margin);
        const QRectF all(QPointF(0, 0), QSizeF(size));
        if (std::isfinite(onDevice.width()) && std::isfinite(onDevice.height()))
            region = (onDevice & all).toAlignedRect() & region;
    }
    if (region.isEmpty()) {
        p.restore();
        return;
    }
    // A wide blur is as good on a smaller copy: it holds no detail finer than its radius. The
    // copy's pixels lie on a grid of k device pixels, wherever the region lies.
    const int k = std::max(1, static_cast<int>(shadowRadius / 1.5));
    if (shadowOpacity > 0 && k > 1) {
        const auto down = [k](int v) { return v >= 0 ? v / k * k : -((-v + k - 1) / k * k); };
        const QPoint o = deviceOrigin;
        const int x0 = down(region.left() + o.x()) - o.x(), y0 = down(region.top() + o.y()) - o.y();
        const int x1 = down(region.right() + k + o.x()) - o.x(), y1 = down(region.bottom() + k + o.y()) - o.y();
        region = QRect(x0, y0, x1 - x0, y1 - y0);
    }
    const QTransform inRegion = device * QTransform::fromTranslate(-region.x(), -region.y());
    const QRectF target(region.x() / dpr, region.y() / dpr, region.width() / dpr, region.height() / dpr);
    const QSize small((region.width() + k - 1) / k, (region.height() + k - 1) / k);
    const bool smallShadow = k > 1 && small.width() >= 2 && small.height() >= 2;
    // A lone layer that only casts a shadow draws in place over the shadow: nothing of it needs a
    // picture of its own, and its silhouette is drawn straight at the blur's size.
    const bool inPlace = shadowOpacity > 0 && !mask && layer.filters().empty() && opacity >= 1
        && layer.sublayers().empty() && layer.compositingMode() == QPainter::CompositionMode_SourceOver
        && !groupsSpanDevice();

    // The silhouette of a shape (the shadow path, or the layer itself when it draws in place),
    // at the size the blur works on.
    const auto drawnSilhouette = [&](const std::function<void(QPainter&)>& draw) {
        // Drawn at twice the blur's size and halved, it comes close to the average of its pixels.
        const QSize at = smallShadow ? small * 2 : region.size();
        QImage img(at, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const QRect coveredOutside = std::exchange(covered, QRect());
        const auto back = qScopeGuard([&] { covered = coveredOutside; });
        QPainter sp(&img);
        sp.setRenderHints(p.renderHints() | QPainter::Antialiasing);
        sp.setTransform(inRegion
                        * QTransform::fromScale(double(at.width()) / region.width(), double(at.height()) / region.height()));
        draw(sp);
        sp.end();
        return smallShadow ? img.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : img;
    };
    QColor shadowTint = layer.presentedAs("shadowColor", layer.shadowColor());
    shadowTint.setAlphaF(static_cast<float>(shadowTint.alphaF() * shadowOpacity));
    // The pixels of the blurred shadow that the layer itself hides: drawn in place over its shadow,
    // an opaque background leaves nothing of the shadow under it but at its rounded corners and at
    // the pixels its edges only partly cover, and the shadow's pixels are seen only through the
    // smooth sampling of the ones around them.
    const QRect hiddenShadow = [&] {
        const QColor bg = layer.presentedAs("backgroundColor", layer.backgroundColor());
        if (!inPlace || shadowsBlurredWhole() || p.hasClipping() || p.opacity() < 1 || layer.backgroundBrush()
            || !bg.isValid() || bg.alpha() < 255 || device.type() > QTransform::TxScale)
            return QRect();
        const double corner = layer.presentedAs("cornerRadius", layer.cornerRadius()) * scale + 1;
        const QRectF full = device.mapRect(layer.presentedAs("bounds", layer.bounds())).adjusted(corner, corner, -corner, -corner);
        const double step = smallShadow ? k : 1;
        const QPointF o = QPointF(region.topLeft()) + shift;
        const auto first = [&](double edge, double origin) { return int(std::ceil((std::ceil(edge) - origin) / step)) + 1; };
        const auto last = [&](double edge, double origin) { return int(std::floor((std::floor(edge) - origin) / step)) - 2; };
        if (!std::isfinite(full.width()) || !std::isfinite(full.height()) || full.isEmpty())
            return QRect();
        return QRect(QPoint(first(full.left(), o.x()), first(full.top(), o.y())),
                     QPoint(last(full.right(), o.x()), last(full.bottom(), o.y())));
    }();
    const auto blurred = [&](const QImage& silhouette, bool atBlurSize) {
        if (atBlurSize && smallShadow)
            return blurredShadow(silhouette, shadowTint, shadowRadius / k, hiddenShadow);
        if (smallShadow) {
            const QImage reduced = silhouette.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return blurredShadow(reduced, shadowTint, shadowRadius / k, hiddenShadow);
        }
        return blurredShadow(silhouette, shadowTint, shadowRadius, hiddenShadow);
    };
    const auto paintShadow = [&](const QImage& shadow) {
        p.save();
        p.resetTransform();
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(layer.compositingMode());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target.translated(shift / dpr), shadow);
        p.restore();
    };
    const auto drawShadow = [&](const QImage& silhouette, bool atBlurSize) { paintShadow(blurred(silhouette, atBlurSize)); };

    if (inPlace) {
        if (layer.shadowPath()) {
            drawShadow(drawnSilhouette([&](QPainter& sp) { sp.fillPath(*layer.shadowPath(), Qt::black); }), true);
        } else if (std::optional<ShadowKey> key = plainShadowKey(layer, region.size(), inRegion, shadowRadius, k, shadowTint);
                   key && smallShadow) {
            key->unneeded = hiddenShadow;
            // A plain layer's shadow depends on nothing but these: when they are as they were, the
            // blurred picture is the one made before, wherever the layer lies on the k-pixel grid.
            const QImage* kept = shadowCache().find(*key);
            if (!kept) {
                const QImage shadow = blurred(drawnSilhouette([&](QPainter& sp) { drawSelf(sp, layer); }), true);
                shadowCache().keep(*key, shadow);
                paintShadow(shadow);
            } else {
                paintShadow(*kept);
            }
        } else {
            drawShadow(drawnSilhouette([&](QPainter& sp) { drawSelf(sp, layer); }), true);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawSelf(p, layer);
        p.restore();
        return;
    }

    // Draw the layer off screen in device pixels, then mask, filter, shadow and composite it.
    // What is covered later need not be drawn, unless the group's own shadow or filters would
    // carry it out of the covered part.
    const QRect hidden = shadowOpacity > 0 || !layer.filters().empty()
        ? QRect()
        : covered.translated(-region.topLeft()) & QRect(QPoint(0, 0), region.size());
    // A group of plain layers draws the same picture while they look and lie as they did: the
    // picture made before is kept, and only the mask and what follows are done again.
    const std::optional<GroupKey> groupKey = groupsSpanDevice()
        ? std::nullopt
        : plainGroupKey(layer, region, inRegion, deviceOrigin + region.topLeft(), hidden, int(p.renderHints()));
    const QImage* kept = groupKey ? groupCache().find(*groupKey) : nullptr;
    QImage buffer = kept ? *kept : transparentBut(region.size(), hidden);
    const auto skipHidden = [&](QPainter& painter) {
        if (hidden.intersects(QRect(QPoint(0, 0), region.size())))
            painter.setClipRegion(QRegion(QRect(QPoint(0, 0), region.size())) - QRegion(hidden));
    };
    const QRect coveredOutside = std::exchange(covered, hidden);
    const QPoint originOutside = std::exchange(deviceOrigin, deviceOrigin + region.topLeft());
    if (!kept) {
        QPainter bp(&buffer);
        bp.setRenderHints(p.renderHints());
        skipHidden(bp);
        bp.setTransform(inRegion);
        drawSelf(bp, layer);
        bp.end();
        if (groupKey)
            groupCache().keep(*groupKey, buffer);
    }
    // A picture the cache holds is shared with it: drawing on it would copy it whole first.
    const bool shared = !buffer.isDetached();
    if (mask) {
        QImage maskImage = transparentBut(region.size(), hidden);
        QPainter mp(&maskImage);
        mp.setRenderHints(p.renderHints());
        skipHidden(mp);
        mp.setTransform(inRegion);
        renderTree(mp, *mask);
        mp.end();
        if (!shared) {
            QPainter bp(&buffer);
            skipHidden(bp);
            bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            bp.drawImage(0, 0, maskImage);
        } else {
            // A kept picture takes the mask's alpha as the mask drawn over it in destination-in
            // mode gives it, into the mask's picture: the kept one is not copied.
            takeMaskAlpha(buffer, maskImage, hidden);
            buffer = std::move(maskImage);
        }
    }
    covered = coveredOutside;
    deviceOrigin = originOutside;
    for (const Effect& e : layer.filters()) {
        if (e.kind == Effect::Kind::GaussianBlur)
            buffer = gaussianBlur(buffer, e.amount * scale);
        else
            buffer = pixellate(buffer, std::max(1, static_cast<int>(std::lround(e.amount * scale))));
    }

    if (shadowOpacity > 0) {
        if (layer.shadowPath())
            drawShadow(drawnSilhouette([&](QPainter& sp) { sp.fillPath(*layer.shadowPath(), Qt::black); }), true);
        else
            drawShadow(buffer, false);
    }
    p.resetTransform();
    p.setOpacity(p.opacity() * opacity);
    p.setCompositionMode(layer.compositingMode());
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

void setGroupsSpanDevice(bool whole)
{
    groupsSpanDevice() = whole;
}

void setShadowsBlurredWhole(bool whole)
{
    shadowsBlurredWhole() = whole;
}

void setOverlaysByPainter(bool painter)
{
    overlaysByPainter() = painter;
}

void setPicturesKept(bool kept)
{
    picturesKept() = kept;
}

void clearCaches()
{
    shadowCache().clear();
    groupCache().clear();
}

void render(QPainter& painter, const Layer& layer)
{
    renderTree(painter, layer);
}

void render(QPainter& painter, const Layer& layer, const QRect& coveredPixels)
{
    const QSize size = deviceSize(painter);
    const QRect hole = coveredPixels & QRect(QPoint(0, 0), size);
    if (hole.isEmpty() || painter.device()->devicePixelRatioF() != 1) {
        renderTree(painter, layer);
        return;
    }
    painter.save();
    const QTransform t = painter.worldTransform();
    painter.resetTransform();
    painter.setClipRegion(QRegion(QRect(QPoint(0, 0), size)) - QRegion(hole), Qt::IntersectClip);
    painter.setWorldTransform(t);
    covered = hole;
    renderTree(painter, layer);
    covered = QRect();
    painter.restore();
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
