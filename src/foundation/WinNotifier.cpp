/*
 * Runs a small top-level window that can slide, fade and be dragged away. An event filter on the
 * whole application picks out left-button drags over the window or its children: a press records
 * the starting frame and opacity, moves shift and fade the window, and the drag ends either in the
 * manager's hideNotification or in tweens back to the recorded values. Both tweens share one
 * clock-driven tick, which reschedules itself while either runs. Painting draws the shape over a
 * cached blurred shadow.
 */
#include "foundation/WinNotifier.h"

#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/ViewLayer.h"
#include "platform/layers/ImageEffects.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrame = 1.0 / 60.0;

} // namespace

WinNotifier::WinNotifier()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("WinNotifier"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Keeps this window out of the count when Qt decides whether closing the last window quits the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(422, 122);
    // A filter on the application sees mouse events before the child widgets handle them, so a
    // drag can start on the card's contents as well as on its bare surface.
    qApp->installEventFilter(this);
}

WinNotifier::~WinNotifier()
{
    qApp->removeEventFilter(this);
}

void WinNotifier::setAlpha(double a)
{
    alpha_ = std::clamp(a, 0.0, 1.0);
    setWindowOpacity(alpha_);
}

// Only clears the flags: a tick already scheduled still fires, finds nothing running and does not
// reschedule.
void WinNotifier::stopAnimations()
{
    frameTween_.running = false;
    alphaTween_.running = false;
}

void WinNotifier::animateFrame(const QRect& to, double duration)
{
    if (duration <= 0 || geometry() == to) {
        frameTween_.running = false;
        setGeometry(to);
        return;
    }
    frameFrom_ = geometry();
    frameTo_ = to;
    frameTween_ = {true, Clock::monotonicSeconds(), duration};
    scheduleTick();
}

void WinNotifier::animateAlpha(double to, double duration)
{
    if (duration <= 0) {
        alphaTween_.running = false;
        setAlpha(to);
        return;
    }
    // Starting from the current opacity lets a new fade take over from a running one without a
    // jump.
    alphaFrom_ = alpha_;
    alphaTo_ = to;
    alphaTween_ = {true, Clock::monotonicSeconds(), duration};
    scheduleTick();
}

void WinNotifier::scheduleTick()
{
    if (tickPending_)
        return;
    tickPending_ = true;
    Clock::schedule(kFrame, this, [this] { tick(); });
}

void WinNotifier::tick()
{
    // Cleared first, or the scheduleTick at the end would return early and the tweens would stop
    // after one frame.
    tickPending_ = false;
    const double now = Clock::monotonicSeconds();
    const TimingFunction ease = TimingFunction::easeInEaseOut();
    if (frameTween_.running) {
        // Progress comes from elapsed time, so a late tick catches up. A move from y 100 to y 0
        // over 0.2 s is at y 50 after 0.1 s, the curve being symmetric. Only the position is
        // interpolated; the target size is asked for from the first tick.
        const double p = std::min(1.0, (now - frameTween_.start) / frameTween_.duration);
        const double e = ease.value(p);
        setGeometry(QRect(static_cast<int>(std::lround(frameFrom_.x() + (frameTo_.x() - frameFrom_.x()) * e)),
                          static_cast<int>(std::lround(frameFrom_.y() + (frameTo_.y() - frameFrom_.y()) * e)),
                          frameTo_.width(), frameTo_.height()));
        frameTween_.running = p < 1.0;
    }
    if (alphaTween_.running) {
        const double p = std::min(1.0, (now - alphaTween_.start) / alphaTween_.duration);
        setAlpha(alphaFrom_ + (alphaTo_ - alphaFrom_) * ease.value(p));
        alphaTween_.running = p < 1.0;
    }
    if (frameTween_.running || alphaTween_.running)
        scheduleTick();
}

void WinNotifier::endDrag()
{
    animateFrame(dragStartFrame, snapBackDuration);
    animateAlpha(originalAlpha, snapBackDuration);
}

bool WinNotifier::ownsEvent(QObject* watched) const
{
    // The filter also receives events of objects that are not widgets; the cast gives null for
    // those.
    auto* w = qobject_cast<QWidget*>(watched);
    return w && w->window() == this;
}

bool WinNotifier::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!ownsEvent(watched))
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    switch (type) {
    case QEvent::MouseButtonPress: {
        if (me->button() != Qt::LeftButton)
            return false;
        // A press on the button (or inside it) starts no drag.
        for (auto* w = qobject_cast<QWidget*>(watched); w && w != this; w = w->parentWidget()) {
            if (qobject_cast<QAbstractButton*>(w))
                return false;
        }
        // A running tween would keep moving the window against the pointer, so both stop before
        // the current frame and opacity are recorded.
        stopAnimations();
        isDragging = true;
        dragStartScreenPoint = global;
        dragStartFrame = geometry();
        totalDeltaY = 0;
        originalAlpha = alpha_;
        return false;
    }
    case QEvent::MouseMove: {
        if (!isDragging || !(me->buttons() & Qt::LeftButton))
            return false;
        totalDeltaY = -(global.y() - dragStartScreenPoint.y());
        setGeometry(dragStartFrame.translated(0, static_cast<int>(std::lround(-totalDeltaY))));
        const double distance = std::abs(totalDeltaY);
        // With a threshold of 30, a drag of 15 gives p = 0.5, and an opacity of 1 falls to 1 - 0.5
        // * 0.95 = 0.525. For a threshold below 1 the distance itself is used, which avoids
        // dividing by zero.
        const double p = std::min(1.0, closeThreshold < 1 ? distance : distance / closeThreshold);
        setAlpha(std::max(minAlphaDuringDrag, originalAlpha - p * (originalAlpha - minAlphaDuringDrag)));
        // The distance is absolute, so dragging up or down dismisses alike. Clearing isDragging
        // first keeps later moves and the release from snapping the window back.
        if (distance >= closeThreshold) {
            isDragging = false;
            if (manager)
                manager->hideNotification();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A click without movement on the card passes here too; the frame already matches, so no
        // frame tween starts.
        if (isDragging)
            endDrag();
        isDragging = false;
        return false;
    default:
        return false;
    }
}

void WinNotifier::updateShape()
{
    update();
}

void WinNotifier::paintEvent(QPaintEvent*)
{
    if (shapeRect.isEmpty())
        return;
    // The blur is redone only when the rectangle, fill or blur radius differs from that of the
    // cached image.
    if (shadow_.isNull() || shadowKey_ != shapeRect || shadowKeyFill_ != shapeFill || shadowKeyRadius_ != shadowRadius) {
        shadow_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        shadow_.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image it draws on is blurred and
            // replaced.
            QPainter sp(&shadow_);
            sp.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(shapeRect.translated(shadowOffset), shapeRadius, shapeRadius);
            // Filled in solid black: opacity is applied when the image is drawn, so a change of
            // shadowOpacity needs no new blur.
            sp.fillPath(path, Qt::black);
        }
        shadow_ = layers::gaussianBlur(shadow_, shadowRadius);
        shadowKey_ = shapeRect;
        shadowKeyFill_ = shapeFill;
        shadowKeyRadius_ = shadowRadius;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shadowOpacity * shapeFill.alphaF()); // the shape casts its shadow by its own alpha
    p.drawImage(0, 0, shadow_);
    p.setOpacity(1);
    QPainterPath shape;
    shape.addRoundedRect(shapeRect, shapeRadius, shapeRadius);
    p.fillPath(shape, shapeFill);
}
