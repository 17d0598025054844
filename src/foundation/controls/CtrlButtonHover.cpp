/*
 * Paints only the button's icon, centred at its natural size, and swaps it as the pointer enters
 * and leaves. A left press clicks at once, and the release that follows does nothing more.
 */
#include "foundation/controls/CtrlButtonHover.h"

#include "foundation/controls/Appearance.h"
#include "foundation/controls/ImageAssets.h"

#include <QMouseEvent>
#include <QPainter>

CtrlButtonHover::CtrlButtonHover(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void CtrlButtonHover::paintEvent(QPaintEvent*)
{
    if (icon().isNull())
        return;
    QPainter p(this);
    const QSize size = ImageAssets::naturalSize(icon());
    const QColor tint = Appearance::labelColor(Appearance::isDark(this));
    const QPixmap pm = Appearance::iconPixmap(icon(), size, devicePixelRatioF(), tint);
    p.drawPixmap(QPointF(width() / 2.0 - size.width() / 2.0, height() / 2.0 - size.height() / 2.0), pm);
}

void CtrlButtonHover::enterEvent(QEnterEvent* event)
{
    // Without a hover image the current icon stays; leaveEvent does the same when there is no
    // normal image.
    if (!hoverImage.isNull())
        setIcon(hoverImage);
    QPushButton::enterEvent(event);
}

void CtrlButtonHover::leaveEvent(QEvent* event)
{
    if (!normalImage.isNull())
        setIcon(normalImage);
    QPushButton::leaveEvent(event);
}

void CtrlButtonHover::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    event->accept();
    // Acts at once: no tracking and no highlight (click() also flips a toggle).
    click();
}

void CtrlButtonHover::mouseReleaseEvent(QMouseEvent* event)
{
    // The click has already happened on the press, so the release is consumed here and does not
    // reach the base class.
    event->accept();
}
