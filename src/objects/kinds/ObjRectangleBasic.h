#pragma once

#include "objects/ProtoObject.h"
#include "objects/kinds/BoxShape.h"

// A rectangle drawn by its layer's border and background: an outline centred on the box's edge,
// an optional translucent fill and slightly rounded corners. The base of the image overlay.
class ObjRectangleBasic : public ProtoObject {
public:
    ObjRectangleBasic(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);

    QString typeName() const override { return QStringLiteral("Glimra.ObjRectangleBasic"); }

    std::vector<double> widths = boxshape::defaultWidths();
    bool showBorder = true;
    bool showBackground = false;
    double backgroundAlpha = 0.3;
    // The kind's fill alpha: what F gives a fill that has none (as "Outline" leaves it).
    double defaultBackgroundAlpha = 0.3;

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

    // round(v × dpr) / dpr.
    static double snapToDevicePixel(double v);

protected:
    double ws() const { return boxshape::widthAt(widths, size); }
    // The corner radius in points.
    double cornerRadiusPoints() const;
    boxshape::Fill fill() const { return {showBorder, showBackground, backgroundAlpha}; }
    void setFill(const boxshape::Fill& f);
};
