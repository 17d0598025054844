#pragma once

#include "objects/kinds/ObjOval.h"

// An area that stays bright while the manager's curtain dims the rest of the image: its shape
// is cut out of the curtain, and it draws only a thin outline (none at size 0).
class ObjSpotlight : public ObjOval {
public:
    ObjSpotlight(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);

    QString typeName() const override { return QStringLiteral("Glimra.ObjSpotlight"); }

    void cycleStyle(const QPointF& point, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    bool takesKey(const KeyEvt& key) const override { (void)key; return false; } // outline only
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;

private:
    void setCurtainAlpha(double alpha);
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjSpotlight();
} // namespace kinds
