/*
 * Owns the annotations on the canvas, in a list whose indexes identify the active object and the
 * one last announced to the editor. Objects come from factories registered by kind name and are
 * attached to two shared layers, one for content and one for controls. Creating and selecting both
 * go through deactivate(), which also deletes empty objects, so an index held across such a call
 * may no longer fit. Objects can call back into the manager, so shared pointers keep them alive
 * during those calls.
 */
#include "objects/ObjectHandlers.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlersInternal.h"
#include "objects/Undo.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Holding the pointer in a slot lets resetShared() destroy the manager and the next shared() build
// a fresh one.
std::unique_ptr<ObjectHandlers>& slot()
{
    static std::unique_ptr<ObjectHandlers> s;
    return s;
}

// The table is created at the first call, so kinds can be registered however early, and it
// outlives a reset of the manager.
std::map<QString, ObjectHandlers::Factory>& kinds()
{
    static std::map<QString, ObjectHandlers::Factory> k;
    return k;
}

using objects_detail::kOutOfRange;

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
    // An empty factory takes the kind out of the table, after which createObject() returns null
    // for it.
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
    , lcanvasBorder(layers::Layer::create())
{
    layers::Transaction::Scope still;
    layer->setName("objects");
    auto mask = layers::Layer::create();
    mask->setBackgroundColor(Qt::black);
    // The mask takes the crop as it is at construction; nothing here follows later changes of it.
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
    // Far below the objects, whose positions start at 1 in createObject().
    lcanvas->setZPosition(-200);
    layer->addSublayer(lcanvas);
    lcanvasBorder->setName("canvasBorder");
    lcanvasBorder->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.08f));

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

const QStringList& ObjectHandlers::defaultPalette()
{
    static const QStringList palette = {"#00A490", "#00AFEE", "#1C2B41", "#F7F4E7",
                                        "#FF0C01", "#7758EF", "#FFDC2C", "#FA3C63"};
    return palette;
}

ProtoObject* ObjectHandlers::activeObj()
{
    if (!active)
        return nullptr;
    // A stale index is reported and answered with null instead of being used to read past the
    // list.
    if (!activeInRange()) {
        Telemetry::shared().oops("activeObj()", kOutOfRange);
        return nullptr;
    }
    return objects[*active].get();
}

bool ObjectHandlers::anyCreating() const
{
    return std::any_of(objects.begin(), objects.end(), [](const auto& o) { return o->state == "creating"; });
}

std::optional<int> ObjectHandlers::indexOf(const ProtoObject* object) const
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].get() == object)
            return int(i);
    return std::nullopt;
}

// Ends the current selection in a fixed order: an empty active object is dropped first, then all
// empty objects are deleted, and what is still active is told to let go. An empty object is
// therefore never asked to deselect.
void ObjectHandlers::deactivate()
{
    createOnClick.clear();
    if (activeInRange() && objects[*active]->isEmpty()) {
        EditorHost::current().setSelectionMode(QStringLiteral("default"));
        selectedIndex.reset();
        active.reset();
    }
    // Going backwards, a deletion moves only entries already visited. The size is tested again at
    // each step because a deletion can run object code that shortens the list further.
    for (int i = int(objects.size()) - 1; i >= 0; --i)
        if (i < int(objects.size()) && objects[i]->isEmpty())
            deleteObject(i);
    if (activeInRange()) {
        // The object may call back into the manager while it lets go; hold it meanwhile.
        std::shared_ptr<ProtoObject> o = objects[*active];
        o->deselect();
    }
    // Cleared only after deselect(), so a callback made from there still finds the object active.
    active.reset();
}

void ObjectHandlers::escEvent()
{
    createOnClick.clear();
    if (!active)
        return;
    // The object decides what escape means; the active index is not cleared here.
    if (activeInRange()) {
        std::shared_ptr<ProtoObject> o = objects[*active];
        o->escape();
    } else {
        Telemetry::shared().oops("escEvent()", kOutOfRange);
    }
}

std::shared_ptr<ProtoObject> ObjectHandlers::createObject(const QString& type)
{
    QString kind;
    // The type text may carry more than the kind name: "Some.ObjText" gives "ObjText".
    for (const QString& k : kindOrder())
        if (type.contains(k))
            kind = k;
    auto factory = kinds().find(kind);
    // Failing to create an object still ends the current selection, as success does.
    if (kind.isEmpty() || factory == kinds().end()) {
        deactivate();
        return nullptr;
    }
    auto object = factory->second(this, layer, lcontrol);
    if (!object) {
        deactivate();
        return nullptr;
    }
    layers::Transaction::Scope still;
    object->parent = this;
    object->loadRememberedSize();
    object->state = QStringLiteral("creating");
    object->attach(layer, lcontrol);
    // The old selection must end before the new object joins the list: deactivate() deletes empty
    // objects, and a new one may still be empty.
    deactivate();
    objects.push_back(object);
    double top = 0;
    for (const auto& o : objects)
        top = std::max(top, o->layer->zPosition());
    // The new object goes above the rest: if the highest position is 4 it gets 5, and the first
    // object gets at least 1.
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
    const int last = int(objects.size()) - 1;
    // The new object is already active when select() runs, so the deactivation inside it acts on
    // this object first.
    active = last;
    // The rectangle has to be set before select(), which removes objects that are empty at that
    // moment.
    object->rect = rect;
    select(last);
    // The object is looked up again because select() may have deleted it as empty; the caller then
    // gets null, not an object outside the list.
    if (!indexOf(object.get()))
        return nullptr;
    return object;
}

void ObjectHandlers::clearObjects()
{
    deactivate();
    // The same shade as in the constructor, so a changed curtain colour does not outlast the
    // objects.
    lcurtain->setFillColor(QColor::fromRgbF(0, 0, 0, 0.214f));
    for (int i = int(objects.size()) - 1; i >= 0; --i)
        deleteObject(i);
    hideSnapGuides();
}

// Tells the editor the kind of the active object, once per change. Having no active object leaves
// the editor's mode as it was.
void ObjectHandlers::selectionChanged()
{
    if (!active || selectedIndex == active)
        return;
    selectedIndex = active;
    EditorHost::current().setSelectionMode(activeInRange() ? objects[*active]->kindName() : QString());
}

void ObjectHandlers::select(int index)
{
    if (index < 0 || index >= int(objects.size())) {
        Telemetry::shared().oops("select(index:)", "Attempting to select an index out of range");
        return;
    }
    // Deactivating deletes empty objects, which moves the later ones down: find the chosen one again.
    const std::shared_ptr<ProtoObject> chosen = objects[index];
    deactivate();
    // With an empty object at 0 and the chosen one at 1, the chosen one is now found at 0. If it
    // was empty itself, it is gone and nothing is selected.
    const std::optional<int> now = indexOf(chosen.get());
    if (!now) {
        Telemetry::shared().oops("select(index:)", "NOTE: Object was empty, removed during deactivation");
        return;
    }
    // Set before the object is told, so that its callbacks see it as the active one.
    active = *now;
    chosen->select();
}

void ObjectHandlers::deleteObject(int index)
{
    createOnClick.clear();
    if (index < 0 || index >= int(objects.size()))
        return;
    {
        layers::Transaction::Scope still;
        // The active index follows its object: with 3 active, deleting 1 makes it 2, and deleting
        // 3 clears it.
        if (active) {
            if (*active == index)
                active.reset();
            else if (*active > index)
                active = *active - 1;
        }
        // The object leaves the list before remove() runs, so callbacks no longer find it there,
        // while this pointer keeps it alive to the end of the block.
        const std::shared_ptr<ProtoObject> gone = objects[index];
        objects.erase(objects.begin() + index);
        gone->remove();
    }
    EditorHost::current().setSelectionMode(QStringLiteral("default"));
    // Forgetting the announced index makes the next selectionChanged() report again, even when
    // another object now has the same index.
    selectedIndex.reset();
}

// Stores the highest number in use, not how many counters there are: 1, 2 and 5 give 5, and no
// counters give 0.
void ObjectHandlers::updateCounters()
{
    int highest = 0;
    for (const auto& o : objects)
        if (o->kindName().contains("Counter"))
            highest = std::max(highest, o->counterNumber().value_or(0));
    counterCount = highest;
}

bool ObjectHandlers::isEditing()
{
    if (!active)
        return false;
    if (!activeInRange()) {
        Telemetry::shared().oops("isEditing()", kOutOfRange);
        return false;
    }
    // Only a text object counts, and only while its state is "editing"; being selected is not
    // enough.
    const auto& o = objects[*active];
    return o->kindName().contains("ObjText") && o->state == "editing";
}

void ObjectHandlers::clearHighlights()
{
    for (const auto& o : objects)
        if (o->state == "highlighted")
            o->state = QStringLiteral("unselected");
    if (!objects.empty())
        Painter::shared().repaintRequested = 1;
}

// Sums up the objects as one letter each, sorted so that their order in the list does not matter.
// A ruler, a rectangle and an arrow give "AIR".
QString ObjectHandlers::objectLetters() const
{
    QString letters;
    for (const auto& o : objects) {
        const QString t = o->typeName();
        const int at = t.indexOf(".Obj");
        const QString kind = at < 0 ? (t.startsWith("Obj") ? t.mid(3) : t) : t.mid(at + 4);
        if (kind.startsWith("Ruler"))
            letters += 'I';
        else if (kind.startsWith("Conceal"))
            letters += 'B';
        else if (kind.startsWith("Image"))
            letters += 'P';
        else if (!kind.isEmpty())
            letters += kind[0];
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

// A text object with an empty label still takes its place, so its separators remain in the result.
QString ObjectHandlers::textLabels() const
{
    QStringList texts;
    for (const auto& o : objects)
        if (o->kindName().contains("Text"))
            texts << o->labelText();
    return texts.join(QStringLiteral("\n\n"));
}

void ObjectHandlers::setActiveParam(const QString& name, const QString& value)
{
    if (!activeInRange())
        return;
    const std::shared_ptr<ProtoObject> o = objects[*active];
    o->setParam(name, value);
    Painter& painter = Painter::shared();
    // The repaint is done at once, and the request is then cleared so that it does not stay
    // pending for a later pass.
    painter.repaintRequested = 2;
    painter.repaint(true);
    painter.repaintRequested = 0;
    // The active object is looked up afresh, since setting the parameter or repainting may have
    // changed the list. The name "size" is reported as "thickness".
    Telemetry::shared().trackCollapsing(
        "edit", {{"editType", (name == "size" ? QStringLiteral("thickness") : name).toStdString()},
                 {"value", value.toStdString()},
                 {"object", (activeInRange() ? objects[*active]->kindName() : QString()).toStdString()},
                 {"method", "toolbar"}});
    // Taken after the change, so the snapshot holds the new value.
    Undo::shared().snapshot(QString());
}

QStringList ObjectHandlers::activePalette()
{
    // An object without a palette of its own gets the default one, as does an active index out of
    // range.
    if (activeInRange() && objects[*active]->preferredPalette)
        return *objects[*active]->preferredPalette;
    return defaultPalette();
}
