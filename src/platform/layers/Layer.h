#pragma once

#include "platform/layers/Animation.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace layers {

enum class Gravity {
    Resize, ResizeAspect, ResizeAspectFill, Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};
enum class SamplingFilter { Linear, Nearest };

// A picture effect applied to what a layer and its sublayers draw.
struct Effect {
    enum class Kind { GaussianBlur, Pixellate } kind = Kind::GaussianBlur;
    double amount = 0; // blur radius, or pixel block size, in the layer's device pixels
};

// A node of the retained drawing tree. Geometry follows the usual layer rules: `bounds` is the
// layer's own coordinate space, `position` is where its `anchorPoint` (in unit coordinates of
// the bounds) lies in the superlayer, and `transform` turns the layer about that anchor.
// A layer draws, bottom to top: shadow, background, contents (an image), its own drawing
// (shapes, text, gradients in subclasses), sublayers in z order, border.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    using Ptr = std::shared_ptr<Layer>;
    static Ptr create() { return Ptr(new Layer()); }
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    QString name() const { return name_; }
    void setName(const QString& n) { name_ = n; }

    // Geometry.
    QRectF bounds() const { return bounds_; }
    void setBounds(const QRectF& r);
    QPointF position() const { return position_; }
    void setPosition(const QPointF& p);
    QPointF anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(const QPointF& p);
    QTransform transform() const { return transform_; }
    void setTransform(const QTransform& t);
    QRectF frame() const;
    void setFrame(const QRectF& r);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z);

    // Appearance.
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    double opacity() const { return opacity_; }
    void setOpacity(double o);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& c);
    // A pattern or other brush in place of a plain background colour.
    std::optional<QBrush> backgroundBrush() const { return backgroundBrush_; }
    void setBackgroundBrush(std::optional<QBrush> b);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& c);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    Ptr mask() const { return mask_; }
    void setMask(Ptr m);

    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& c);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    QPointF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const QPointF& o);
    std::optional<QPainterPath> shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<QPainterPath> p);

    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image);
    Gravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(Gravity g);
    SamplingFilter magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(SamplingFilter f);
    SamplingFilter minificationFilter() const { return minificationFilter_; }
    void setMinificationFilter(SamplingFilter f);

    const std::vector<Effect>& filters() const { return filters_; }
    void setFilters(std::vector<Effect> f);
    QPainter::CompositionMode compositingMode() const { return compositing_; }
    void setCompositingMode(QPainter::CompositionMode m);

    // The tree.
    void addSublayer(const Ptr& layer);
    void insertSublayer(const Ptr& layer, size_t index);
    void removeFromSuperlayer();
    const std::vector<Ptr>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    Layer* root();

    // From this layer's coordinates to its superlayer's (using presented values when asked).
    QTransform toSuperlayer(bool presented = false) const;
    // From this layer's coordinates to another layer's in the same tree.
    QPointF convertPoint(const QPointF& p, const Layer* to) const;
    QTransform transformTo(const Layer* to) const;

    // Animations.
    void addAnimation(BasicAnimation animation, const QString& key);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    bool hasAnimations() const { return !animations_.empty(); }
    std::vector<QString> animationKeys() const;
    // Drops finished animations; true while any animation in the subtree is still running.
    bool advanceAnimations(double now);

    // The value shown at this moment (the model value unless an animation moves it).
    AnimValue presented(const QString& keyPath) const;
    AnimValue modelValue(const QString& keyPath) const;
    template <typename T> T presentedAs(const char* keyPath, const T& model) const;

    // Whoever shows the tree is told of every change below its root, with the root's sublayer the
    // change lies in (the root itself for a change of its own, or of which sublayers it holds).
    void setChangeHandler(std::function<void(const Layer& within)> handler) { changeHandler_ = std::move(handler); }
    void setNeedsDisplay();

    // Subclasses draw their own content in layer coordinates, with presented values.
    virtual void drawContent(QPainter& painter) const;

protected:
    Layer() = default;
    // Stores a new value of an animatable property, animating there when the current
    // transaction allows it.
    template <typename T> void change(const char* keyPath, T& field, const T& value);
    // Model values of the subclasses' own animatable key paths.
    virtual std::optional<AnimValue> ownModelValue(const QString& keyPath) const;

private:
    struct Running {
        BasicAnimation animation;
        AnimValue from;
        AnimValue to;
        double begin;
    };
    std::optional<AnimValue> valueOf(const Running& r, double now) const;
    void addImplicit(const QString& keyPath, AnimValue from, AnimValue to);

    QString name_;
    QRectF bounds_;
    QPointF position_;
    QPointF anchorPoint_{0.5, 0.5};
    QTransform transform_;
    double zPosition_ = 0;
    bool hidden_ = false;
    double opacity_ = 1;
    QColor backgroundColor_; // invalid: none
    std::optional<QBrush> backgroundBrush_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    QColor borderColor_ = Qt::black;
    bool masksToBounds_ = false;
    Ptr mask_;
    QColor shadowColor_ = Qt::black;
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    QPointF shadowOffset_{0, -3};
    std::optional<QPainterPath> shadowPath_;
    QImage contents_;
    Gravity contentsGravity_ = Gravity::Resize;
    SamplingFilter magnificationFilter_ = SamplingFilter::Linear;
    SamplingFilter minificationFilter_ = SamplingFilter::Linear;
    std::vector<Effect> filters_;
    QPainter::CompositionMode compositing_ = QPainter::CompositionMode_SourceOver;

    std::vector<Ptr> sublayers_;
    Layer* superlayer_ = nullptr;
    std::map<QString, Running> animations_;
    std::function<void(const Layer& within)> changeHandler_;
};

} // namespace layers

#include "platform/layers/LayerImpl.h"
