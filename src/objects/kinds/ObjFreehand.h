#pragma once

#include "canvas/OneShotTimer.h"
#include "objects/geometry/Point.h"
#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"

#include <map>
#include <vector>

// The freehand pen: raw samples in image pixels while the pointer is held, a quick centre line
// while drawing, and after the release a filled outline of varying width rebuilt from the raw
// samples (corrected into an ellipse or a rectangle when the stroke resembles one).
class ObjFreehand : public ProtoObject {
public:
    ObjFreehand(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjFreehand"); }

    std::vector<double> widths{1.5, 2.5, 3.8, 5.6, 8.4, 12.7, 19.0, 28.5, 42.7, 64.0};
    layers::ShapeLayer::Ptr lshape;
    layers::ShapeLayer::Ptr lline;
    std::vector<Point> points;
    std::vector<Point> shape;
    std::vector<Point> rawPoints;
    std::vector<Point> segmentizedPoints;
    std::optional<QPainterPath> pathOutline;
    double variability = 0.25;
    double smoothing = 0.6;
    bool realtimeShape = false;
    int capStyle = 0;
    double resolution = 0;
    Rect rawRect{0, 0, 1, 1};
    int lockDirection = 0;
    QString shapeCorrection;
    QString pointsHash;

    // The samples of every pen of this run, by points hash: they are not part of the saved text.
    static std::map<QString, std::vector<Point>>& pointsStore();

    EdgeFlags setRect(std::optional<double> left, std::optional<double> bottom, std::optional<double> right,
                      std::optional<double> top) override;
    Rect snapRect() const override { return Rect{0, 0, 0, 0}; }
    void layout() override;
    QString getCursor(double x, double y) override;
    QString hitTest(double x, double y) override;
    void mouseDown(double x, double y, const MouseEvt& event, int button) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void cycleStyle(const QPointF& point, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    void stepSize(int delta) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;
    // A click leaves a dot, which the manager keeps however small it is.
    bool dropsWhenClickSized() const override { return false; }

    virtual void updatePreview();
    virtual void autoCorrectShape();
    virtual void rebuild();
    // The Command-click style change of the kind.
    virtual void cycleStyle();

protected:
    double strokeWidth() const;
    // The saved text with a given colour in it.
    QString dumpWithColor(const QColor& c) const;
    // restore(), answering whether the text was a saved pen.
    bool restoreRecord(const QString& json);

private:
    void editDrag(const QPointF& p, bool shiftHeld);
    OneShotTimer autoCorrection_;
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjFreehand();
} // namespace kinds
