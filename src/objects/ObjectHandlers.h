#pragma once

#include "canvas/CanvasEvents.h"
#include "canvas/KeyEvt.h"
#include "foundation/Rect.h"
#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The annotation manager: the object list, the active object, the armed tool and the layers every
// object draws into; it routes the canvas's pointer and keys to the objects, snaps dragged
// objects and writes and reads the whole document. One shared instance.
class ObjectHandlers {
public:
    static ObjectHandlers& shared();
    static void resetShared();

    // How an annotation kind is made; each kind registers its constructor under its kind name.
    // One table serves creation by a tool, paste, duplicate and the restore of saved documents.
    using Factory = std::function<std::shared_ptr<ProtoObject>(ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                               const layers::Layer::Ptr& control)>;
    static void registerKind(const QString& kindName, Factory factory);

    layers::Layer::Ptr layer;
    layers::ShapeLayer::Ptr lcurtain;
    layers::Layer::Ptr lcontrol;
    layers::ShapeLayer::Ptr lplaceholder;
    layers::Layer::Ptr lcanvas;
    // The canvas's hairline, just outside the canvas so that it covers none of its pixels; beside
    // `layer` (whose mask would cut it off), with the same transform.
    layers::Layer::Ptr lcanvasBorder;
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

    // The palette offered when the active object names none.
    static const QStringList& defaultPalette();

    // Core operations.
    ProtoObject* activeObj();
    void deactivate();
    void escEvent();
    std::shared_ptr<ProtoObject> createObject(const QString& type);
    std::shared_ptr<ProtoObject> addObject(const QString& type, const Rect& rect);
    void clearObjects();
    void selectionChanged();
    void select(int index);
    void deleteObject(int index);
    void updateCounters();
    bool isEditing();
    void clearHighlights();
    QString objectLetters() const;
    QString textLabels() const;
    bool anyCreating() const;
    // The index of an object in the list; nothing when it is no longer there.
    std::optional<int> indexOf(const ProtoObject* object) const;

    // Parameters from the tool-settings bar.
    void setActiveParam(const QString& name, const QString& value);
    QStringList activePalette();

    // The object list, paste and duplicate.
    QString objectList() const;
    void restore(const QString& json, std::optional<int> activeIndex);
    void pasteObject(const QString& type, const QString& json, const QString& method, double shift);
    void duplicate(double shift);
    bool pasteImage();
    // The commands of the keys and of the menu, with the method text of their usage events.
    void copyActive(const QString& method);
    void pasteFromClipboard();
    void deleteActive(const QString& method);

    // Pointer routing, in canvas device pixels.
    bool wantsMouseDown(const QPointF& point, int button);
    void mouseDown(const MouseEvt& event, const QPointF& point, int button);
    void mouseDrag(const MouseEvt& event, const QPointF& point, int button);
    void mouseUp(const MouseEvt& event, const QPointF& point, int button);
    std::optional<int> getResponder(const QPointF& point);
    QString getCursor(double dx, double dy);
    void hoverHighlight(const QPointF& point);

    // Snapping.
    void snapDrag(int index);
    void drawSnapGuide(int index, std::optional<double> x, std::optional<double> y);
    void hideSnapGuides();

    // Keys.
    void keyDown(const QKeyEvent* event, const KeyEvt& key);
    void keyUp(const QKeyEvent* event, const KeyEvt& key);

    // Layer order and geometry.
    void reorderLayers();
    Rect getRect();
    Rect objectsBounds() const;
    Rect imageOverlayRect() const;
    std::shared_ptr<ProtoObject> addImage(const QImage& image, const Rect& rect);

    // Lays out every object and the annotation layers for the current view-port.
    void updateCurtain();

private:
    ObjectHandlers();
    // What the curtain's shape was last cut from: while it is the same, so is the shape.
    struct CurtainCut {
        QRectF frame;
        double radius = 0;
        QPainterPath holes;
    };
    std::optional<CurtainCut> curtainCut_;
    bool activeInRange() const { return active && *active >= 0 && *active < int(objects.size()); }
};
