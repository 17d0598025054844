/*
 * Turns the oval into a rounded rectangle by setting shape to "rect", which the base class reads
 * when it builds the outline. Drawing, hit testing and saving are inherited.
 */
#include "objects/kinds/ObjRectangle.h"

#include "objects/ObjectHandlers.h"

ObjRectangle::ObjRectangle(ObjectHandlers* parent, const layers::Layer::Ptr& canvas,
                           const layers::Layer::Ptr& control)
    : ObjOval(parent, canvas, control)
{
    // The oval's part read the oval's default; a rectangle has its own.
    loadHanddrawnDefault();
    shape = QStringLiteral("rect");
}

void ObjRectangle::attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
{
    ObjOval::attach(canvas, control);
    // Set after the base call, so that the shape is "rect" whatever that call leaves.
    shape = QStringLiteral("rect");
}

void kinds::registerObjRectangle()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjRectangle"), [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                        const layers::Layer::Ptr& control) {
        return std::make_shared<ObjRectangle>(owner, canvas, control);
    });
}
