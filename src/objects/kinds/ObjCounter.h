#pragma once

#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <array>

// The numbered step marker: a disc with its number, as a plain circle or a map pin whose tip points
// along (rect.width, rect.height); (rect.x1, rect.y1) is the centre of the disc. The pin vector is
// kept 1.5 radii long.
class ObjCounter : public ProtoObject {
public:
    ObjCounter(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjCounter"); }
    // Placed by a click, its rect holds its pin, not a dragged size: never an accidental shape.
    bool dropsWhenClickSized() const override { return false; }

    layers::TextLayer::Ptr ltext;
    // Disc diameters in points per size index.
    std::array<double, 10> diameters = {22, 28, 36, 48, 64, 84, 112, 150, 200, 266};
    int style = 1; // 0 circle, 1 pin with a rounded tip, 2 pin with a pointed tip
    int count = 0;
    double prevDigitHit = 0;
    layers::ShapeLayer::Ptr lshape;

    // The radius of the disc in image pixels.
    double radius() const;

    EdgeFlags setRect(std::optional<double> left, std::optional<double> bottom, std::optional<double> right,
                      std::optional<double> top) override;
    Rect snapRect() const override { return Rect{rect.x1, rect.y1, 0, 0}; }
    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDown(double x, double y, const MouseEvt& event, int button) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    void remove() override;
    Rect effectiveRect() const override;
    void stepSize(int delta) override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;
    std::optional<int> counterNumber() const override { return count; }

    // The outline to fill: a circle, or the pin of the style.
    virtual QPainterPath shapePath() const;
    // Puts the pin vector back to 1.5 radii, its angle on a multiple of 45° when snapping.
    virtual void normalizePin(bool snap);

private:
    void rememberAngle();
};

namespace kinds {
void registerObjCounter();
} // namespace kinds
