/*
 * Shows and hides widgets after a delay, with or without a short animation. Each request first
 * records the widget's state in one shared table, and the delayed steps that change visibility
 * check that the state is still theirs, so a later request overrides an earlier one. The time of
 * the last animated show is shared too and decides whether the next one moves or appears at once.
 * Opacity and transforms apply only to widgets that have a ViewLayer.
 */
#include "foundation/Animator.h"

#include "foundation/Clock.h"
#include "foundation/ViewLayer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace {

struct AnimatorState {
    // Keyed by address. An entry goes when its widget is destroyed, so a new widget at the same
    // address does not inherit a state.
    QHash<const QObject*, QString> states;
    double lastShowTime = 0;
};

AnimatorState& data()
{
    static AnimatorState s;
    return s;
}

void setState(QWidget* view, const QString& state)
{
    auto& states = data().states;
    // Connected only when the widget has no entry yet, so repeated state changes do not pile up
    // connections. The captured address serves only as a key and is never dereferenced.
    if (!states.contains(view)) {
        const QObject* key = view;
        QObject::connect(view, &QObject::destroyed, [key] { data().states.remove(key); });
    }
    states.insert(view, state);
}

QString describe(const QWidget* view)
{
    const QString name = view->objectName();
    return QStringLiteral("<%1: %2%3>")
        .arg(QString::fromLatin1(view->metaObject()->className()))
        .arg(QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(view), 0, 16))
        .arg(name.isEmpty() ? QString() : QStringLiteral(" ") + name);
}

void setLayerOpacity(QWidget* view, double opacity)
{
    if (ViewLayer* layer = ViewLayer::of(view))
        layer->setOpacity(opacity);
}

} // namespace

namespace Animator {

QString state(const QWidget* view) { return data().states.value(view); }
double lastShowTime() { return data().lastShowTime; }
void setLastShowTime(double t) { data().lastShowTime = t; }

// Steps still pending then find no state of theirs and leave the widget's visibility alone.
void reset()
{
    data().states.clear();
    data().lastShowTime = 0;
}

void show(QWidget* view, double delay)
{
    if (!view)
        return;
    setState(view, QStringLiteral("showing"));
    QPointer<QWidget> guard(view);
    Clock::schedule(delay, view, [guard] {
        if (!guard || state(guard) != QLatin1String("showing"))
            return;
        setState(guard, QStringLiteral("shown"));
        setLayerOpacity(guard, 1);
        guard->setVisible(true);
    });
}

void animatedShow(QWidget* view, bool dontStamp, double delay)
{
    if (!view)
        return;
    // Read before the new state replaces it. That replacement also makes the final step of a
    // pending hide give up.
    const QString previous = state(view);
    setState(view, QStringLiteral("showing"));
    ViewLayer* layer = ViewLayer::of(view);
    // Already visible and not on its way out: full opacity is enough and no animation is run.
    if (!view->isHidden() && previous != QLatin1String("hiding")) {
        if (layer)
            layer->setOpacity(1);
        return;
    }
    const double now = Clock::nowSeconds();
    const double elapsed = now - data().lastShowTime;
    // Shows that follow within 0.7 s of the last stamp skip the movement: a stamp at 10.0 and a
    // call at 10.5 give duration 0 and amount 0, so both animations start at their end values.
    // After a longer pause the move takes 0.15 s and the fade 0.225 s.
    const double duration = elapsed > 0.7 ? 0.15 : 0.0;
    const double amount = elapsed > 0.7 ? 1.0 : 0.0;
    if (!dontStamp)
        data().lastShowTime = now;
    if (layer)
        layer->setOpacity(0);

    QPointer<QWidget> guard(view);
    Clock::schedule(delay + duration / 2, view, [guard] { setLayerOpacity(guard, 1); });
    if (delay == 0) {
        view->setVisible(true);
    } else {
        Clock::schedule(delay, view, [guard] {
            if (!guard)
                return;
            // A hide requested during the delay has changed the state, so the widget stays hidden
            // and a line is printed instead.
            if (state(guard) == QLatin1String("showing")) {
                setState(guard, QStringLiteral("shown"));
                setLayerOpacity(guard, 1);
                guard->setVisible(true);
            } else {
                std::printf("!!! .animatedHide() Prevented showing %s\n", describe(guard).toUtf8().constData());
                std::fflush(stdout);
            }
        });
    }
    if (!layer)
        return;
    const double begin = delay > 0 ? Clock::monotonicSeconds() + delay : 0;
    LayerAnimation move;
    move.property = LayerAnimation::Property::Transform;
    move.beginTime = begin;
    move.duration = duration;
    // Narrowed to 85 % and 10 points to the left, springing back with an overshoot.
    move.fromTransform = {1 - 0.15 * amount, 1, -10 * amount, 0};
    move.toTransform = LayerTransform::identity();
    move.timing = {0.465, 1.6, 0.69, 1.0};
    LayerAnimation fade;
    fade.property = LayerAnimation::Property::Opacity;
    fade.beginTime = begin;
    fade.duration = 1.5 * duration;
    fade.fromOpacity = 1 - amount;
    fade.toOpacity = 1;
    fade.timing = TimingFunction::easeOut();
    layer->addAnimation(move, QStringLiteral("transform"));
    layer->addAnimation(fade, QStringLiteral("opacity"));
}

void animatedHide(QWidget* view, double delay)
{
    if (!view)
        return;
    // Set even for a hidden widget, because a delayed show may be pending and has to find its
    // state changed.
    setState(view, QStringLiteral("hiding"));
    if (view->isHidden())
        return;
    QPointer<QWidget> guard(view);
    Clock::schedule(delay + 0.045, view, [guard] { setLayerOpacity(guard, 0); });
    Clock::schedule(delay + 0.09, view, [guard] {
        if (!guard || state(guard) != QLatin1String("hiding"))
            return;
        // Hidden first and made opaque after, so it does not flash at full strength and a later
        // plain show finds it opaque.
        guard->setVisible(false);
        setLayerOpacity(guard, 1);
        setState(guard, QStringLiteral("hidden"));
    });
    ViewLayer* layer = ViewLayer::of(view);
    if (!layer)
        return;
    const double begin = delay > 0 ? Clock::monotonicSeconds() + delay : 0;
    // A widget 40 high ends 20 high and shifted by 10, which leaves 10 free above and below.
    LayerAnimation squash;
    squash.property = LayerAnimation::Property::Transform;
    squash.beginTime = begin;
    squash.duration = 0.09;
    squash.fromTransform = LayerTransform::identity();
    // Half height, centred where the widget was.
    squash.toTransform = LayerTransform::fromBottomLeft(1, 0.5, 0, 0.25 * view->height(), view->height());
    squash.timing = TimingFunction::easeIn();
    LayerAnimation fade;
    fade.property = LayerAnimation::Property::Opacity;
    fade.beginTime = begin;
    fade.duration = 0.09;
    fade.fromOpacity = 1;
    fade.toOpacity = 0;
    fade.timing = TimingFunction::easeOut();
    layer->addAnimation(squash, QStringLiteral("transform"));
    layer->addAnimation(fade, QStringLiteral("opacity"));
}

} // namespace Animator
