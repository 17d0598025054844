// The pointer side of the annotation layer: which object answers a point, creation by the armed
// tool, selection, raising, moving and Option-drag copies, and the end of a gesture.
#include "objects/ObjectHandlers.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PointerState.h"
#include "capture/PixelMagic.h"
#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlersInternal.h"
#include "objects/Undo.h"

#include <algorithm>
#include <cmath>

using namespace objects_detail;
namespace keys = platform::keys;

std::optional<int> ObjectHandlers::getResponder(const QPointF& point)
{
    if (createOnClick == "ObjFreehand" || createOnClick == "ObjHighlighter")
        return std::nullopt;
    std::vector<int> order(objects.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto key = [this](int i) { return objects[i]->layer->zPosition() * 1000 + i; };
    std::stable_sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) < key(b); });
    std::optional<int> found;
    for (int i : order)
        if (objects[i]->state == "creating" || objects[i]->hitTest(point.x(), point.y()) != "default")
            found = i;

    const bool blocking = !createOnClick.isEmpty() && createOnClick != "ObjCounter";
    if (!active)
        return blocking ? std::nullopt : found;
    if (blocking && found != active)
        return std::nullopt;
    if (!activeInRange()) {
        Telemetry::shared().oops("getResponder(point:)", kOutOfRangeSpelled);
        return std::nullopt;
    }
    ProtoObject& a = *objects[*active];
    const QString activeKind = a.kindName();
    if (found && (activeKind == "ObjImage" || activeKind == "ObjConceal") && a.getCursor(point.x(), point.y()) == "move")
        return found;
    if (a.state == "creating" || a.hitTest(point.x(), point.y()) != "default")
        return active;
    return found;
}

QString ObjectHandlers::getCursor(double dx, double dy)
{
    const QPointF point(dx, dy);
    std::optional<int> r;
    bool asked = false;
    if (!createOnClick.isEmpty() || anyCreating()) {
        r = getResponder(point);
        asked = true;
        if (!r) {
            if (createOnClick.contains("Text"))
                return QStringLiteral("ibeam");
            if (createOnClick.contains("Freehand"))
                return QStringLiteral("pen");
            return QStringLiteral("crosshair");
        }
    }
    if (!active)
        return QStringLiteral("default");
    if (!activeInRange()) {
        Telemetry::shared().oops("getCursor(dx:dy:)", kOutOfRangeSpelled);
        return QStringLiteral("default");
    }
    if (!asked)
        r = getResponder(point);
    const int index = r && *r >= 0 && *r < int(objects.size()) ? *r : *active;
    return objects[index]->getCursor(dx, dy);
}

bool ObjectHandlers::wantsMouseDown(const QPointF& point, int button)
{
    if (!createOnClick.isEmpty() || anyCreating())
        return true;
    if (button != 0)
        return false;
    return std::any_of(objects.begin(), objects.end(),
                       [&point](const auto& o) { return o->hitTest(point.x(), point.y()) != "default"; });
}

void ObjectHandlers::mouseDown(const MouseEvt& event, const QPointF& point, int button)
{
    tsMouseDown = Clock::nowSeconds();
    lplaceholder->setHidden(true);
    Painter::shared().repaintRequested = 1;

    const std::optional<int> responder = getResponder(point);
    // Objects are held, not indexes: creating and selecting may delete empty objects before them.
    std::shared_ptr<ProtoObject> target = responder ? objects[*responder] : nullptr;
    prevCreated = createOnClick;
    if (!createOnClick.isEmpty() && !target) {
        const QString tool = createOnClick;
        deactivate();
        target = createObject(tool);
        if (!target || objects.empty()) {
            deactivate();
            PointerState::current().mmode = QStringLiteral("default");
            return;
        }
        active = int(objects.size()) - 1;
    }
    createOnClick.clear();
    if (!target)
        return;

    std::optional<int> index = indexOf(target.get());
    if (!index)
        return;
    if (index != active) {
        select(*index);
        index = indexOf(target.get());
        if (!index || active != index)
            return;
        const QString hit = target->hitTest(point.x(), point.y());
        target->state = hit.contains("move") ? hit : QStringLiteral("move");
        const QString kind = target->kindName();
        if (!kind.contains("Conceal") && !kind.contains("Image")) {
            double top = 0;
            for (const auto& o : objects)
                top = std::max(top, o->layer->zPosition());
            target->layer->setZPosition(top + 1);
            // The list stays in drawing order, so that the saved form (and with it undo and
            // redo) keeps the stacking a click made.
            objects.erase(objects.begin() + *index);
            objects.push_back(target);
            active = int(objects.size()) - 1;
        }
    }
    target->mouseDown(point.x(), point.y(), event, button);

    for (const auto& o : objects)
        if (o->state == "highlighted")
            o->state = QStringLiteral("unselected");
    Painter::shared().repaintRequested = 1;

    if ((event.modifierFlags & keys::OptionFlag) && target->state == "move") {
        Telemetry::shared().setPreset("duplicate", {{"method", "Opt+Drag"}});
        duplicate(0);
        if (ProtoObject* copy = activeInRange() ? objects[*active].get() : nullptr; copy && copy != target.get())
            copy->mouseDown(point.x(), point.y(), event, button);
    }
}

void ObjectHandlers::mouseDrag(const MouseEvt& event, const QPointF& point, int button)
{
    const char* place = "mouseDrag(event:point:button:)";
    if (!active) {
        Telemetry::shared().oops(place, kNoActive);
        return;
    }
    if (!activeInRange()) {
        Telemetry::shared().oops(place, kOutOfRangeSpelled);
        return;
    }
    const std::shared_ptr<ProtoObject> o = objects[*active];
    o->mouseDrag(point.x(), point.y(), event, button);

    const bool constrained = event.modifierFlags & (keys::CommandFlag | keys::ShiftFlag);
    if (!constrained && Settings::shared().getInt(QStringLiteral("snappingMode"), 2) >= 1 && activeInRange())
        snapDrag(*active);
    else
        hideSnapGuides();

    const Framer& f = Framer::shared();
    const double dpr = f.dpr(), zoom = f.zoom();
    const double stripTop = f.area.height - 60 * dpr, stripLeft = f.area.width - 300 * dpr;
    const bool pointerUnder = point.y() > stripTop && point.x() > stripLeft;
    const QPointF v = f.imageToView(QPointF(o->rect.x1, o->rect.y1));
    const bool objectUnder = std::max(v.y(), v.y() + o->rect.height * zoom) > stripTop
                             && std::max(v.x(), v.x() + o->rect.width * zoom) > stripLeft;
    if (pointerUnder || objectUnder)
        EditorHost::current().muteToolSettings();
}

void ObjectHandlers::mouseUp(const MouseEvt& event, const QPointF& point, int button)
{
    const char* place = "mouseUp(event:point:button:)";
    if (!active) {
        Telemetry::shared().oops(place, kNoActive);
        return;
    }
    if (!activeInRange()) {
        Telemetry::shared().oops(place, kOutOfRange);
        return;
    }
    EditorHost& host = EditorHost::current();
    hideSnapGuides();
    const std::shared_ptr<ProtoObject> o = objects[*active];
    const QString before = o->state;
    const bool creation = !createOnClick.isEmpty() || anyCreating();
    o->mouseUp(point.x(), point.y(), event, button);

    const Framer& f = Framer::shared();
    const double dpr = f.dpr() > 0 ? f.dpr() : 1.0;
    if (creation && o->dropsWhenClickSized() && Clock::nowSeconds() - tsMouseDown < 1.0 && std::abs(o->rect.width) * f.zoom() / dpr < 5
        && std::abs(o->rect.height) * f.zoom() / dpr < 5) {
        o->rect.width = 0;
        o->rect.height = 0;
    }
    for (int i = int(objects.size()) - 1; i >= 0; --i)
        if (i < int(objects.size()) && objects[i]->isEmpty())
            deleteObject(i);
    host.unmuteToolSettings();

    if (!activeInRange()) {
        active.reset();
        if (createOnClick.isEmpty())
            host.selectCropTool();
        Undo::shared().snapshot(QString());
        return;
    }
    ProtoObject& now = *objects[*active];
    if (now.state == "editing") {
        host.selectCropTool();
        return;
    }
    const QString kind = now.kindName();
    if (creation)
        Telemetry::shared().track("draw", {{"object", kind.toStdString()},
                                           {"color", PixelMagic::hexString(now.color).toStdString()},
                                           {"width", now.rect.width},
                                           {"height", now.rect.height}});
    else
        Telemetry::shared().track("edit", {{"editType", before.toStdString()},
                                           {"object", kind.toStdString()},
                                           {"width", now.rect.width},
                                           {"height", now.rect.height}});
    if (continuousCreation && !prevCreated.contains("Text") && prevCreated == kind
        && *active == int(objects.size()) - 1) {
        createOnClick = prevCreated;
        prevCreated.clear();
    }
    if (createOnClick.isEmpty())
        host.selectCropTool();
    Undo::shared().snapshot(QString());
}

void ObjectHandlers::hoverHighlight(const QPointF& point)
{
    const std::optional<int> r = getResponder(point);
    for (int i = 0; i < int(objects.size()); ++i) {
        ProtoObject& o = *objects[i];
        if (r && *r == i) {
            if (o.state == "unselected")
                o.state = QStringLiteral("highlighted");
        } else if (o.state == "highlighted") {
            o.state = QStringLiteral("unselected");
        }
    }
    Painter::shared().repaintRequested = 1;
    if (activeInRange())
        objects[*active]->highlightKnobs(point.x(), point.y());
    hideSnapGuides();
}
