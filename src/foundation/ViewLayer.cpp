/*
 * Gives a widget opacity, a transform, a shadow and timed animations through a graphics effect.
 * settle() picks one of two modes: a still widget paints itself with the effect disabled while a
 * sibling placed under it casts the shadow, and otherwise the effect is enabled and draw() paints
 * shadow and content together. Each change of state must therefore be followed by settle().
 * Animations never alter the stored opacity or transform; the presentation methods compute the
 * current values from the clock, and tick() asks for repaints until the last animation has ended.
 */
#include "foundation/ViewLayer.h"

#include "foundation/Clock.h"
#include "platform/layers/ImageEffects.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

double bezier(double a, double b, double t)
{
    // One coordinate of a cubic curve with end points 0 and 1 and control values a and b.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier() in t, which the Newton steps divide by.
double bezierSlope(double a, double b, double t)
{
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

constexpr double kFrame = 1.0 / 60.0;

} // namespace

// Maps elapsed time to progress. With x1 = 1/3 and x2 = 2/3 the curve has x(s) = s, so y1 = y2 = 0
// gives s cubed, and t = 0.5 returns 0.125. Control values y1 and y2 outside 0 to 1 can push the
// result past either end.
double TimingFunction::value(double t) const
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Solve x(s) = t for the curve parameter, Newton first and bisection when it stalls.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1, x2, s) - t;
        if (std::abs(err) < 1e-7)
            return bezier(y1, y2, s);
        const double d = bezierSlope(x1, x2, s);
        // A nearly flat slope would throw the next guess far away, so bisection takes over.
        if (std::abs(d) < 1e-6)
            break;
        s -= err / d;
    }
    // Halving needs x(s) to rise steadily, which holds for x1 and x2 between 0 and 1. It starts
    // afresh from t, since the Newton guess may have left that range.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(x1, x2, s);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(y1, y2, s);
}

LayerTransform LayerTransform::lerp(const LayerTransform& a, const LayerTransform& b, double p)
{
    return {a.sx + (b.sx - a.sx) * p, a.sy + (b.sy - a.sy) * p, a.tx + (b.tx - a.tx) * p, a.ty + (b.ty - a.ty) * p};
}

namespace {

// Casts the shadow of a still layer-backed widget, from just under it.
class ShadowCaster : public QWidget {
public:
    ShadowCaster(QWidget* parent, std::function<void(QPainter&)> paint)
        : QWidget(parent)
        , paint_(std::move(paint))
    {
        // The caster covers more than the widget's own area, so clicks must pass through to what
        // lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

} // namespace

ViewLayer::ViewLayer(QWidget* widget)
    : QGraphicsEffect(widget)
    , widget_(widget)
{
    if (widget)
        widget->installEventFilter(this);
    // Queued so that it runs after ensure() has attached the effect to the widget; the call is
    // dropped if the layer is destroyed first.
    QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
}

ViewLayer::~ViewLayer()
{
    // The caster is a child of the widget's parent, not of this layer, so it has to be deleted
    // here.
    delete caster_.data();
}

int ViewLayer::shadowMargin() const
{
    return shadow_ ? static_cast<int>(std::ceil(shadow_->radius)) + 2 : 0;
}

// The offset widens all four sides alike. A radius of 7.5 gives a shadow margin of 8 + 2 = 10, and
// an offset of (2, -3) makes it 15.
int ViewLayer::casterMargin() const
{
    if (!shadow_)
        return 0;
    return shadowMargin() + static_cast<int>(std::ceil(std::abs(shadow_->offset.x()) + std::abs(shadow_->offset.y())));
}

void ViewLayer::settle()
{
    QWidget* w = widget_;
    // A window or a widget without a parent never counts as still, because the caster needs a
    // place among its siblings.
    const bool still = w && w->parentWidget() && !w->isWindow() && opacity_ >= 1 && transform_.isIdentity()
        && animations_.empty();
    if (still && shadow_ && !caster_) {
        caster_ = new ShadowCaster(w->parentWidget(), [this](QPainter& p) {
            if (!widget_ || !caster_)
                return;
            // Both positions are in the parent's coordinates, and the difference is the caster's
            // own. A widget at (100, 50) with a margin of 15 has its caster at (85, 35) and its
            // outline at (15, 15).
            drawShadow(&p, QRectF(widget_->geometry()).translated(-QPointF(caster_->pos())));
        });
    }
    // This must come before placeCaster(), which shows the caster only while the effect is
    // disabled.
    setEnabled(!still);
    if (caster_) {
        if (still && shadow_)
            placeCaster();
        else
            caster_->hide();
    }
}

void ViewLayer::placeCaster()
{
    QWidget* w = widget_;
    if (!caster_ || !w)
        return;
    // The caster follows the widget to a new parent before it is stacked, since stackUnder() works
    // only between siblings. setParent() hides it, and setVisible() below brings it back.
    if (caster_->parentWidget() != w->parentWidget()) {
        if (!w->parentWidget()) {
            caster_->hide();
            return;
        }
        caster_->setParent(w->parentWidget());
    }
    const int m = casterMargin();
    caster_->setGeometry(w->geometry().adjusted(-m, -m, m, m));
    caster_->stackUnder(w);
    caster_->setVisible(w->isVisible() && !isEnabled());
    caster_->update();
}

bool ViewLayer::eventFilter(QObject* watched, QEvent* event)
{
    // While the effect is enabled the caster is hidden and draw() paints the shadow, so there is
    // nothing to move.
    if (watched == widget_ && caster_ && !isEnabled()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
            placeCaster();
            break;
        default:
            break;
        }
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

ViewLayer* ViewLayer::of(const QWidget* widget)
{
    return widget ? qobject_cast<ViewLayer*>(widget->graphicsEffect()) : nullptr;
}

ViewLayer* ViewLayer::ensure(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (ViewLayer* layer = of(widget))
        return layer;
    auto* layer = new ViewLayer(widget);
    // Qt deletes an effect of another type that was set on the widget before.
    widget->setGraphicsEffect(layer); // the widget owns it from here
    return layer;
}

void ViewLayer::setOpacity(double value)
{
    // Clamping comes before the comparison, so 1.5 on an opaque layer changes nothing.
    value = std::clamp(value, 0.0, 1.0);
    if (value == opacity_)
        return;
    opacity_ = value;
    settle();
    update();
}

void ViewLayer::setTransform(const LayerTransform& t)
{
    if (t == transform_)
        return;
    transform_ = t;
    settle();
    update();
}

void ViewLayer::setShadow(std::optional<Shadow> shadow)
{
    shadow_ = std::move(shadow);
    // The cached image is matched by outline size only, so a new radius, colour or corner must
    // discard it.
    shadowImage_ = QImage();
    settle();
    if (caster_)
        caster_->update();
    update();
}

void ViewLayer::drawShadow(QPainter* painter, const QRectF& outline)
{
    if (!shadow_ || !shadow_->color.isValid() || shadow_->color.alpha() == 0 || outline.isEmpty())
        return;
    const int margin = shadowMargin();
    // An outline of 100 by 40 with a radius of 8 has a margin of 10 and gives an image of 120 by
    // 60. It is rebuilt only when the size changes, so moving or fading reuses it.
    if (shadowImage_.isNull() || shadowImageFor_ != outline.size()) {
        // The blurred outline in the shadow's colour; its alpha is applied when it is drawn.
        QImage img(static_cast<int>(std::ceil(outline.width())) + 2 * margin,
                   static_cast<int>(std::ceil(outline.height())) + 2 * margin, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(margin, margin), outline.size()), shadow_->cornerRadius,
                                shadow_->cornerRadius);
            p.fillPath(path, Qt::black);
        }
        if (shadow_->radius >= 1)
            img = layers::gaussianBlur(img, shadow_->radius);
        shadowImage_ = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&shadowImage_);
        // SourceIn keeps the blurred alpha and replaces the black with the shadow's colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadowImage_.rect(), QColor(shadow_->color.red(), shadow_->color.green(), shadow_->color.blue()));
        shadowImageFor_ = outline.size();
    }
    painter->save();
    // The factors multiply, so a layer at half opacity with a shadow alpha of 0.4 draws its shadow
    // at 0.2.
    painter->setOpacity(painter->opacity() * shadow_->color.alphaF());
    painter->drawImage(outline.topLeft() + shadow_->offset - QPointF(margin, margin), shadowImage_);
    painter->restore();
}

// An animation under an existing key replaces the old one. When it ends, the layer shows the
// stored value again, so a lasting change also needs setOpacity() or setTransform().
void ViewLayer::addAnimation(LayerAnimation animation, const QString& key)
{
    const double now = Clock::monotonicSeconds();
    // Times are on the monotonic clock; a later begin time delays the start.
    if (animation.beginTime <= 0)
        animation.beginTime = now;
    animations_[key] = animation;
    settle();
    update();
    scheduleTick();
}

void ViewLayer::removeAnimation(const QString& key)
{
    if (animations_.erase(key)) {
        settle();
        update();
    }
}

void ViewLayer::removeAllAnimations()
{
    if (animations_.empty())
        return;
    animations_.clear();
    settle();
    update();
}

// The pointer is valid only until the entry is removed, which tick() also does once the animation
// has ended.
const LayerAnimation* ViewLayer::animation(const QString& key) const
{
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second;
}

QStringList ViewLayer::animationKeys() const
{
    QStringList keys;
    for (const auto& [key, _] : animations_)
        keys << key;
    return keys;
}

double ViewLayer::presentationOpacity() const
{
    const double now = Clock::monotonicSeconds();
    double value = opacity_;
    for (const auto& [_, a] : animations_) {
        // The end is exclusive, so a duration of 0 is skipped here and never divides below. When
        // several opacity animations run, the last in map order wins; they are not added up.
        if (a.property != LayerAnimation::Property::Opacity || now < a.beginTime || now >= a.beginTime + a.duration)
            continue;
        const double p = a.timing.value((now - a.beginTime) / a.duration);
        value = a.fromOpacity + (a.toOpacity - a.fromOpacity) * p;
    }
    return std::clamp(value, 0.0, 1.0);
}

LayerTransform ViewLayer::presentationTransform() const
{
    const double now = Clock::monotonicSeconds();
    LayerTransform value = transform_;
    for (const auto& [_, a] : animations_) {
        if (a.property != LayerAnimation::Property::Transform || now < a.beginTime || now >= a.beginTime + a.duration)
            continue;
        value = LayerTransform::lerp(a.fromTransform, a.toTransform, a.timing.value((now - a.beginTime) / a.duration));
    }
    return value;
}

bool ViewLayer::pruneFinished()
{
    const double now = Clock::monotonicSeconds();
    for (auto it = animations_.begin(); it != animations_.end();) {
        // Animations that have not begun yet are kept, so ticking goes on through their delay.
        if (now >= it->second.beginTime + it->second.duration)
            it = animations_.erase(it);
        else
            ++it;
    }
    return !animations_.empty();
}

void ViewLayer::scheduleTick()
{
    // One pending tick serves all animations; otherwise each added animation would start a chain
    // of its own.
    if (tickPending_)
        return;
    tickPending_ = true;
    Clock::schedule(kFrame, this, [this] { tick(); });
}

void ViewLayer::tick()
{
    // Cleared first, or scheduleTick() below would return at once and the animation would stop.
    tickPending_ = false;
    const bool running = pruneFinished();
    if (!running)
        settle();
    update();
    if (running)
        scheduleTick();
}

QRectF ViewLayer::boundingRectFor(const QRectF& rect) const
{
    // Room for the slide and the overshoot of the running transform.
    const double m = std::max(16.0, 0.3 * std::max(rect.width(), rect.height()));
    // A 200 by 100 widget gets 60 on each side, a 40 by 20 one the minimum of 16.
    return rect.adjusted(-m, -m, m, m);
}

void ViewLayer::draw(QPainter* painter)
{
    const double op = presentationOpacity();
    const LayerTransform t = presentationTransform();
    if (op <= 0.0)
        return;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    // Reached with the effect enabled, for example, by a window or during an animation's delay; it
    // avoids the detour through a pixmap.
    if (op >= 1.0 && t.isIdentity()) {
        drawShadow(painter, source);
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pm.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * op);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating before scaling keeps tx and ty unscaled and fixes the pixmap's top left corner.
    // With offset 10, tx 5 and sx 2, pixel 3 lands at 10 + 5 + 6 = 21.
    painter->translate(offset.x() + t.tx, offset.y() + t.ty);
    painter->scale(t.sx, t.sy);
    // The origin is now the pixmap's corner, so the outline is shifted back by the offset, and the
    // shadow scales with the content.
    drawShadow(painter, QRectF(source).translated(-QPointF(offset)));
    painter->drawPixmap(QPointF(0, 0), pm);
    painter->restore();
}
