/*
 * Paints an optional rounded background and passes pointer crossings to the mouseInside callback,
 * which may be left empty, before the base class handles them.
 */
#include "foundation/controls/CtrlMouseListener.h"

#include <QPainter>
#include <QPainterPath>

CtrlMouseListener::CtrlMouseListener(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
}

void CtrlMouseListener::paintEvent(QPaintEvent*)
{
    // A default QColor is invalid, so until a colour is set the widget paints nothing and its
    // parent shows through.
    if (!layerBackgroundColor.isValid() || layerBackgroundColor.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), layerCornerRadius, layerCornerRadius);
    p.fillPath(path, layerBackgroundColor);
}

void CtrlMouseListener::enterEvent(QEnterEvent* event)
{
    if (mouseInside)
        mouseInside(true);
    QWidget::enterEvent(event);
}

void CtrlMouseListener::leaveEvent(QEvent* event)
{
    if (mouseInside)
        mouseInside(false);
    QWidget::leaveEvent(event);
}
