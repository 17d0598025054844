#pragma once

#include "platform/layers/Layer.h"

namespace layers {

// A layer that fills and strokes a path given in its own coordinates.
class ShapeLayer : public Layer {
public:
    using Ptr = std::shared_ptr<ShapeLayer>;
    static Ptr create() { return Ptr(new ShapeLayer()); }

    QPainterPath path() const { return path_; }
    void setPath(const QPainterPath& p);
    QColor fillColor() const { return fillColor_; }   // invalid: no fill
    void setFillColor(const QColor& c);
    Qt::FillRule fillRule() const { return fillRule_; }
    void setFillRule(Qt::FillRule r);
    QColor strokeColor() const { return strokeColor_; } // invalid: no stroke
    void setStrokeColor(const QColor& c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);
    std::vector<double> lineDashPattern() const { return dash_; } // lengths in layer units
    void setLineDashPattern(std::vector<double> dash);
    double lineDashPhase() const { return dashPhase_; }
    void setLineDashPhase(double phase);
    Qt::PenCapStyle lineCap() const { return cap_; }
    void setLineCap(Qt::PenCapStyle c);
    Qt::PenJoinStyle lineJoin() const { return join_; }
    void setLineJoin(Qt::PenJoinStyle j);
    double miterLimit() const { return miterLimit_; }
    void setMiterLimit(double m);
    // The share of the path that is stroked, from start to end (0..1).
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double s);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double e);

    void drawContent(QPainter& painter) const override;
    // The pen this layer strokes with (presented values).
    QPen pen() const;

protected:
    ShapeLayer() = default;
    std::optional<AnimValue> ownModelValue(const QString& keyPath) const override;

private:
    QPainterPath path_;
    QColor fillColor_ = Qt::black;
    Qt::FillRule fillRule_ = Qt::WindingFill;
    QColor strokeColor_;
    double lineWidth_ = 1;
    std::vector<double> dash_;
    double dashPhase_ = 0;
    Qt::PenCapStyle cap_ = Qt::FlatCap;
    Qt::PenJoinStyle join_ = Qt::MiterJoin;
    double miterLimit_ = 10;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
};

} // namespace layers
