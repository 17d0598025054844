/*
 * Runs a floating panel through four states, hidden, showing, visible and hiding, which show(),
 * animateIn(), hide() and hideNow() move between. Delays and fades rest on Clock callbacks that
 * check the state or a generation number when they fire, so that an overtaken request can be
 * dropped. Opacity and movement go to the ViewLayer that setupViews() ensures, while two child
 * surfaces and paintEvent() draw the look from colours chosen in applyAppearance(). An
 * application-wide event filter closes a transient panel on a left click outside it.
 */
#include "foundation/controls/CtrlHelper.h"

#include "foundation/Clock.h"
#include "foundation/ViewLayer.h"
#include "foundation/controls/Appearance.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// One hook is shared by the panels of the program. It starts empty, so callers test it first:
// calling an empty std::function throws.
std::function<void(bool)>& cursorHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// A rounded surface of one colour with an optional hairline border.
class RoundedSurface : public QWidget {
public:
    explicit RoundedSurface(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor fill;
    QColor stroke;
    double strokeWidth = 0;
    double radius = 8;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the line width comes off each side so the stroke stays inside the widget: a 0.5
        // line insets the path by 0.25.
        const double h = strokeWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), radius, radius);
        p.fillPath(path, fill);
        if (strokeWidth > 0)
            p.strokePath(path, QPen(stroke, strokeWidth));
    }
};

} // namespace

void CtrlHelper::setCursorUpdatingHook(std::function<void(bool)> hook) { cursorHook() = std::move(hook); }

CtrlHelper::CtrlHelper(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setupViews();
    // An owner can change transient only after construction, so it still has its initial true here
    // and the filter goes in.
    if (transient)
        installMonitor();
    // A faint shadow one point below the panel.
    if (ViewLayer* l = layer())
        l->setShadow(ViewLayer::Shadow{QColor::fromRgbF(0, 0, 0, 0.04), 5, QPointF(0, 1), cornerRadius + 0.5});
}

CtrlHelper::~CtrlHelper() { removeMonitor(); }

ViewLayer* CtrlHelper::layer() const { return ViewLayer::of(this); }

void CtrlHelper::setupViews()
{
    auto* curtain = new RoundedSurface(this);
    curtain->strokeWidth = 0.5;
    curtain->radius = cornerRadius;
    curtain->lower();
    vCurtain_ = curtain;
    auto* effect = new RoundedSurface(this);
    effect->radius = cornerRadius;
    effect->lower(); // behind the curtain
    vEffect_ = effect;
    // The shadow, fades and opacity calls are skipped when there is no layer, so it is ensured
    // during construction.
    ViewLayer::ensure(this);
    applyAppearance();
}

// Reads cornerRadius and opacity afresh, so values set after construction take effect at the next
// show or palette change. The static_casts hold because setupViews() stores RoundedSurface objects
// in both pointers.
void CtrlHelper::applyAppearance()
{
    const bool dark = Appearance::isDark(this);
    darkMaterial_ = dark;
    curtainBackground_ = dark ? QColor::fromRgbF(0.17, 0.18, 0.19, opacity) : QColor::fromRgbF(1, 1, 1, opacity);
    curtainBorder_ = QColor::fromRgbF(1, 1, 1, dark ? 0.25 : 1.0);
    border_ = dark ? QColor::fromRgbF(1, 1, 1, 0.01) : QColor::fromRgbF(0, 0, 0, 0.08);
    if (auto* effect = static_cast<RoundedSurface*>(vEffect_)) {
        // No blur behind windows here: the material is an opaque-ish tone of its own.
        effect->fill = dark ? QColor::fromRgbF(0.16, 0.16, 0.17, 0.82) : QColor::fromRgbF(0.93, 0.93, 0.94, 0.82);
        effect->radius = cornerRadius;
        effect->update();
    }
    if (auto* curtain = static_cast<RoundedSurface*>(vCurtain_)) {
        curtain->fill = curtainBackground_;
        curtain->stroke = curtainBorder_;
        curtain->strokeWidth = 0.5;
        curtain->radius = cornerRadius;
        curtain->update();
    }
    update();
}

void CtrlHelper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One pixel stays free on each side for the border that paintEvent() draws on the panel
    // itself; the child surfaces would cover it otherwise.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    vEffect_->setGeometry(inner);
    vCurtain_->setGeometry(inner);
}

void CtrlHelper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = cornerRadius + 0.5;
    p.setPen(QPen(border_, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void CtrlHelper::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyAppearance();
}

void CtrlHelper::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyAppearance();
}

void CtrlHelper::enterEvent(QEnterEvent* event)
{
    if (cursorHook())
        cursorHook()(false);
    QWidget::enterEvent(event);
}

void CtrlHelper::leaveEvent(QEvent* event)
{
    if (cursorHook())
        cursorHook()(true);
    QWidget::leaveEvent(event);
}

void CtrlHelper::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the panel's background stop here.
    event->accept();
}

void CtrlHelper::setLayerOpacity(double value)
{
    if (ViewLayer* l = layer())
        l->setOpacity(value);
}

// A callback already handed to Clock is not withdrawn; raising the generation makes it find a
// mismatch and return. One scheduled as 1 does nothing once hide() has raised the count to 2.
void CtrlHelper::cancelShowTimer()
{
    showTimerPending_ = false;
    ++showTimerGen_;
}

void CtrlHelper::show()
{
    // The widget can be hidden directly, without hide(); the stale state would then make this call
    // return early.
    if (isHidden() && state_ == QLatin1String("visible"))
        state_ = QStringLiteral("hidden");
    if (state_ == QLatin1String("showing") || state_ == QLatin1String("visible"))
        return;
    if (state_ == QLatin1String("hiding")) {
        // With no delay, a show() during the fade is ignored. With one, the fade is dropped and
        // the panel is visible again at once; the pending hide steps then find a state other than
        // hiding.
        if (showDelay < 0.01)
            return; // the hide completes
        if (ViewLayer* l = layer())
            l->removeAllAnimations();
        state_ = QStringLiteral("visible");
        setVisible(true);
        setLayerOpacity(targetOpacity_);
        return;
    }
    state_ = QStringLiteral("showing");
    if (showDelay < 0.01) {
        animateIn();
        return;
    }
    if (showTimerPending_)
        return;
    showTimerPending_ = true;
    const quint64 gen = ++showTimerGen_;
    Clock::schedule(isHidden() ? showDelay : 0.0, this, [this, gen] {
        if (gen != showTimerGen_)
            return;
        showTimerPending_ = false;
        if (state_ == QLatin1String("showing"))
            animateIn();
    });
}

void CtrlHelper::animateIn()
{
    cancelShowTimer();
    if (state_ != QLatin1String("showing"))
        return;
    ViewLayer* l = layer();
    if (animation <= 0.01) {
        state_ = QStringLiteral("visible");
        if (l)
            l->removeAllAnimations();
        setLayerOpacity(targetOpacity_);
        setVisible(true);
        return;
    }
    // The layer starts at 0 and takes its real opacity halfway through, under the running fade.
    // With animation 0.15 that is at 0.075 s, the state turns visible at 0.15 s and the fade ends
    // at 0.225 s.
    setLayerOpacity(0);
    QPointer<CtrlHelper> self(this);
    Clock::schedule(animation * 0.5, this, [self] {
        if (self && self->state_ == QLatin1String("showing"))
            self->setLayerOpacity(self->targetOpacity_);
    });
    Clock::schedule(animation, this, [self] {
        if (self && self->state_ == QLatin1String("showing"))
            self->state_ = QStringLiteral("visible");
    });
    setVisible(true);
    if (!l)
        return;
    const double h = height();
    LayerAnimation move;
    move.property = LayerAnimation::Property::Transform;
    move.duration = animation;
    // With jump 0.1 and height 100 the arguments are 1, 0.9, 0 and 0.1 * 100 * 1.1 = 11, so the
    // starting offset grows with both jump and height.
    move.fromTransform = LayerTransform::fromBottomLeft(1, 1 - jump, 0, jump * h * (1 + jump), h);
    move.toTransform = LayerTransform::identity();
    move.timing = {0.465, 1.6, 0.69, 1.0};
    LayerAnimation fade;
    fade.property = LayerAnimation::Property::Opacity;
    fade.duration = animation * 1.5;
    fade.fromOpacity = 0;
    fade.toOpacity = targetOpacity_;
    fade.timing = TimingFunction::easeOut();
    l->addAnimation(move, QStringLiteral("transform"));
    l->addAnimation(fade, QStringLiteral("opacity"));
}

void CtrlHelper::hide()
{
    cancelShowTimer();
    if (isHidden()) {
        state_ = QStringLiteral("hidden");
        return;
    }
    if (state_ == QLatin1String("hiding"))
        return;
    // Leaving takes a third longer than arriving: 0.15 * 1.33 = 0.1995 s. A panel still showing
    // skips the fade and goes at once.
    const double d = animation * 1.33;
    ViewLayer* l = layer();
    if (d <= 0.01 || state_ == QLatin1String("showing")) {
        if (l)
            l->removeAllAnimations();
        state_ = QStringLiteral("hidden");
        setVisible(false);
        setLayerOpacity(targetOpacity_);
        return;
    }
    state_ = QStringLiteral("hiding");
    QPointer<CtrlHelper> self(this);
    Clock::schedule(d * 0.5, this, [self] {
        if (self && self->state_ == QLatin1String("hiding"))
            self->setLayerOpacity(0);
    });
    // Half the show delay is added before the widget really goes, which gives show() more time to
    // bring it back: with showDelay 0.4 the end comes at about 0.4 s, not 0.2 s.
    Clock::schedule(d + showDelay * 0.5, this, [self] {
        if (!self || self->state_ != QLatin1String("hiding"))
            return;
        self->setVisible(false);
        self->setLayerOpacity(self->targetOpacity_);
        self->state_ = QStringLiteral("hidden");
    });
    if (l) {
        LayerAnimation fade;
        fade.property = LayerAnimation::Property::Opacity;
        fade.duration = d;
        fade.fromOpacity = targetOpacity_;
        fade.toOpacity = 0;
        fade.timing = TimingFunction::easeOut();
        l->addAnimation(fade, QStringLiteral("opacity"));
    }
}

void CtrlHelper::hideNow()
{
    cancelShowTimer();
    setVisible(false);
    if (ViewLayer* l = layer())
        l->removeAllAnimations();
    setLayerOpacity(targetOpacity_);
    state_ = QStringLiteral("hidden");
}

// The target changes in any state, and animateIn() reads it later, so a hidden panel comes up
// dimmed. The layer itself is touched only when visible, which leaves a running fade alone.
void CtrlHelper::mute()
{
    targetOpacity_ = 0.35;
    if (state_ == QLatin1String("visible"))
        setLayerOpacity(0.35);
}

void CtrlHelper::unmute()
{
    muteTimerSet_ = false;
    // Makes a mute that is still waiting in Clock find a different generation and do nothing.
    ++muteTimerGen_;
    targetOpacity_ = 1.0;
    if (state_ == QLatin1String("visible"))
        setLayerOpacity(1.0);
}

void CtrlHelper::scheduleMute(double after)
{
    if (muteTimerSet_)
        return;
    muteTimerSet_ = true;
    const quint64 gen = ++muteTimerGen_;
    Clock::schedule(after, this, [this, gen] {
        if (gen == muteTimerGen_)
            mute(); // the request stays set until unmute()
    });
}

void CtrlHelper::installMonitor()
{
    if (monitor_)
        return;
    qApp->installEventFilter(this);
    monitor_ = true;
}

void CtrlHelper::removeMonitor()
{
    if (!monitor_)
        return;
    qApp->removeEventFilter(this);
    monitor_ = false;
}

// An application filter also sees presses sent to window objects, which isWidgetType() keeps out.
// A press travelling up through parent widgets can come by more than once; hide() returns early
// after the first.
bool CtrlHelper::eventFilter(QObject* watched, QEvent* event)
{
    // The flag is read here: an owner may make the panel lasting after it was built.
    if (monitor_ && transient && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && !isHidden()) {
            const QPoint local = mapFromGlobal(me->globalPosition().toPoint());
            if (!rect().contains(local))
                hide();
        }
    }
    return false; // the click always goes on to its target
}
