/*
 * Draws a button whose colours and image depend on a pointer state kept as a string. The mouse
 * handlers set that state and call updateAppearance, which resolves the colours for the light or
 * dark appearance into the layer fields. Painting runs the same step again before reading those
 * fields, so a changed colour, checked state or palette shows at the next repaint without a
 * separate call.
 */
#include "foundation/controls/CtrlButton.h"

#include "foundation/controls/Appearance.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CtrlButton::CtrlButton(QWidget* parent)
    : QPushButton(parent)
{
    init();
}

CtrlButton::CtrlButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    init();
}

void CtrlButton::init()
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

QColor CtrlButton::resolvedCGColor(const CtrlColor& color) const
{
    return color.resolved(Appearance::isDark(this));
}

// A checked button with a selected colour ignores hover and press. The hover and pressed branches
// leave the border colour alone, so it stays as the last normal or selected state set it; without
// a hover image the current icon stays too.
void CtrlButton::updateAppearance()
{
    layerRadius_ = cornerRadius;
    layerBorderWidth_ = borderWidth;
    if (isChecked() && backgroundColorSelected) {
        layerBorder_ = resolvedCGColor(borderColor);
        layerBackground_ = resolvedCGColor(*backgroundColorSelected);
        showIcon(imageMain);
    } else if (mouseState == QLatin1String("normal")) {
        layerBorder_ = resolvedCGColor(borderColor);
        layerBackground_ = resolvedCGColor(backgroundColor);
        showIcon(imageMain);
    } else if (mouseState == QLatin1String("hover")) {
        layerBackground_ = resolvedCGColor(backgroundColorHover);
        if (!imageHover.isNull())
            showIcon(imageHover);
    } else if (mouseState == QLatin1String("pressed")) {
        layerBackground_ = resolvedCGColor(backgroundColorPressed);
    }
    // An update requested during painting would schedule the next paint, and so on without end.
    if (!painting_)
        update();
}

void CtrlButton::showIcon(const QIcon& image)
{
    // Setting an icon schedules a repaint and a new layout even when it is the same one; the
    // paint applies the state too, so an unconditional set would repaint the button for ever.
    if (icon().cacheKey() != image.cacheKey())
        QAbstractButton::setIcon(image);
}

// Both the icon and imageMain are set because the normal state puts imageMain back; an icon
// changed alone would be replaced at the next paint in that state.
void CtrlButton::setImage(const QIcon& image)
{
    QAbstractButton::setIcon(image);
    imageMain = image;
}

// A title 40 wide and 16 high beside a 20 x 20 icon gives 40 + 20 + 4 = 64 by 20, and sizeHint
// then gives 79 by 28. The gap of 4 counts only when both are shown, and paintEvent must use the
// same gap to keep the group centred.
QSize CtrlButton::contentSize() const
{
    const QFontMetrics fm(font());
    const QString title = text();
    const bool showTitle = !imageOnly && !title.isEmpty();
    const QSize img = icon().isNull() ? QSize() : iconSize();
    int w = showTitle ? fm.horizontalAdvance(title) : 0;
    int h = showTitle ? fm.height() : 0;
    if (!img.isEmpty()) {
        w += img.width() + (showTitle ? 4 : 0);
        h = std::max(h, img.height());
    }
    return {w, h};
}

QSize CtrlButton::sizeHint() const
{
    return contentSize() + QSize(15, 8);
}

void CtrlButton::paintEvent(QPaintEvent*)
{
    painting_ = true;
    updateAppearance();
    painting_ = false;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the outline is inset by half the border width: a border
    // of 2 moves it in by 1 and the line stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(layerBorderWidth_ / 2, layerBorderWidth_ / 2, -layerBorderWidth_ / 2,
                                             -layerBorderWidth_ / 2);
    QPainterPath path;
    path.addRoundedRect(r, layerRadius_, layerRadius_);
    p.fillPath(path, layerBackground_);
    if (layerBorderWidth_ > 0)
        p.strokePath(path, QPen(layerBorder_, layerBorderWidth_));

    // The button's own drawing: image and title, centred as one group.
    const bool dark = Appearance::isDark(this);
    const QColor tint = contentTintColor.isValid() ? resolvedCGColor(contentTintColor) : Appearance::labelColor(dark);
    const QColor titleColor = textColor ? resolvedCGColor(*textColor) : palette().color(QPalette::ButtonText);
    const QSize content = contentSize();
    int x = (width() - content.width()) / 2;
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const QPixmap pm = Appearance::iconPixmap(icon(), is, devicePixelRatioF(), tint);
        p.drawPixmap(QPoint(x, (height() - is.height()) / 2), pm);
        x += is.width() + 4;
    }
    if (!imageOnly && !text().isEmpty()) {
        p.setPen(isEnabled() ? titleColor : Appearance::tertiaryLabelColor(dark));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

void CtrlButton::enterEvent(QEnterEvent* event)
{
    mouseState = QStringLiteral("hover");
    updateAppearance();
    QPushButton::enterEvent(event);
}

void CtrlButton::leaveEvent(QEvent* event)
{
    mouseState = QStringLiteral("normal");
    updateAppearance();
    QPushButton::leaveEvent(event);
}

void CtrlButton::mousePressEvent(QMouseEvent* event)
{
    mouseState = QStringLiteral("pressed");
    updateAppearance();
    QPushButton::mousePressEvent(event);
}

void CtrlButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    // The state goes to normal even with the pointer still over the button; hover returns with the
    // next enter event.
    mouseState = QStringLiteral("normal");
}

bool CtrlButton::event(QEvent* event)
{
    // Adopts the icon shown at this moment as the main image, so one given through setIcon before
    // the button was placed in its parent is not replaced by an empty imageMain.
    if (event->type() == QEvent::ParentChange)
        imageMain = icon();
    return QPushButton::event(event);
}
