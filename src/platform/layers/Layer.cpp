/*
 * Keeps the model values of a node in a layer tree, its links to parent, sublayers and mask, and
 * the animations that make the shown value differ from the model. Many setters go through
 * change(), which may add an implicit animation from the presented value before it stores the new
 * one. Changes then climb by setNeedsDisplay() to the root, whose handler is told. While an
 * animation runs, presented() works out its value from the monotonic clock at each call, and
 * advanceAnimations() clears out finished ones. Parents own children by shared pointer, while
 * children point back with a raw pointer that has to be cleared on parting.
 */
#include "platform/layers/Layer.h"

#include "platform/hooks/Hooks.h"

#include <algorithm>
#include <cmath>

namespace layers {

// Sublayers and the mask are shared and may outlive this layer. Their raw back pointers are
// cleared so that a later root() or setNeedsDisplay() on them does not climb into freed memory.
Layer::~Layer()
{
    for (auto& sub : sublayers_)
        sub->superlayer_ = nullptr;
    if (mask_)
        mask_->superlayer_ = nullptr;
}

void Layer::setBounds(const QRectF& r) { change("bounds", bounds_, r); }
void Layer::setPosition(const QPointF& p) { change("position", position_, p); }
// Takes effect at once, without the implicit animation that change() can add. modelValue() knows
// no key path for the anchor either.
void Layer::setAnchorPoint(const QPointF& p)
{
    if (anchorPoint_ == p)
        return;
    anchorPoint_ = p;
    setNeedsDisplay();
}
void Layer::setTransform(const QTransform& t) { change("transform", transform_, t); }
void Layer::setZPosition(double z)
{
    if (zPosition_ == z)
        return;
    zPosition_ = z;
    setNeedsDisplay();
}

// The bounding rectangle of the transformed bounds, from model values: bounds of 100 by 40 turned
// by 90 degrees give a frame of 40 by 100.
QRectF Layer::frame() const
{
    const QRectF local(bounds_.x(), bounds_.y(), bounds_.width(), bounds_.height());
    return toSuperlayer().mapRect(local);
}

// Solves toSuperlayer() for the position with an identity transform. With the anchor at (0.5,
// 0.5), a frame at (10, 20) of 100 by 40 gives the position (60, 40). The bounds keep their
// origin, and bounds and position may each animate.
void Layer::setFrame(const QRectF& r)
{
    setBounds(QRectF(bounds_.topLeft(), r.size()));
    setPosition(QPointF(r.x() + anchorPoint_.x() * r.width(), r.y() + anchorPoint_.y() * r.height()));
}

void Layer::setHidden(bool h)
{
    if (hidden_ == h)
        return;
    hidden_ = h;
    setNeedsDisplay();
}
// Clamped before change() compares, so setting 1.5 on a layer already at 1 counts as no change.
void Layer::setOpacity(double o) { change("opacity", opacity_, std::clamp(o, 0.0, 1.0)); }
void Layer::setBackgroundColor(const QColor& c) { change("backgroundColor", backgroundColor_, c); }
// Unlike the setters built on change(), this one compares nothing: setting an equal brush still
// asks for a redraw.
void Layer::setBackgroundBrush(std::optional<QBrush> b)
{
    backgroundBrush_ = std::move(b);
    setNeedsDisplay();
}
void Layer::setCornerRadius(double r) { change("cornerRadius", cornerRadius_, std::max(0.0, r)); }
void Layer::setBorderWidth(double w) { change("borderWidth", borderWidth_, std::max(0.0, w)); }
void Layer::setBorderColor(const QColor& c) { change("borderColor", borderColor_, c); }
void Layer::setMasksToBounds(bool m)
{
    masksToBounds_ = m;
    setNeedsDisplay();
}
void Layer::setMask(Ptr m)
{
    // Detaching the old mask first also lets the same mask be set again: with its back pointer
    // cleared, removeFromSuperlayer() below returns early instead of resetting mask_.
    if (mask_)
        mask_->superlayer_ = nullptr;
    mask_ = std::move(m);
    if (mask_) {
        mask_->removeFromSuperlayer();
        mask_->superlayer_ = this;
    }
    setNeedsDisplay();
}
void Layer::setShadowColor(const QColor& c) { change("shadowColor", shadowColor_, c); }
void Layer::setShadowOpacity(double o) { change("shadowOpacity", shadowOpacity_, std::clamp(o, 0.0, 1.0)); }
void Layer::setShadowRadius(double r) { change("shadowRadius", shadowRadius_, std::max(0.0, r)); }
void Layer::setShadowOffset(const QPointF& o) { change("shadowOffset", shadowOffset_, o); }
void Layer::setShadowPath(std::optional<QPainterPath> p)
{
    shadowPath_ = std::move(p);
    setNeedsDisplay();
}
void Layer::setContents(const QImage& image)
{
    contents_ = image;
    setNeedsDisplay();
}
void Layer::setContentsGravity(Gravity g)
{
    contentsGravity_ = g;
    setNeedsDisplay();
}
void Layer::setMagnificationFilter(SamplingFilter f)
{
    magnificationFilter_ = f;
    setNeedsDisplay();
}
void Layer::setMinificationFilter(SamplingFilter f)
{
    minificationFilter_ = f;
    setNeedsDisplay();
}
void Layer::setFilters(std::vector<Effect> f)
{
    filters_ = std::move(f);
    setNeedsDisplay();
}
void Layer::setCompositingMode(QPainter::CompositionMode m)
{
    compositing_ = m;
    setNeedsDisplay();
}

void Layer::addSublayer(const Ptr& layer)
{
    insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const Ptr& layer, size_t index)
{
    if (!layer || layer.get() == this)
        return;
    // The old parent may hold the only other reference, or the argument may refer to an element of
    // the very vector that removal changes. This copy keeps the layer alive and the pointer valid
    // throughout.
    const Ptr keep = layer;
    keep->removeFromSuperlayer();
    // The index counts the list after removal: moving A in [A, B, C] to 2 gives [B, C, A]. The
    // clamp also serves addSublayer(), whose size was taken before a layer already here was
    // removed.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = superlayer_;
    if (!parent)
        return;
    // A mask has the same back pointer as a sublayer but is not in sublayers_, so it is released
    // separately.
    if (parent->mask_.get() == this) {
        parent->mask_.reset();
    } else {
        auto& subs = parent->sublayers_;
        subs.erase(std::remove_if(subs.begin(), subs.end(), [this](const Ptr& p) { return p.get() == this; }),
                   subs.end());
    }
    superlayer_ = nullptr;
    // Told through the former parent, since this layer no longer has a path to that root.
    parent->setNeedsDisplay();
}

Layer* Layer::root()
{
    Layer* l = this;
    while (l->superlayer_)
        l = l->superlayer_;
    return l;
}

// Climbs to the root while remembering the last layer below it. For a change in B under A under
// the root, the handler gets A; for a change of the root itself, it gets the root.
void Layer::setNeedsDisplay()
{
    const Layer* within = this;
    Layer* r = this;
    for (; r->superlayer_; r = r->superlayer_)
        within = r;
    if (r->changeHandler_)
        r->changeHandler_(*within);
}

QTransform Layer::toSuperlayer(bool presented) const
{
    const QRectF b = presented ? presentedAs("bounds", bounds_) : bounds_;
    const QPointF pos = presented ? presentedAs("position", position_) : position_;
    const QTransform t = presented ? presentedAs("transform", transform_) : transform_;
    const QPointF anchor(b.x() + anchorPoint_.x() * b.width(), b.y() + anchorPoint_.y() * b.height());
    // QTransform products apply the left factor first: the anchor moves to the origin, the
    // transform acts about it, and the anchor then lands on the position.
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * t * QTransform::fromTranslate(pos.x(), pos.y());
}

// Uses model values, not presented ones. A null target leaves the second product at identity, so
// the result leads to the space outside the root.
QTransform Layer::transformTo(const Layer* to) const
{
    // Up to the root from both sides, then down to the target.
    QTransform up;
    for (const Layer* l = this; l; l = l->superlayer_)
        up = up * l->toSuperlayer();
    QTransform targetUp;
    for (const Layer* l = to; l; l = l->superlayer_)
        targetUp = targetUp * l->toSuperlayer();
    return up * targetUp.inverted();
}

QPointF Layer::convertPoint(const QPointF& p, const Layer* to) const
{
    return transformTo(to).map(p);
}

void Layer::drawContent(QPainter&) const {}

// Animations -------------------------------------------------------------------------------

std::optional<AnimValue> Layer::ownModelValue(const QString&) const
{
    return std::nullopt;
}

AnimValue Layer::modelValue(const QString& k) const
{
    if (k == "bounds") return bounds_;
    if (k == "position") return position_;
    if (k == "transform") return transform_;
    if (k == "opacity") return opacity_;
    if (k == "backgroundColor") return backgroundColor_;
    if (k == "cornerRadius") return cornerRadius_;
    if (k == "borderWidth") return borderWidth_;
    if (k == "borderColor") return borderColor_;
    if (k == "shadowColor") return shadowColor_;
    if (k == "shadowOpacity") return shadowOpacity_;
    if (k == "shadowRadius") return shadowRadius_;
    if (k == "shadowOffset") return shadowOffset_;
    if (k == "zPosition") return zPosition_;
    if (auto own = ownModelValue(k))
        return *own;
    return 0.0;
}

void Layer::addImplicit(const QString& keyPath, AnimValue from, AnimValue to)
{
    BasicAnimation a;
    a.keyPath = keyPath;
    a.from = std::move(from);
    a.to = std::move(to);
    a.duration = Transaction::animationDuration();
    a.timing = Transaction::timingFunction();
    // The key path doubles as the key, so a new implicit animation replaces the previous one of
    // the same property.
    addAnimation(std::move(a), keyPath);
}

void Layer::addAnimation(BasicAnimation animation, const QString& key)
{
    const double now = platform::hooks::monotonicSeconds();
    // Missing ends are fixed now, from the presented and model values. This has to come before the
    // entry under this key is replaced, as the presented value may come from it.
    Running r{animation, animation.from ? *animation.from : presented(animation.keyPath),
              animation.to ? *animation.to : modelValue(animation.keyPath),
              animation.beginTime > 0 ? animation.beginTime : now};
    // With a duration of 0.5, three repeats and autoreverse, the span is 3 seconds.
    const double span = animation.duration * std::max(0.0, animation.repeatCount) * (animation.autoreverses ? 2 : 1);
    Transaction::noteAnimationEnd(r.begin + span);
    animations_[key] = std::move(r);
    setNeedsDisplay();
}

void Layer::removeAnimation(const QString& key)
{
    if (animations_.erase(key))
        setNeedsDisplay();
}

void Layer::removeAllAnimations()
{
    if (animations_.empty())
        return;
    animations_.clear();
    setNeedsDisplay();
}

std::vector<QString> Layer::animationKeys() const
{
    std::vector<QString> keys;
    for (const auto& [k, v] : animations_)
        keys.push_back(k);
    return keys;
}

std::optional<AnimValue> Layer::valueOf(const Running& r, double now) const
{
    const BasicAnimation& a = r.animation;
    if (now < r.begin)
        return std::nullopt;
    // A tiny cycle in place of zero keeps the division and fmod below defined.
    const double cycle = a.duration > 0 ? a.duration : 1e-9;
    const double cycles = std::max(0.0, a.repeatCount);
    const double per = cycle * (a.autoreverses ? 2 : 1);
    const double elapsed = now - r.begin;
    double t;
    if (elapsed >= per * cycles) {
        if (a.removedOnCompletion)
            return std::nullopt;
        const double frac = cycles - std::floor(cycles);
        // After a whole number of repeats, the value rests at the end, or back at the start when
        // autoreversing.
        t = frac == 0 ? (a.autoreverses ? 0.0 : 1.0) : frac;
    } else {
        double inCycle = std::fmod(elapsed, per) / cycle;
        // With a cycle of 2 seconds and autoreverse, 3 seconds in gives 1.5 cycles, so t is 0.5 on
        // the way back.
        t = inCycle <= 1 ? inCycle : 2 - inCycle;
    }
    return interpolate(r.from, r.to, a.timing.valueAt(t));
}

AnimValue Layer::presented(const QString& keyPath) const
{
    const double now = platform::hooks::monotonicSeconds();
    // The most recent animation of the key path wins.
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        if (it->second.animation.keyPath != keyPath)
            continue;
        // An animation that has not begun, or is over and removed on completion, gives nothing,
        // and the search goes on.
        if (auto v = valueOf(it->second, now))
            return *v;
    }
    return modelValue(keyPath);
}

// The time must come from the same monotonic clock as the begin times. An animation still waiting
// to begin counts as running; a finished one that is kept does not.
bool Layer::advanceAnimations(double now)
{
    bool running = false;
    for (auto it = animations_.begin(); it != animations_.end();) {
        const BasicAnimation& a = it->second.animation;
        const double span = a.duration * std::max(0.0, a.repeatCount) * (a.autoreverses ? 2 : 1);
        if (now >= it->second.begin + span && a.removedOnCompletion) {
            it = animations_.erase(it);
        } else {
            if (now < it->second.begin + span)
                running = true;
            ++it;
        }
    }
    for (auto& sub : sublayers_)
        running = sub->advanceAnimations(now) || running;
    if (mask_)
        running = mask_->advanceAnimations(now) || running;
    return running;
}

} // namespace layers
