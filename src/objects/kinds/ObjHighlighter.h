#pragma once

#include "objects/kinds/ObjFreehand.h"

// The highlighter: a broad marker stroke drawn live, whose blending follows the screenshot under
// it (multiplied over light pictures, screened over dark ones, faint in between).
class ObjHighlighter : public ObjFreehand {
public:
    ObjHighlighter(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjHighlighter"); }

    // The colour the user chose; `color` holds the colour drawn.
    QColor baseColor;

    static const std::vector<double>& highlighterWidths();

    QString getCursor(double x, double y) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    using ObjFreehand::cycleStyle;
    void cycleStyle() override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

    // Chooses the blend mode, the opacity and the drawn colour from the picture under the stroke.
    virtual void recolor();
    // The tip outline at a point (view points) on a shape layer, and its border when given.
    static void drawPlaceholder(layers::ShapeLayer& layer, layers::ShapeLayer* border, double x, double y);
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjHighlighter();
} // namespace kinds
