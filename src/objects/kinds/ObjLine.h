#pragma once

#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"

#include <array>

// The straight line: from point 1 (rect.x1, rect.y1) along the vector (rect.width, rect.height),
// stroked in the object's colour, with an optional arrowhead or bullet on each end, or dotted.
class ObjLine : public ProtoObject {
public:
    ObjLine(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjLine"); }

    // Stroke widths in points per size index.
    std::array<double, 10> widths = {1, 2, 3, 4, 6, 8, 11, 15, 21, 30};
    QString startCap = QStringLiteral("none"); // "none", "arrow" or "bullet"
    QString endCap = QStringLiteral("none");
    bool dotted = false;
    layers::ShapeLayer::Ptr lshape;

    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    // Command-click and double click: the end caps on the handles, dotted on the body.
    void cycleStyle(const QPointF& point, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

    // The width in points of the size index, the largest beyond the table.
    double widthPoints() const { return widths[size_t(sizeIndex(int(widths.size())))]; }
};

namespace kinds {
void registerObjLine();
} // namespace kinds
