/*
 * Draws a row of equal-width segments, turns presses into clicks and hands the segments' hints to
 * one of two places. Painting goes through segmentRect and hit testing through segmentIndex; both
 * follow the layout direction, so index 0 sits at the right in a right-to-left layout. A press
 * stores its segment in pressed_, and the release decides whether it was a click. Hints start in
 * the segments and move to tooltipsCache on the first pointer move if tooltipCallback is set,
 * after which the platform's tooltip event finds them empty.
 */
#include "foundation/controls/CtrlTooltippedSegments.h"

#include "foundation/controls/Appearance.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

CtrlTooltippedSegments::CtrlTooltippedSegments(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Segments that remain keep their label, image and hint. A negative count becomes 0, and a
// selection past the new end is cleared: going from 5 to 3 with segment 4 selected leaves -1.
void CtrlTooltippedSegments::setSegmentCount(int count)
{
    segments_.resize(std::max(0, count));
    if (selected_ >= count)
        selected_ = -1;
    updateGeometry();
    update();
}

void CtrlTooltippedSegments::setLabel(int segment, const QString& label)
{
    if (segment >= 0 && segment < segments_.size()) {
        segments_[segment].label = label;
        // The label width feeds sizeHint, so the parent layout has to ask for it again.
        updateGeometry();
        update();
    }
}

void CtrlTooltippedSegments::setImage(int segment, const QIcon& image)
{
    if (segment >= 0 && segment < segments_.size()) {
        segments_[segment].image = image;
        update();
    }
}

void CtrlTooltippedSegments::setToolTip(int segment, const QString& text)
{
    if (segment >= 0 && segment < segments_.size())
        segments_[segment].toolTip = text;
}

QString CtrlTooltippedSegments::toolTip(int segment) const
{
    return segment >= 0 && segment < segments_.size() ? segments_[segment].toolTip : QString();
}

// An index outside the segments, such as -1, clears the selection. No signal is emitted here;
// segmentClicked comes from the mouse release.
void CtrlTooltippedSegments::setSelectedSegment(int segment)
{
    selected_ = segment >= 0 && segment < segments_.size() ? segment : -1;
    update();
}

// Edges are floored to whole pixels and neighbours compute the same shared edge, so no gap opens
// between them. Width 100 with 3 segments gives 0-33, 33-66 and 66-100; right to left, index 0
// gets 66-100 and index 2 gets 0-33.
QRectF CtrlTooltippedSegments::segmentRect(int i) const
{
    const int n = std::max(1, segmentCount());
    if (i < 0 || i >= n)
        return {};
    const double w = width(), h = height();
    const double s = w / n;
    double x, right;
    if (layoutDirection() == Qt::RightToLeft) {
        x = std::floor(w - s * (i + 1));
        right = std::floor(w - s * i);
    } else {
        x = std::floor(s * i);
        right = i == n - 1 ? w : std::floor(s * (i + 1));
    }
    return {x, 0, std::max(0.0, right - x), h};
}

std::optional<int> CtrlTooltippedSegments::segmentIndex(const QPointF& p) const
{
    const int n = std::max(1, segmentCount());
    const double w = width(), h = height();
    if (p.y() < 0 || p.y() > h || p.x() < 0 || p.x() > w)
        return std::nullopt;
    const double s = w / n;
    if (s <= 0)
        return std::nullopt;
    // Right to left, the distance is measured from the right edge, matching segmentRect.
    const double along = layoutDirection() == Qt::RightToLeft ? w - p.x() : p.x();
    // A point on the far edge still counts as inside: at width 90 with 3 segments, x = 90 divides
    // to 3 and the clamp brings it back to 2.
    return std::clamp(static_cast<int>(std::floor(along / s)), 0, n - 1);
}

QSize CtrlTooltippedSegments::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 24;
    // The widest segment sets the width of all, since they are drawn equal: a 40-pixel label with
    // an image needs 40 + 20 + 16 = 76, so three segments ask for 228.
    for (const Segment& s : segments_)
        widest = std::max(widest, fm.horizontalAdvance(s.label) + (s.image.isNull() ? 0 : 20) + 16);
    return {widest * std::max(1, segmentCount()), 24};
}

bool CtrlTooltippedSegments::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The platform's tooltips show only until the host's overlay has taken them over.
        auto* help = static_cast<QHelpEvent*>(event);
        const auto index = segmentIndex(help->pos());
        const QString text = index ? toolTip(*index) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The event counts as handled even without a hint, so QWidget does not process it as well.
        return true;
    }
    return QWidget::event(event);
}

void CtrlTooltippedSegments::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(r, 5, 5);
    p.fillPath(frame, Appearance::overlayColor(dark, 0.06));
    // Clipping keeps the square fills of the end segments within the rounded corners.
    p.setClipPath(frame);
    const QColor text = Appearance::labelColor(dark);
    for (int i = 0; i < segmentCount(); ++i) {
        const QRectF sr = segmentRect(i);
        // A pressed segment gets the stronger tint even when it is also the selected one.
        if (i == selected_ || i == pressed_)
            p.fillRect(sr, Appearance::overlayColor(dark, i == pressed_ ? 0.16 : 0.12));
        if (i > 0) {
            p.setPen(QPen(Appearance::overlayColor(dark, 0.12), 1));
            // The separator belongs to the edge shared with the previous segment, which is the
            // right one in a right-to-left layout.
            const double x = layoutDirection() == Qt::RightToLeft ? sr.right() : sr.left();
            p.drawLine(QPointF(x, 5), QPointF(x, height() - 5));
        }
        const Segment& s = segments_[i];
        if (!s.image.isNull()) {
            const QSize is(16, 16);
            const QPixmap pm = Appearance::iconPixmap(s.image, is, devicePixelRatioF(), text);
            const double ix = s.label.isEmpty() ? sr.center().x() - 8 : sr.left() + 6;
            p.drawPixmap(QPointF(ix, sr.center().y() - 8), pm);
        }
        if (!s.label.isEmpty()) {
            p.setPen(text);
            QRectF tr = sr;
            // The text area starts after the image: 6 of margin, 16 of image and 2 of space.
            if (!s.image.isNull())
                tr.setLeft(sr.left() + 24);
            p.drawText(tr, Qt::AlignCenter, s.label);
        }
    }
    // The outline is stroked unclipped, otherwise the outer half of its width would be cut off.
    p.setClipping(false);
    p.strokePath(frame, QPen(Appearance::overlayColor(dark, 0.15), 1));
}

void CtrlTooltippedSegments::mouseMoveEvent(QMouseEvent* event)
{
    // The hints move to the host's overlay only where a host shows them; elsewhere the platform's
    // tooltips keep them.
    if (tooltipCallback && tooltipsCache.isEmpty()) {
        // The cache is filled only while it is empty, so hints should be set before the first
        // pointer move. Clearing them in the segments is what silences the platform's tooltips.
        for (Segment& s : segments_) {
            tooltipsCache << s.toolTip;
            s.toolTip.clear();
        }
    }
    if (tooltipCallback) {
        const QPointF pos = event->position();
        if (const auto index = segmentIndex(pos)) {
            const QString title = *index < tooltipsCache.size() ? tooltipsCache[*index] : QString();
            const QRectF sr = segmentRect(*index);
            // The host gets the horizontal centre of the segment in window coordinates, not the
            // pointer position, so the value stays the same while the pointer moves within one
            // segment.
            const QPointF inWindow = mapTo(window(), QPointF(sr.center().x(), 0));
            tooltipCallback(title, static_cast<int>(std::lround(inWindow.x())));
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CtrlTooltippedSegments::leaveEvent(QEvent* event)
{
    if (tooltipCallbackHide)
        tooltipCallbackHide();
    QWidget::leaveEvent(event);
}

void CtrlTooltippedSegments::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = segmentIndex(event->position()).value_or(-1);
        update();
    }
}

void CtrlTooltippedSegments::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int was = pressed_;
    // The press ends here whatever follows, so the pressed tint goes away even when the release is
    // no click.
    pressed_ = -1;
    const auto index = segmentIndex(event->position());
    // A click needs press and release in the same segment: pressing 1 and releasing over 2 or
    // outside the widget emits nothing.
    if (was >= 0 && index && *index == was) {
        if (tracking_ == Tracking::SelectOne)
            selected_ = was;
        update();
        // The selection is already updated here, so a slot reading selectedSegment() sees the new
        // value.
        emit segmentClicked(was);
        return;
    }
    update();
}
