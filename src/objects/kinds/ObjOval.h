#pragma once

#include "objects/ProtoObject.h"
#include "objects/geometry/Point.h"
#include "objects/kinds/BoxShape.h"
#include "platform/layers/ShapeLayer.h"

#include <QtGlobal>

#include <optional>
#include <vector>

// Ellipses and rounded rectangles: an outline in the object's colour and an optional translucent
// fill, drawn plainly as a stroked path or, hand-drawn, as a filled outline of varying width with
// small irregularities from seeded random values.
class ObjOval : public ProtoObject {
public:
    ObjOval(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);

    QString typeName() const override { return QStringLiteral("Glimra.ObjOval"); }

    layers::ShapeLayer::Ptr shapeLayer;
    std::vector<double> widths = boxshape::defaultWidths();
    bool showBorder = true;
    bool showBackground = false;
    double backgroundAlpha = 0.3;
    // The kind's fill alpha: what F gives a fill that has none (as "Outline" leaves it).
    double defaultBackgroundAlpha = 0.3;
    QString shape = QStringLiteral("oval");
    bool handdrawn = true;
    // The dense centre line of the current path, for the hit test.
    std::vector<Point> segments;
    QString pathStamp;
    std::optional<quint64> seed;
    std::vector<double> rnd = std::vector<double>(100, 0.0);

    void layout() override;
    std::optional<QPainterPath> cutoutPath() const override;
    QString hitTest(double x, double y) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    bool takesKey(const KeyEvt& key) const override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

    QString geometryStamp() const;
    // The nine anchors of the outline, from the lower edge counter-clockwise, the last on the first.
    std::vector<Point> shapePoints(std::optional<Rect> r = std::nullopt) const;
    std::vector<Point> rectanglePoints(const Rect& r, double jitter) const;
    std::vector<Point> ovalPoints(const Rect& r) const;

    // The hand-drawn look: a loop round the oval whose ends pass each other, a rectangle whose
    // stroke meets itself with a small step, and the outline of varying width that the layer fills.
    std::vector<Point> handDrawnOvalPoints(std::optional<Rect> r, bool overlap, double lineWidth) const;
    QPainterPath handDrawnRectanglePath(double lineWidth);
    std::vector<Point> handDrawnOutline(std::vector<Point> points, bool corners, double lineWidth);
    // A new look: a seed when there is none, and the 100 random values drawn from it.
    void refillRandoms();
    // The 100 values of the seeded generator.
    static std::vector<double> randomValues(quint64 seed);

protected:
    double ws() const { return boxshape::widthAt(widths, size); }
    // The line width in image pixels: at most a tenth of the smaller side.
    double lineWidth() const;
    boxshape::Fill fill() const { return {showBorder, showBackground, backgroundAlpha}; }
    void setFill(const boxshape::Fill& f);
    // Reads the hand-drawn default of the object's own kind.
    void loadHanddrawnDefault();

private:
    void rebuildPath(double lw);
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjOval();
} // namespace kinds
