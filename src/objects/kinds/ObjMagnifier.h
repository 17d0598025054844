#pragma once

#include "objects/kinds/ObjOval.h"

#include <QImage>

// A magnifying glass: an oval or rectangular source area of the screenshot, and a lens elsewhere
// that shows it enlarged by a whole-number factor, joined to the source by a straight line.
class ObjMagnifier : public ObjOval {
public:
    ObjMagnifier(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjMagnifier"); }

    double factor = 3.0;
    double lensX = 2.2;
    double lensY = -1.4;
    Rect lensRect{0, 0, 0, 0};
    QString rectStamp;
    Rect mdlr{0, 0, 0, 0};
    layers::Layer::Ptr lmagnifier;
    layers::ShapeLayer::Ptr lmagborder;
    layers::ShapeLayer::Ptr lmagline;

    // Where the line from the lens meets the source outline; none when the lens centre lies inside.
    virtual std::optional<QPointF> lineEnd() const;
    // The screenshot under the source area, with the concealed areas over it and no other annotation.
    virtual std::optional<QImage> magnifiedImage() const;

    Rect bounds() const override;
    void shift(double dx, double dy) override;
    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDown(double x, double y, const MouseEvt& event, int button) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    bool takesKey(const KeyEvt& key) const override { (void)key; return false; } // outline only
    void prepareForExport() override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

private:
    void keepAspect();
    void layoutLens();
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjMagnifier();
} // namespace kinds
