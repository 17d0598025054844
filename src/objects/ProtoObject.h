#pragma once

#include "foundation/Rect.h"
#include "platform/layers/Layer.h"

#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>

class ObjectHandlers;
struct MouseEvt;

// The base of every annotation: its rectangle in image pixels, its state, its layer among the
// objects and its layer among the handles.
class ProtoObject {
public:
    virtual ~ProtoObject() = default;
    ProtoObject(const ProtoObject&) = delete;
    ProtoObject& operator=(const ProtoObject&) = delete;

    // The module-qualified type name ("Glimra.ObjArrow").
    virtual QString typeName() const = 0;
    // The kind name: the type name after its first ".".
    QString kindName() const;

    Rect rect{0, 0, 0, 0};
    QString state = QStringLiteral("creating");
    int size = 0;
    bool wantsSpotlight = false;
    layers::Layer::Ptr layer;
    layers::Layer::Ptr lcontrol;

    virtual void layout() {}
    virtual std::optional<QPainterPath> cutoutPath() const { return std::nullopt; }
    virtual bool isEmpty() const { return false; }
    virtual std::optional<QString> getParam(const QString& name) const
    {
        (void)name;
        return std::nullopt;
    }
    virtual void select();
    virtual void deselect();
    virtual void escape() {}
    // Detaches the object's layers.
    virtual void remove();
    // The alternate style of kinds that have one; the base has none.
    virtual void cycleStyle(const QPointF& point, const MouseEvt& event, int button)
    {
        (void)point; (void)event; (void)button;
    }

protected:
    ProtoObject(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    ObjectHandlers* owner_;
};
