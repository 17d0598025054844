#include "platform/layers/PaintParts.h"

#include "platform/layers/ImageEffects.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Strips.h"

#include <QPaintDevice>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace layers::LayerPainter {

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
void clipToRect(QPainter& p, const QRectF& rect, std::optional<NotedClip>& clip)
{
    const QTransform own = toOwnPixels(p);
    if (own.type() > QTransform::TxScale) {
        clip.emplace(p, rect);
        return;
    }
    const QRectF d = own.mapRect(rect);
    const QRect snapped(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                        QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
    clip.emplace(p, snapped);
}

namespace {

// The whole-pixel part of an image drawn into target (painter coordinates) that lies on the
// device and inside the clip, with a pixel of margin for smooth sampling.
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

// The columns a smoothly scaled picture is drawn in, each on its own: none for a picture drawn
// in one piece.
//
// The painter samples a scaled picture along each run of a row from where the run begins, and a
// run that begins in the middle of a row samples a little differently (by a unit or so) from one
// that goes through that pixel from further left. A wide picture is therefore always drawn in
// columns of a grid fixed to the device, each run beginning at a column's edge: then its pixels are
// the same whether or not the columns left out lie under what is drawn later (the backdrop under the
// canvas) are drawn, and only those are left out.
std::vector<QRect> smoothPieces(const QPainter& p, const QRect& reach, const QRect& leftOut, int column)
{
    if (!p.testRenderHint(QPainter::SmoothPixmapTransform) || toOwnPixels(p).type() > QTransform::TxScale
        || reach.width() < 2 * column)
        return {};
    const QRect hidden = leftOut & reach;
    std::vector<QRect> pieces;
    const int first = reach.left() >= 0 ? reach.left() / column : -((-reach.left() + column - 1) / column);
    for (int x = first * column; x <= reach.right(); x += column) {
        const QRect piece = QRect(x, reach.top(), column, reach.height()) & reach;
        if (piece.isEmpty())
            continue;
        if (hidden.isEmpty() || piece.left() < hidden.left() || piece.right() > hidden.right()) {
            pieces.push_back(piece);
            continue;
        }
        const QRect above(QPoint(piece.left(), piece.top()), QPoint(piece.right(), hidden.top() - 1));
        const QRect below(QPoint(piece.left(), hidden.bottom() + 1), QPoint(piece.right(), piece.bottom()));
        for (const QRect& r : {above, below})
            if (r.isValid() && !r.isEmpty())
                pieces.push_back(r);
    }
    return pieces;
}

} // namespace

void drawSmoothly(QPainter& p, const QRect& reach, const std::function<void(QPainter&)>& one, const QRect& leftOut, int column)
{
    const std::vector<QRect> pieces = smoothPieces(p, reach, leftOut, column);
    if (inStrips(p, reach, one, pieces))
        return;
    if (pieces.empty())
        one(p);
    for (const QRect& piece : pieces) {
        p.save();
        {
            const NotedClip clip(p, piece);
            one(p);
        }
        p.restore();
    }
}

void drawContents(QPainter& p, const Layer& layer, const QRectF& b, const QRect& leftOut)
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
        const QRect reach = toOwnPixels(p).mapRect(part).toAlignedRect().adjusted(-1, -1, 1, 1);
        const auto draw = [&](const QImage& picture, const std::optional<QRectF>& from) {
            drawSmoothly(p, reach, [&](QPainter& q) {
                if (from)
                    q.drawImage(part, picture, *from);
                else
                    q.drawImage(part, picture);
            }, leftOut);
        };
        if (source.size() == QSizeF(img.size())) {
            draw(img, std::nullopt);
        } else {
            // A view of the visible rows and columns that shares the pixels, so nothing is copied.
            const QRect s = source.toAlignedRect();
            const QImage view(img.constBits() + qsizetype(s.y()) * img.bytesPerLine() + qsizetype(s.x()) * (img.depth() / 8),
                              s.width(), s.height(), img.bytesPerLine(), img.format());
            if (img.depth() % 8 == 0 && !view.isNull())
                draw(view, std::nullopt);
            else
                draw(img, source);
        }
    }
    p.restore();
}

bool& overlaysByPainter()
{
    static bool painter = false;
    return painter;
}

namespace {
std::atomic<int> overlaysDone = 0;
} // namespace

int overlaysWorkedOut()
{
    return overlaysDone;
}

namespace {

// A pattern's tile at the device's scale and the right way up. Every band of a frame and every
// frame at one scale lays the same tiles (the backdrop's grain, its shadows' mask): the last few
// made on this thread are kept.
QImage tileOnDevice(const QImage& tile, QSize size, bool mirroredAcross, bool mirroredDown)
{
    struct Made {
        qint64 from = 0;
        QSize size;
        bool across = false, down = false;
        QImage tile;
    };
    thread_local std::array<Made, 4> made;
    thread_local size_t next = 0;
    for (const Made& m : made)
        if (m.from == tile.cacheKey() && m.size == size && m.across == mirroredAcross && m.down == mirroredDown)
            return m.tile;
    const QImage scaled = size == tile.size() ? tile : tile.scaled(size);
    made[next] = Made{tile.cacheKey(), size, mirroredAcross, mirroredDown, scaled.mirrored(mirroredAcross, mirroredDown)};
    const QImage& kept = made[next].tile;
    next = (next + 1) % made.size();
    return kept;
}

} // namespace

// A square-cornered background fills as a rectangle. A picture pattern on an axis-aligned
// device is tiled in device pixels, at the device's scale and the right way up: a plain tiled copy
// instead of a transformed fill of every pixel.
void fillPatternRect(QPainter& p, const QRectF& rect, const QBrush& brush, const QRect& leftOut)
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
    const QImage deviceTile = tileOnDevice(tile, QSize(w, h), d.m11() < 0, d.m22() < 0);
    const QPointF origin = d.map(QPointF(0, 0));
    QBrush tiled(deviceTile);
    tiled.setTransform(QTransform::fromTranslate(origin.x() - (d.m11() < 0 ? w : 0), origin.y() - (d.m22() < 0 ? h : 0)));
    const double dpr = p.device()->devicePixelRatioF();
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const QRectF onDevice = d.mapRect(rect);
    // A pattern's pixels are the same whatever the clip: what is drawn over later is left out.
    std::optional<NotedClip> around;
    const QRect whole = onDevice.toAlignedRect();
    if (leftOut.intersects(whole))
        around.emplace(p, QRegion(whole) - QRegion(leftOut));
    std::optional<NotedClip> rest;
    if (p.compositionMode() == QPainter::CompositionMode_Overlay) {
        // What is overlaid here directly, the painter leaves out.
        const QRegion done = overlaysByPainter() ? QRegion() : overlayOnPicture(p, onDevice, tiled);
        if (!done.isEmpty()) {
            ++overlaysDone;
            rest.emplace(p, QRegion(onDevice.toAlignedRect()) - done);
        }
    }
    const auto fill = [&](QPainter& q) { q.fillRect(onDevice, tiled); };
    if (!inStrips(p, onDevice.toAlignedRect().adjusted(-1, -1, 1, 1), fill))
        fill(p);
    p.restore();
    rest.reset();
    around.reset();
}

} // namespace layers::LayerPainter
