/*
 * Derives the controls' colours from the palette of a widget, or of the application when none is
 * given, and renders icons at device resolution with an optional tint.
 */
#include "foundation/controls/Appearance.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace Appearance {

bool isDark(const QWidget* widget)
{
    const QPalette pal = widget ? widget->palette() : QApplication::palette();
    return pal.color(QPalette::Window).lightness() < 128;
}

QColor overlayColor(bool dark, double alpha)
{
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(alpha);
    return c;
}

QColor labelColor(bool dark) { return overlayColor(dark, 0.85); }
QColor secondaryLabelColor(bool dark) { return overlayColor(dark, dark ? 0.55 : 0.5); }
QColor tertiaryLabelColor(bool dark) { return overlayColor(dark, dark ? 0.25 : 0.26); }

QColor accentColor(const QWidget* widget)
{
    const QPalette pal = widget ? widget->palette() : QApplication::palette();
    return pal.color(QPalette::Highlight);
}

QPixmap iconPixmap(const QIcon& icon, QSize size, qreal dpr, const QColor& tint)
{
    if (icon.isNull() || size.isEmpty())
        return {};
    // Works in device pixels: 16 x 16 points at a ratio of 2 give a 32 x 32 image, and the ratio
    // set at the end makes it measure 16 points again.
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap src = icon.pixmap(size, dpr);
        p.drawPixmap(QRect(QPoint(0, 0), img.size()), src);
        if (icon.isMask() && tint.isValid()) {
            // SourceIn keeps the alpha of what is already drawn and replaces its colour, so the
            // tint fills only the icon's shape; this relies on the transparent fill above.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(img.rect(), tint);
        }
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace Appearance
