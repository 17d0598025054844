#pragma once

#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

// A dimension line on the screenshot: a one-point bar, vertical or horizontal, with a cap across
// each end and a label on a rounded plate that gives its length in pixels or points.
class ObjRuler : public ProtoObject {
public:
    ObjRuler(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjRuler"); }

    bool vertical = true;
    // The divisor of the shown length: exactly 1 shows pixels, anything else points.
    double dpr = 2.0;
    double tperc = 0.5;
    double tdist = 20.0;
    bool flipIfNeeded = false;
    Rect textRect{0, 0, 0, 0};
    layers::ShapeLayer::Ptr lshape;
    layers::TextLayer::Ptr ltext;
    double mdPerc = 0;
    double mdDist = 0;

    virtual void setVertical(bool v);
    // The bar and its caps, in image pixels.
    virtual QPainterPath rulerPath() const;
    virtual QString measureText() const;

    // A ruler fixed by the user's measurement: its orientation, the label 12 points from the bar,
    // the unit of the "realPixels" setting, and the label moved across when it would leave the image.
    void imprinted(bool isVertical);

    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDown(double x, double y, const MouseEvt& event, int button) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void cycleStyle(const QPointF& point, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

private:
    // Pixels and points change places; the tool settings and the canvas follow at once.
    void toggleUnit();
    void styleLabel();
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjRuler();
} // namespace kinds
