#pragma once

#include "platform/layers/Layer.h"

namespace layers {

// A layer filled with a colour gradient; points are in unit coordinates of the bounds.
class GradientLayer : public Layer {
public:
    using Ptr = std::shared_ptr<GradientLayer>;
    static Ptr create() { return Ptr(new GradientLayer()); }

    enum class Type { Axial, Radial, Conic };

    std::vector<QColor> colors() const { return colors_; }
    void setColors(std::vector<QColor> c);
    std::vector<double> locations() const { return locations_; } // empty: spread evenly
    void setLocations(std::vector<double> l);
    QPointF startPoint() const { return start_; }
    void setStartPoint(const QPointF& p);
    QPointF endPoint() const { return end_; }
    void setEndPoint(const QPointF& p);
    Type type() const { return type_; }
    void setType(Type t);

    // The brush this gradient paints its bounds with.
    QBrush brush() const;
    void drawContent(QPainter& painter) const override;

protected:
    GradientLayer() = default;
    std::optional<AnimValue> ownModelValue(const QString& keyPath) const override;

private:
    std::vector<QColor> colors_;
    std::vector<double> locations_;
    QPointF start_{0.5, 0};
    QPointF end_{0.5, 1};
    Type type_ = Type::Axial;
};

} // namespace layers
