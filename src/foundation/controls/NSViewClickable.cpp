/*
 * Keeps one rounded path that serves both as the widget's mask and as the area filled with the
 * highlight. The path is rebuilt whenever a radius or the size changes. Mouse events only switch
 * the background colour, and the release also runs the action and then emits clicked().
 */
#include "foundation/controls/NSViewClickable.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace {
QColor highlightGrey(double alpha) { return QColor::fromRgbF(0.6588, 0.6588, 0.6588, alpha); }
} // namespace

NSViewClickable::NSViewClickable(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    updateMask();
}

void NSViewClickable::setCornerTR(double r) { cornerTR_ = r; updateMask(); }
void NSViewClickable::setCornerTL(double r) { cornerTL_ = r; updateMask(); }
void NSViewClickable::setCornerBR(double r) { cornerBR_ = r; updateMask(); }
void NSViewClickable::setCornerBL(double r) { cornerBL_ = r; updateMask(); }

// Walks clockwise from the top left. Each corner is a quarter of an ellipse in a box twice its
// radius wide, so a radius of 3 uses a 6 x 6 box; Qt counts angles counterclockwise from the
// right, hence the sweeps of -90.
void NSViewClickable::updateMask()
{
    // Widget space: y grows downwards, so the top corners sit at min y.
    const QRectF b(rect());
    const double tl = cornerTL_, tr = cornerTR_, br = cornerBR_, bl = cornerBL_;
    QPainterPath path;
    path.moveTo(b.left() + tl, b.top());
    path.lineTo(b.right() - tr, b.top());
    path.arcTo(QRectF(b.right() - 2 * tr, b.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(b.right(), b.bottom() - br);
    path.arcTo(QRectF(b.right() - 2 * br, b.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(b.left() + bl, b.bottom());
    path.arcTo(QRectF(b.left(), b.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(b.left(), b.top() + tl);
    path.arcTo(QRectF(b.left(), b.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    maskPath_ = path;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the scale falls back to 2.
    maskScale_ = screen ? screen->devicePixelRatio() : 2.0;
    // An empty widget gets no new mask; the first real resize sets it.
    if (!b.isEmpty())
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    update();
}

void NSViewClickable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The corners are placed relative to the widget's edges, so the path depends on the size.
    updateMask();
}

void NSViewClickable::paintEvent(QPaintEvent*)
{
    // Transparent is the resting state, in which nothing is drawn.
    if (background_.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(maskPath_, background_);
}

void NSViewClickable::setBackground(const QColor& c)
{
    background_ = c;
    update();
}

void NSViewClickable::enterEvent(QEnterEvent* event)
{
    setBackground(highlightGrey(0.18));
    QWidget::enterEvent(event);
}

void NSViewClickable::leaveEvent(QEvent* event)
{
    setBackground(Qt::transparent);
    QWidget::leaveEvent(event);
}

void NSViewClickable::mousePressEvent(QMouseEvent* event)
{
    setBackground(highlightGrey(0.28));
    // Accepting the press keeps it from going on to the parent widget.
    event->accept();
}

void NSViewClickable::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    QPointer<NSViewClickable> self(this); // the action may close what holds this view
    if (action)
        action();
    // If the action deleted this view, self is null and no member may be touched. The check is
    // repeated below because a slot of clicked() may delete it as well.
    if (self)
        emit clicked();
    if (self)
        setBackground(Qt::transparent);
}
