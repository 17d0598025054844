/*
 * Draws a selectable swatch in two steps. On each paint, repaint() first turns the button's state
 * and the public colours into stored layer values, then paintEvent() draws them from back to
 * front: colour, gradient, icon, rings, shading, border and text. The getters return those stored
 * values, so they are only as fresh as the last repaint().
 */
#include "foundation/controls/CtrlRadioImage.h"

#include "foundation/controls/Appearance.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CtrlRadioImage::CtrlRadioImage(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // Checking one swatch unchecks the other auto-exclusive buttons under the same parent.
    setAutoExclusive(true);
}

// Hides QWidget::repaint() and draws nothing itself; it only refreshes the layer values, so
// calling it does not change the screen.
void CtrlRadioImage::repaint()
{
    if (firstRepaint_) {
        firstRepaint_ = false;
        // The ring colours are taken once, when the swatch is first drawn.
        QColor windowBg = palette().color(QPalette::Window);
        windowBg.setAlphaF(0.9);
        QColor text = palette().color(QPalette::WindowText);
        text.setAlphaF(0.25);
        linner_ = {{}, windowBg, 1.0, 4.0, true};
        linner2_ = {{}, text, 0.5, 3.0, true};
    }
    const double w = width(), h = height();
    linner_.frame = QRectF(2, 2, w - 4, h - 4);
    linner2_.frame = QRectF(3, 3, w - 6, h - 6);

    gradientHidden_ = gradColors.isEmpty();
    locations_.clear();
    if (!gradColors.isEmpty()) {
        // Missing stops are filled at the ends, first 0 and then 1. Two colours without stops get
        // 0 and 1; three colours with the single stop 0.5 get 0, 0.5 and 1. Colours still without
        // a stop are drawn at 1.
        locations_ = gradStops;
        if (locations_.size() < gradColors.size())
            locations_.prepend(0.0);
        if (locations_.size() < gradColors.size())
            locations_.append(1.0);
    }
    shading_ = isDown() ? QColor::fromRgbF(0, 0, 0, 0.2) : QColor(Qt::transparent);
    if (isChecked()) {
        border_ = Appearance::accentColor(this);
        borderWidth_ = 2;
        linner_.hidden = linner2_.hidden = false;
    } else {
        border_ = palette().color(QPalette::WindowText);
        border_.setAlphaF(0.1);
        borderWidth_ = 1;
        linner_.hidden = linner2_.hidden = true;
    }
}

void CtrlRadioImage::paintEvent(QPaintEvent*)
{
    repaint();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 6, 6);
    p.fillPath(shape, backgroundColor);
    p.save();
    p.setClipPath(shape);
    if (!gradientHidden_) {
        // Widget space runs downwards: the first colour sits at the bottom edge.
        QLinearGradient g(QPointF(0, r.bottom()), QPointF(0, r.top()));
        for (int i = 0; i < gradColors.size(); ++i) {
            const double at = i < locations_.size() ? locations_[i] : 1.0;
            g.setColorAt(std::clamp(at, 0.0, 1.0), gradColors[i]);
        }
        p.fillRect(r, g);
    }
    if (!icon().isNull()) {
        // A picture of what the choice gives, over the swatch's colour.
        const QSize size = iconSize().boundedTo(this->size());
        const QRect at(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        icon().paint(&p, at);
    }
    for (const Ring& ring : {linner_, linner2_}) {
        if (ring.hidden)
            continue;
        // Insetting by half the pen keeps the line within the ring's frame.
        const double half = ring.width / 2;
        p.setPen(QPen(ring.color, ring.width));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring.frame.adjusted(half, half, -half, -half), ring.radius, ring.radius);
    }
    p.fillRect(r, shading_);
    // The clip ends here, so the border and text below are drawn without it.
    p.restore();
    // The selected border of 2 is inset by 1 and its radius drops from 6 to 5, so its outer edge
    // follows the swatch's shape.
    const double half = borderWidth_ / 2;
    p.setPen(QPen(border_, borderWidth_));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(half, half, -half, -half), 6 - half, 6 - half);
    if (!text().isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, text());
    }
}
