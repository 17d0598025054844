#include "objects/ProtoObject.h"

#include "objects/ObjectHandlers.h"
#include "platform/layers/Transaction.h"

ProtoObject::ProtoObject(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : layer(layers::Layer::create())
    , lcontrol(layers::Layer::create())
    , owner_(owner)
{
    layers::Transaction::Scope still;
    if (canvas)
        canvas->addSublayer(layer);
    if (control)
        control->addSublayer(lcontrol);
}

QString ProtoObject::kindName() const
{
    const QString t = typeName();
    const int dot = t.indexOf('.');
    return dot < 0 ? t : t.mid(dot + 1);
}

void ProtoObject::select()
{
    state = QStringLiteral("selected");
    if (owner_)
        owner_->selectionChanged();
}

void ProtoObject::deselect()
{
    state = QStringLiteral("unselected");
}

void ProtoObject::remove()
{
    layers::Transaction::Scope still;
    layer->removeFromSuperlayer();
    lcontrol->removeFromSuperlayer();
}
