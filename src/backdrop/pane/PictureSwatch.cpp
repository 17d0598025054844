/*
 * Paints the picture clipped to a rounded rectangle, then lets the base class paint over it, so
 * whatever the base draws stays on top. A null picture leaves just the base's painting.
 */
#include "backdrop/pane/PictureSwatch.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

PictureSwatch::PictureSwatch(QWidget* parent) : CtrlRadioImage(parent)
{
    setAutoExclusive(false);
}

void PictureSwatch::paintEvent(QPaintEvent* event)
{
    if (!picture.isNull()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 6, 6);
        p.setClipPath(shape);
        if (glyph) {
            // Dividing by the device pixel ratio turns pixels into widget points: a 48-pixel glyph
            // with ratio 2 is drawn 24 points wide.
            const QSizeF s = QSizeF(picture.size()) / picture.devicePixelRatio();
            p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), picture);
        } else {
            // The picture covers the swatch, cut evenly on the longer side.
            const double scale = std::max(r.width() / picture.width(), r.height() / picture.height());
            const QSizeF s(picture.width() * scale, picture.height() * scale);
            p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), picture);
        }
    }
    CtrlRadioImage::paintEvent(event);
}
