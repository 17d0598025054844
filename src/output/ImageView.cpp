/*
 * Paints one held picture centred in the widget, working out its place from the current size at
 * each paint.
 */
#include "output/ImageView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
{
}

void ImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

QRectF ImageView::imageRect() const
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    const double sx = width() / double(image_.width());
    const double sy = height() / double(image_.height());
    // The smaller ratio keeps the whole picture inside, the larger covers the bounds: 200x100 in a
    // 100x100 view has ratios 0.5 and 1, giving 100x50 or 200x100.
    const double s = gravity == Gravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(image_.width() * s, image_.height() * s);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF target = imageRect();
    // Smaller pictures are always drawn smooth; only enlargements can stay pixel-sharp.
    const bool enlarged = target.width() > image_.width();
    p.setRenderHint(QPainter::SmoothPixmapTransform, !(nearestFilter && enlarged));
    QPainterPath clip;
    // A filling picture overhangs the bounds, so the corners are rounded on the part that shows.
    clip.addRoundedRect(QRectF(rect()).intersected(target), cornerRadius, cornerRadius);
    p.setClipPath(clip);
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    p.drawImage(target, image_);
}
