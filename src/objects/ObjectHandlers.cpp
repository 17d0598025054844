#include "objects/ObjectHandlers.h"

#include "backdrop/Backdrop.h"
#include "editor/EditorHost.h"
#include "editor/Framer.h"
#include "editor/Handlers.h"
#include "editor/Painter.h"
#include "foundation/Telemetry.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <map>

namespace {

std::unique_ptr<ObjectHandlers>& slot()
{
    static std::unique_ptr<ObjectHandlers> s;
    return s;
}

std::map<QString, ObjectHandlers::Factory>& kinds()
{
    static std::map<QString, ObjectHandlers::Factory> k;
    return k;
}

const char* const kOutOfRange = "ObjectHandlers: Active index is out fo range";

// The kind names in the order a type text is tested against them; the last contained one wins.
const QStringList& kindOrder()
{
    static const QStringList order = {"ObjOval", "ObjSpotlight", "ObjRectangle", "ObjLine", "ObjText",
                                      "ObjRuler", "ObjArrow", "ObjConceal", "ObjCounter", "ObjMagnifier",
                                      "ObjImage", "ObjFreehand", "ObjHighlighter"};
    return order;
}

} // namespace

ObjectHandlers& ObjectHandlers::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new ObjectHandlers());
    return *s;
}

void ObjectHandlers::resetShared()
{
    slot().reset();
}

void ObjectHandlers::registerKind(const QString& kindName, Factory factory)
{
    if (factory)
        kinds()[kindName] = std::move(factory);
    else
        kinds().erase(kindName);
}

ObjectHandlers::ObjectHandlers()
    : layer(layers::Layer::create())
    , lcurtain(layers::ShapeLayer::create())
    , lcontrol(layers::Layer::create())
    , lplaceholder(layers::ShapeLayer::create())
    , lcanvas(layers::Layer::create())
{
    layers::Transaction::Scope still;
    layer->setName("objects");
    auto mask = layers::Layer::create();
    mask->setBackgroundColor(Qt::black);
    const Rect c = Framer::shared().crop;
    mask->setFrame(QRectF(c.x1, c.y1, c.width, c.height));
    layer->setMask(mask);

    lcurtain->setName("curtain");
    lcurtain->setFillColor(QColor::fromRgbF(0, 0, 0, 0.214f));
    lcurtain->setFillRule(Qt::OddEvenFill);
    lcurtain->setHidden(true);

    lcontrol->setName("objectsControl");
    lplaceholder->setHidden(true);
    lplaceholder->setFillColor(QColor());
    lplaceholder->setLineWidth(1);
    lplaceholder->setStrokeColor(QColor::fromRgbF(0, 0, 0, 0.4f));
    auto border = layers::ShapeLayer::create();
    border->setFillColor(QColor());
    border->setLineWidth(1);
    border->setStrokeColor(QColor::fromRgbF(1, 1, 1, 0.4f));
    lplaceholder->addSublayer(border);
    lcontrol->addSublayer(lplaceholder);

    lcanvas->setName("canvas");
    lcanvas->setZPosition(-200);
    layer->addSublayer(lcanvas);

    for (auto& snap : lsnap) {
        snap = layers::ShapeLayer::create();
        snap->setStrokeColor(QColor::fromRgbF(1, 0, 0.55f, 1));
        snap->setFillColor(QColor());
        snap->setLineWidth(1);
        snap->setLineDashPattern({3, 2});
        snap->setHidden(true);
        lcontrol->addSublayer(snap);
    }
}

ProtoObject* ObjectHandlers::activeObj()
{
    if (!active)
        return nullptr;
    if (*active < 0 || *active >= static_cast<int>(objects.size())) {
        Telemetry::shared().oops("activeObj()", kOutOfRange);
        return nullptr;
    }
    return objects[*active].get();
}

void ObjectHandlers::deactivate()
{
    createOnClick.clear();
    if (active && *active >= 0 && *active < static_cast<int>(objects.size()) && objects[*active]->isEmpty()) {
        EditorHost::current().setSelectionMode(QStringLiteral("default"));
        selectedIndex.reset();
        active.reset();
    }
    for (int i = static_cast<int>(objects.size()) - 1; i >= 0; --i)
        if (objects[i]->isEmpty())
            deleteObject(i);
    if (ProtoObject* o = activeObj()) {
        o->deselect();
        active.reset();
    } else {
        active.reset();
    }
}

void ObjectHandlers::escEvent()
{
    createOnClick.clear();
    if (!active)
        return;
    if (ProtoObject* o = activeObj())
        o->escape();
    else
        Telemetry::shared().oops("escEvent()", kOutOfRange);
}

std::shared_ptr<ProtoObject> ObjectHandlers::createObject(const QString& type)
{
    QString kind;
    for (const QString& k : kindOrder())
        if (type.contains(k))
            kind = k;
    auto factory = kinds().find(kind);
    if (kind.isEmpty() || factory == kinds().end()) {
        deactivate();
        return nullptr;
    }
    auto object = factory->second(this, layer, lcontrol);
    if (!object) {
        deactivate();
        return nullptr;
    }
    object->state = QStringLiteral("creating");
    deactivate();
    objects.push_back(object);
    double top = 0;
    for (const auto& o : objects)
        top = std::max(top, o->layer->zPosition());
    layers::Transaction::Scope still;
    object->layer->setZPosition(1 + top);
    return object;
}

std::shared_ptr<ProtoObject> ObjectHandlers::addObject(const QString& type, const Rect& rect)
{
    deactivate();
    auto object = createObject(type);
    if (!object) {
        Telemetry::shared().oops("addObject(type:rect:)", "Failed to add object");
        return nullptr;
    }
    const int last = static_cast<int>(objects.size()) - 1;
    active = last;
    object->rect = rect;
    select(last);
    if (last >= static_cast<int>(objects.size()) || objects[last] != object)
        return nullptr;
    return object;
}

void ObjectHandlers::selectionChanged()
{
    if (!active || selectedIndex == active)
        return;
    selectedIndex = active;
    const bool inRange = *active >= 0 && *active < static_cast<int>(objects.size());
    EditorHost::current().setSelectionMode(inRange ? objects[*active]->kindName() : QString());
}

void ObjectHandlers::select(int index)
{
    if (index < 0 || index >= static_cast<int>(objects.size())) {
        Telemetry::shared().oops("select(index:)", "Attempting to select an index out of range");
        return;
    }
    deactivate();
    if (index >= static_cast<int>(objects.size())) {
        Telemetry::shared().oops("select(index:)", "NOTE: Object was empty, removed during deactivation");
        return;
    }
    active = index;
    objects[index]->select();
}

void ObjectHandlers::deleteObject(int index)
{
    createOnClick.clear();
    if (index < 0 || index >= static_cast<int>(objects.size()))
        return;
    {
        layers::Transaction::Scope still;
        if (active) {
            if (*active == index)
                active.reset();
            else if (*active > index)
                active = *active - 1;
        }
        objects[index]->remove();
        objects.erase(objects.begin() + index);
    }
    EditorHost::current().setSelectionMode(QStringLiteral("default"));
    selectedIndex.reset();
}

bool ObjectHandlers::isEditing()
{
    if (!active)
        return false;
    if (*active < 0 || *active >= static_cast<int>(objects.size())) {
        Telemetry::shared().oops("isEditing()", kOutOfRange);
        return false;
    }
    const auto& o = objects[*active];
    return o->kindName().contains("ObjText") && o->state == "editing";
}

Rect ObjectHandlers::getRect()
{
    ProtoObject* o = active ? activeObj() : nullptr;
    if (!o) {
        if (!active)
            Telemetry::shared().oops("getRect()", "ObjectHandlers: no active layer");
        return Rect{0, 0, 0, 0};
    }
    return o->rect;
}

void ObjectHandlers::updateCurtain()
{
    Framer& f = Framer::shared();
    Backdrop& bd = Backdrop::shared();
    for (const auto& o : objects)
        o->layout();

    const double z = f.zoom(), d = f.dpr() > 0 ? f.dpr() : 1.0;
    QTransform t;
    t.translate(f.bx() / d, f.by() / d);
    t.scale(z / d, z / d);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setPosition(QPointF(0, 0));
    layer->setTransform(t);

    const Rect canvas = bd.canvasRect();
    const QRectF canvasFrame(canvas.x1, canvas.y1, canvas.width, canvas.height);
    const double radius = bd.innerRadiusPx();
    if (const auto& mask = layer->mask()) {
        mask->setFrame(canvasFrame);
        mask->setCornerRadius(radius);
    }
    lcanvas->setFrame(canvasFrame);
    lcanvas->setMasksToBounds(true);
    lcanvas->setCornerRadius(radius);
    lcanvas->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.08f));
    lcanvas->setBorderWidth(bd.c.isOn == 1 || z <= 0 ? 0.0 : 1.0 / z);

    const auto& buttons = Handlers::shared().pressedMouseButtons;
    const bool anyButton = std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; });
    lplaceholder->setHidden(!(createOnClick.contains("Highlighter") && !anyButton));

    bool spotlight = false;
    QPainterPath holes;
    for (const auto& o : objects) {
        if (!o->wantsSpotlight)
            continue;
        spotlight = true;
        if (auto cut = o->cutoutPath())
            holes.addPath(*cut);
    }
    if (spotlight) {
        QPainterPath outer;
        outer.addRoundedRect(canvasFrame, radius, radius);
        holes.setFillRule(Qt::WindingFill);
        lcurtain->setPath(outer.subtracted(holes.simplified()));
    }
    lcurtain->setHidden(!spotlight);
}

int ObjectHandlers::objectAt(const QPointF& viewPoint) const
{
    const QPointF p = Framer::shared().viewToImage(viewPoint);
    for (int i = static_cast<int>(objects.size()) - 1; i >= 0; --i) {
        const Rect& r = objects[i]->rect;
        const QRectF box = QRectF(r.x1, r.y1, r.width, r.height).normalized();
        if (box.contains(p))
            return i;
    }
    return -1;
}

bool ObjectHandlers::wantsMouseDown(const QPointF& point, int button)
{
    if (!createOnClick.isEmpty())
        return true;
    for (const auto& o : objects)
        if (o->state == "creating")
            return true;
    return button == 0 && objectAt(point) >= 0;
}

void ObjectHandlers::mouseDown(const MouseEvt& event, const QPointF& point, int button)
{
    (void)event;
    (void)button;
    if (!createOnClick.isEmpty())
        return; // creation by click belongs to the annotation kinds
    const int hit = objectAt(point);
    if (hit >= 0 && hit != active.value_or(-1))
        select(hit);
}

void ObjectHandlers::mouseDrag(const MouseEvt& event, const QPointF& point, int button)
{
    (void)event; (void)point; (void)button;
}

void ObjectHandlers::mouseUp(const MouseEvt& event, const QPointF& point, int button)
{
    (void)event; (void)point; (void)button;
}

void ObjectHandlers::hoverHighlight(const QPointF& point)
{
    (void)point;
}

QString ObjectHandlers::getCursor(double dx, double dy)
{
    (void)dx;
    (void)dy;
    if (createOnClick.contains("ObjText"))
        return QStringLiteral("ibeam");
    if (!createOnClick.isEmpty())
        return QStringLiteral("crosshair");
    return QStringLiteral("default");
}

void ObjectHandlers::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    if (key.code == platform::keys::Escape) {
        escEvent();
        Painter::shared().repaintRequested = 1;
    }
}

void ObjectHandlers::keyUp(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    (void)key;
}
