#pragma once

#include "editor/KeyEvt.h"
#include "foundation/Rect.h"
#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"

#include <QKeyEvent>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MouseEvt;

// The annotation manager: the object list, the active object, the armed tool and the layers every
// object draws into. One shared instance.
class ObjectHandlers {
public:
    static ObjectHandlers& shared();
    static void resetShared();

    // How an annotation kind is made; each kind registers its constructor under its kind name.
    using Factory = std::function<std::shared_ptr<ProtoObject>(ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                               const layers::Layer::Ptr& control)>;
    static void registerKind(const QString& kindName, Factory factory);

    layers::Layer::Ptr layer;
    layers::ShapeLayer::Ptr lcurtain;
    layers::Layer::Ptr lcontrol;
    layers::ShapeLayer::Ptr lplaceholder;
    layers::Layer::Ptr lcanvas;
    std::array<layers::ShapeLayer::Ptr, 4> lsnap;
    std::optional<int> active;
    std::vector<std::shared_ptr<ProtoObject>> objects;
    int counterCount = 0;
    QString createOnClick;
    QString prevCreated;
    bool continuousCreation = true;
    double tsMouseDown = 0;
    std::optional<QString> copiedString;
    std::optional<QString> copiedType;
    std::optional<int> selectedIndex;

    ProtoObject* activeObj();
    void deactivate();
    void escEvent();
    std::shared_ptr<ProtoObject> createObject(const QString& type);
    std::shared_ptr<ProtoObject> addObject(const QString& type, const Rect& rect);
    void selectionChanged();
    void select(int index);
    void deleteObject(int index);
    bool isEditing();
    // The active object's rectangle; a zero rectangle (and the error line) when none is active.
    Rect getRect();

    // Lays out the annotation layers for the current view-port.
    void updateCurtain();

    // Pointer and keys, in view device pixels.
    bool wantsMouseDown(const QPointF& point, int button);
    void mouseDown(const MouseEvt& event, const QPointF& point, int button);
    void mouseDrag(const MouseEvt& event, const QPointF& point, int button);
    void mouseUp(const MouseEvt& event, const QPointF& point, int button);
    void hoverHighlight(const QPointF& point);
    QString getCursor(double dx, double dy);
    void keyDown(const QKeyEvent* event, const KeyEvt& key);
    void keyUp(const QKeyEvent* event, const KeyEvt& key);

private:
    ObjectHandlers();
    int objectAt(const QPointF& viewPoint) const;
};
