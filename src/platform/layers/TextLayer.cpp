/*
 * Holds a string with its text settings, measures it and paints it into the layer's bounds. Font
 * size and colour go through change() and are read back with presentedAs() while painting; the
 * other setters store their value and ask for a redraw. Measuring and painting share
 * effectiveFont(), so both work with the same glyph sizes.
 */
#include "platform/layers/TextLayer.h"

#include "platform/layers/LayerPainter.h"

#include <QFontMetricsF>
#include <cmath>
#include <QTextOption>

namespace layers {

void TextLayer::setString(const QString& s)
{
    string_ = s;
    setNeedsDisplay();
}
void TextLayer::setFont(const QFont& f)
{
    font_ = f;
    setNeedsDisplay();
}
// A negative size is stored as 0, which effectiveFont() still turns into 1 pixel.
void TextLayer::setFontSize(double size) { change("fontSize", fontSize_, std::max(0.0, size)); }
void TextLayer::setForegroundColor(const QColor& c) { change("foregroundColor", foregroundColor_, c); }
void TextLayer::setAlignment(Qt::Alignment a)
{
    alignment_ = a;
    setNeedsDisplay();
}
void TextLayer::setWrapped(bool w)
{
    wrapped_ = w;
    setNeedsDisplay();
}
void TextLayer::setTruncation(Truncation t)
{
    truncation_ = t;
    setNeedsDisplay();
}

std::optional<AnimValue> TextLayer::ownModelValue(const QString& k) const
{
    // These keys must match the names given to change() and presentedAs().
    if (k == "fontSize") return fontSize_;
    if (k == "foregroundColor") return foregroundColor_;
    return std::nullopt;
}

QSizeF TextLayer::preferredFrameSize() const
{
    if (string_.isEmpty())
        return QSizeF(0, 0);
    const QFontMetricsF metrics(effectiveFont());
    // The huge box keeps its edges from limiting the text; rounding up then turns a width of 40.2
    // into 41, so no fraction is cut off.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, string_);
    return QSizeF(std::ceil(box.width()), std::ceil(box.height()));
}

QFont TextLayer::effectiveFont() const
{
    QFont f = font_;
    // Qt takes whole pixel sizes above zero only: 36.5 becomes 37, and 0 becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(presentedAs("fontSize", fontSize_)))));
    return f;
}

void TextLayer::drawContent(QPainter& painter) const
{
    if (string_.isEmpty())
        return;
    const QRectF box = presentedAs("bounds", bounds());
    painter.save();
    LayerPainter::uprightIn(painter, box);
    const QFont f = effectiveFont();
    painter.setFont(f);
    painter.setPen(presentedAs("foregroundColor", foregroundColor_));
    QTextOption option(alignment_ | Qt::AlignTop);
    option.setWrapMode(wrapped_ ? QTextOption::WordWrap : QTextOption::NoWrap);
    QString text = string_;
    if (!wrapped_ && truncation_ != Truncation::None) {
        const Qt::TextElideMode mode = truncation_ == Truncation::Start ? Qt::ElideLeft
            : truncation_ == Truncation::Middle                      ? Qt::ElideMiddle
                                                                     : Qt::ElideRight;
        // Measured with the font set on the painter, so the shortened text fits the box's width.
        text = QFontMetricsF(f).elidedText(text, mode, box.width());
    }
    painter.drawText(box, text, option);
    painter.restore();
}

} // namespace layers
