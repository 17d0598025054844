/*
 * Runs the onClick action, if one is set, as soon as a mouse button goes down, and paints the
 * image view's picture centred.
 */
#include "library/ClickableViews.h"

#include <QMouseEvent>
#include <QPainter>

void ClickableView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (onClick)
        onClick();
}

void ClickableImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void ClickableImageView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (onClick)
        onClick();
}

void ClickableImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200 x 100 image in a 100 x 100 view becomes 100 x 50, drawn 25 from the top; smaller
    // images are enlarged.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, image_);
}
