/*
 * Paints a colour swatch from a look that is recomputed from the fields, palette and button state
 * at the start of each paint. The look holds the fill, the edge and two inner rings, and the rings
 * are drawn only for a button that is both checked and togglable.
 */
#include "foundation/controls/CtrlColorButton.h"

#include "foundation/controls/Appearance.h"

#include <QPainter>
#include <QPainterPath>

CtrlColorButton::CtrlColorButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void CtrlColorButton::refreshLayers()
{
    firstRepaint = false;
    const QSizeF s = size();
    // Each inset is taken off both sides: a button 20 wide gets an inner ring 17 wide and a second
    // one 14 wide.
    look_.inner = QRectF(1.5, 1.5, s.width() - 3, s.height() - 3);
    look_.inner2 = QRectF(3, 3, s.width() - 6, s.height() - 6);
    look_.innerBorder = palette().color(QPalette::Window);
    look_.innerBorder.setAlphaF(1.0);
    QColor fill = backgroundColor;
    if (isDown() && fill.isValid()) {
        // Blended 20 % towards black while pressed.
        const QColor c = fill.toRgb();
        // A red of 1.0 becomes 0.8 while the alpha is kept, so a translucent colour stays as
        // translucent when pressed.
        fill = QColor::fromRgbF(c.redF() * 0.8f, c.greenF() * 0.8f, c.blueF() * 0.8f, c.alphaF());
    }
    look_.background = fill;
    if (isChecked() && togglable) {
        QColor text = palette().color(QPalette::WindowText);
        text.setAlphaF(0.6f);
        look_.border = text;
        look_.borderWidth = 1.5;
        look_.ringsShown = true;
    } else {
        look_.border = QColor::fromRgbF(0, 0, 0, 0.3f);
        look_.borderWidth = 0.5;
        look_.ringsShown = false;
    }
    update();
}

void CtrlColorButton::paintEvent(QPaintEvent*)
{
    refreshLayers();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, look_.background);
    p.setPen(QPen(look_.border, look_.borderWidth));
    p.drawPath(path);
    if (look_.ringsShown) {
        p.setPen(QPen(look_.innerBorder, 1.5));
        // The radius shrinks by the ring's inset, from 6 to 4.5 here and to 3 below, which keeps
        // the corners concentric with the edge.
        p.drawRoundedRect(look_.inner, radius - 1.5, radius - 1.5);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 0.5));
        p.drawRoundedRect(look_.inner2, radius - 3.0, radius - 3.0);
    }
}
