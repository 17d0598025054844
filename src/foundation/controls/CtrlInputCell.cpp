/*
 * Draws a rounded frame of its own under the text of a line edit. Focus decides the look:
 * frameFor() works out rectangle, line width and colours from it, paintEvent() draws them before
 * the base class adds the text, and the focus handlers ask for a repaint.
 */
#include "foundation/controls/CtrlInputCell.h"

#include "foundation/controls/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Mixes each channel, alpha included: f = 0 gives a, 1 gives b, and 0.3 between 0 and 1 gives 0.3.
QColor blend(const QColor& a, const QColor& b, double f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}
} // namespace

CtrlInputCell::CtrlInputCell(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    QPalette pal = palette();
    // Keeps the base class from painting its background over the frame. It is also why frameFor()
    // takes the editing fill from the parent's palette.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setTextMargins(4, 0, 4, 0);
}

CtrlInputCell::Frame CtrlInputCell::frameFor(const QRectF& f) const
{
    const bool editing = isEditing();
    const double i = editing ? 0.0 : 1.0;
    const double w = editing ? 2.0 : 0.5;
    const QColor text = palette().color(QPalette::Text);
    QColor fill = text, stroke = text;
    fill.setAlphaF(0.07);
    stroke.setAlphaF(0.13);
    if (editing) {
        const QColor control = parentWidget() ? parentWidget()->palette().color(QPalette::Base)
                                              : QPalette().color(QPalette::Base);
        fill = control;
        stroke = blend(Appearance::accentColor(this), control, 0.3);
    }
    // A 100 by 24 field gives 97.5 by 21.5 at (1.25, 1.25) when idle and 98 by 22 at (1, 1) when
    // editing, so the thicker stroke reaches the edge.
    const QRectF r(f.x() + w / 2 + i, f.y() + w / 2 + i, f.width() - w - 2 * i, f.height() - w - 2 * i);
    return {r, w, fill, stroke};
}

void CtrlInputCell::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class paints on the same widget.
        const Frame fr = frameFor(QRectF(rect()));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(fr.rect, cornerRadius, cornerRadius);
        p.fillPath(path, fr.fill);
        p.strokePath(path, QPen(fr.stroke, fr.lineWidth));
    }
    QLineEdit::paintEvent(event);
}

void CtrlInputCell::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void CtrlInputCell::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    update();
}
