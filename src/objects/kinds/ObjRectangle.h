#pragma once

#include "objects/kinds/ObjOval.h"

// An oval whose shape is a rounded rectangle; it remembers its own defaults.
class ObjRectangle : public ObjOval {
public:
    ObjRectangle(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);

    QString typeName() const override { return QStringLiteral("Glimra.ObjRectangle"); }
    void attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control) override;
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjRectangle();
} // namespace kinds
