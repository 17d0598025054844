/*
 * Draws the size slider by hand except for its knob. paintEvent takes the groove rectangle from
 * the style through trackRect, fills and outlines the wedge built on it in colors chosen by the
 * appearance, then has the style draw the handle on top.
 */
#include "editor/cellSliderSize.h"

#include "foundation/controls/Appearance.h"

#include <QPainter>
#include <QStyleOptionSlider>

cellSliderSize::cellSliderSize(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
}

QPainterPath cellSliderSize::wedge(const QRectF& r)
{
    // For a track 100 wide from x = 0 with its middle at y = 10, the wedge runs from x = 4.5 to
    // 95.5, spanning y 9 to 11 at the left and 4.5 to 15.5 at the right.
    const double m = r.center().y();
    QPainterPath path;
    // Points as they run in a y-up view; y down here, so above the middle is m − d.
    path.moveTo(r.left() + 4.5, m + 1.0);
    path.lineTo(r.left() + 4.5, m - 1.0);
    path.lineTo(r.right() - 4.5, m - 5.5);
    path.lineTo(r.right() - 4.5, m + 5.5);
    path.closeSubpath();
    return path;
}

QColor cellSliderSize::fillColor(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.04f) : QColor::fromRgbF(0, 0, 0, 0.04f);
}

QColor cellSliderSize::strokeColor(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.25f) : QColor::fromRgbF(0, 0, 0, 0.25f);
}

QRectF cellSliderSize::trackRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return QRectF(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this));
}

void cellSliderSize::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    const QPainterPath path = wedge(trackRect());
    p.fillPath(path, fillColor(dark));
    p.setPen(QPen(strokeColor(dark), 1.0));
    p.drawPath(path);
    // The knob only: the platform track is not drawn.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
}
