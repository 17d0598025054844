#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>

class QWidget;

// A cubic timing curve from (0, 0) to (1, 1) through two control points; y may leave [0, 1],
// which makes a curve overshoot before it settles.
struct TimingFunction {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // Eased progress at time fraction t (0 … 1).
    double value(double t) const;
};

// Scale about the widget's top-left corner, then translation, in widget coordinates (y down).
struct LayerTransform {
    double sx = 1, sy = 1, tx = 0, ty = 0;
    // The same picture as a scale about the bottom-left corner followed by a translation with
    // y upwards, for a widget of the given height.
    static LayerTransform fromBottomLeft(double sx, double sy, double tx, double tyUp, double height)
    {
        return {sx, sy, tx, height * (1 - sy) - tyUp};
    }
    bool isIdentity() const { return sx == 1 && sy == 1 && tx == 0 && ty == 0; }
    static LayerTransform identity() { return {}; }
    static LayerTransform lerp(const LayerTransform& a, const LayerTransform& b, double p);
    bool operator==(const LayerTransform&) const = default;
};

// One basic animation of a layer property from a value to another, by the clock.
struct LayerAnimation {
    enum class Property { Opacity, Transform };
    Property property = Property::Opacity;
    double beginTime = 0; // monotonic seconds; 0 means "now" when added
    double duration = 0;
    double fromOpacity = 0, toOpacity = 1;
    LayerTransform fromTransform, toTransform;
    TimingFunction timing = TimingFunction::easeInEaseOut();
};

// The layer of a widget: a model opacity and transform and keyed animations over them, drawn
// as a graphics effect on the widget. A widget with a ViewLayer is "layer-backed"; animations
// run on Clock, so tests move them by hand.
class ViewLayer : public QGraphicsEffect {
    Q_OBJECT
public:
    // The widget's layer, or nullptr when it has none.
    static ViewLayer* of(const QWidget* widget);
    // Makes the widget layer-backed (once) and returns its layer.
    static ViewLayer* ensure(QWidget* widget);
    ~ViewLayer() override;

    double opacity() const { return opacity_; }
    void setOpacity(double value);
    LayerTransform transform() const { return transform_; }
    void setTransform(const LayerTransform& t);

    void addAnimation(LayerAnimation animation, const QString& key);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    const LayerAnimation* animation(const QString& key) const;
    QStringList animationKeys() const;

    // A soft shadow cast by the widget's rounded outline (colour with its alpha, blur radius,
    // offset with y downwards, corner radius of the outline); drawn under the widget and faded and
    // moved with it.
    struct Shadow {
        QColor color;
        double radius = 0;
        QPointF offset;
        double cornerRadius = 0;
    };
    void setShadow(std::optional<Shadow> shadow);
    const std::optional<Shadow>& shadow() const { return shadow_; }

    // What is on screen now: the model values with the running animations applied.
    double presentationOpacity() const;
    LayerTransform presentationTransform() const;

protected:
    void draw(QPainter* painter) override;
    QRectF boundingRectFor(const QRectF& rect) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ViewLayer(QWidget* widget);
    // While nothing moves or fades it, a widget inside another is drawn as it is, without the
    // effect: a change of one of its children then repaints that child alone, where through the
    // effect it repaints the whole widget and what lies under it. Its shadow is then cast by a
    // widget of its own just under it.
    void settle();
    void placeCaster();
    // How far the blurred outline reaches out of the outline; with the shadow's offset, how far
    // the shadow reaches out of the widget.
    int shadowMargin() const;
    int casterMargin() const;
    void tick();
    void scheduleTick();
    bool pruneFinished();
    void drawShadow(QPainter* painter, const QRectF& outline);

    QPointer<QWidget> widget_;
    double opacity_ = 1.0;
    LayerTransform transform_;
    std::map<QString, LayerAnimation> animations_;
    bool tickPending_ = false;
    std::optional<Shadow> shadow_;
    QImage shadowImage_;
    QSizeF shadowImageFor_;
    QPointer<QWidget> caster_;
};
