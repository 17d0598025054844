// The document as an object list, and the operations that make objects from saved forms: paste,
// duplicate and the paste of a picture from the clipboard.
#include "objects/ObjectHandlers.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Capturer.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlersInternal.h"
#include "objects/ObjectsHost.h"
#include "objects/SavedForm.h"
#include "objects/Undo.h"
#include "platform/layers/Transaction.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>

using namespace objects_detail;

namespace {

// The entries of an object list: [type name, saved form] pairs; nothing when the text is not an
// array of arrays of texts.
std::optional<std::vector<std::vector<QString>>> readObjectList(const QString& json)
{
    const std::optional<nlohmann::json> list = parseSavedForm(json);
    if (!list || !list->is_array())
        return std::nullopt;
    std::vector<std::vector<QString>> entries;
    for (const auto& entry : *list) {
        if (!entry.is_array())
            return std::nullopt;
        std::vector<QString> texts;
        for (const auto& t : entry) {
            if (!t.is_string())
                return std::nullopt;
            texts.push_back(QString::fromStdString(t.get<std::string>()));
        }
        entries.push_back(std::move(texts));
    }
    return entries;
}

} // namespace

QString ObjectHandlers::objectList() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& o : objects)
        if (o->state != "creating")
            list.push_back({o->typeName().toStdString(), o->dump().toStdString()});
    return encode(list);
}

void ObjectHandlers::restore(const QString& json, std::optional<int> activeIndex)
{
    // A list that cannot be read changes nothing: the document stays as it was.
    const auto entries = readObjectList(json);
    if (!entries) {
        Telemetry::shared().oops("restore(json:active:)", "Cannot decode JSON");
        return;
    }
    deactivate();
    EditorHost::current().selectCropTool();
    clearObjects();
    {
        layers::Transaction::Scope still;
        for (const auto& entry : *entries) {
            if (entry.size() < 2)
                continue;
            if (auto object = createObject(entry[0])) {
                object->restore(entry[1]);
                object->deselect();
            }
        }
    }
    deactivate();
    if (activeIndex)
        select(*activeIndex);
    Painter::shared().repaintRequested = 1;
}

void ObjectHandlers::pasteObject(const QString& type, const QString& json, const QString& method, double shift)
{
    layers::Transaction::Scope still;
    createOnClick.clear();
    prevCreated.clear();
    const std::shared_ptr<ProtoObject> object = createObject(type);
    if (!object)
        return;
    object->restore(json);
    const Framer& f = Framer::shared();
    const double d = Settings::shared().getBool(QStringLiteral("realPixels"), false) ? shift : shift * f.dpr();
    object->move(d, -d);

    const QPointF a = f.viewToImage(QPointF(0, 0));
    const QPointF b = f.viewToImage(QPointF(std::max(f.area.x1, f.area.x1 + f.area.width),
                                            std::max(f.area.y1, f.area.y1 + f.area.height)));
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double bottom = std::min(a.y(), b.y()), top = std::max(a.y(), b.y());
    Rect& r = object->rect;
    const double oLeft = std::min(r.x1, r.x1 + r.width), oRight = std::max(r.x1, r.x1 + r.width);
    const double oBottom = std::min(r.y1, r.y1 + r.height), oTop = std::max(r.y1, r.y1 + r.height);
    if (oRight < left || oTop < bottom || oLeft > right || oBottom > top) {
        r.x1 = (left + right) / 2 - r.width / 2;
        r.y1 = (bottom + top) / 2 - r.height / 2;
    }
    select(int(objects.size()) - 1);
    // A saved form that made nothing (the object stayed empty and is gone) is no paste.
    if (!indexOf(object.get()))
        return;
    Telemetry::shared().track(method, {{"object", (activeInRange() ? objects[*active]->kindName() : QString()).toStdString()}});
}

void ObjectHandlers::duplicate(double shift)
{
    if (!active) {
        Telemetry::shared().oops("duplicate(shift:)", kNoActive);
        return;
    }
    if (!activeInRange()) {
        Telemetry::shared().oops("duplicate(shift:)", kOutOfRange);
        return;
    }
    const std::shared_ptr<ProtoObject> o = objects[*active];
    pasteObject(o->kindName(), o->dump(), QStringLiteral("duplicate"), shift);
}

bool ObjectHandlers::pasteImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    bool hasImage = data->hasImage();
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        hasImage = hasImage || data->hasFormat(QString::fromLatin1(type));
    if (!hasImage)
        return false;
    const QImage picture = QGuiApplication::clipboard()->image();
    if (picture.isNull())
        return false;
    const QImage bitmap = Capturer::imgNS2CG(picture);
    if (bitmap.isNull())
        return false;
    deactivate();
    const std::shared_ptr<ProtoObject> object = createObject(QStringLiteral("ObjImage"));
    auto* holder = dynamic_cast<HoldsImage*>(object.get());
    if (!object || !holder) {
        if (object)
            deleteObject(int(objects.size()) - 1);
        return false;
    }
    active = int(objects.size()) - 1;
    holder->setImage(bitmap);
    Telemetry::shared().track("draw", {{"object", object->kindName().toStdString()},
                                       {"width", object->rect.width},
                                       {"height", object->rect.height}});
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
    Undo::shared().snapshot(QString());
    return true;
}

void ObjectHandlers::copyActive(const QString& method)
{
    const std::shared_ptr<ProtoObject> o = activeInRange() ? objects[*active] : nullptr;
    const QString kind = o ? o->kindName() : QString();
    Telemetry::shared().track("copyObject", {{"object", kind.toStdString()}, {"method", method.toStdString()}});
    if (!o)
        return;
    if (kind.contains("Image")) {
        if (auto* holder = dynamic_cast<HoldsImage*>(o.get()))
            if (const std::optional<QImage> picture = holder->heldImage(); picture && !picture->isNull())
                ObjectsHost::current().copyPicture(*picture);
        return;
    }
    copiedString = o->dump();
    copiedType = kind;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QStringLiteral("Glimra ") + QString(kind).remove(QStringLiteral("Obj")));
}

void ObjectHandlers::pasteFromClipboard()
{
    Telemetry::shared().setPreset("draw", {{"method", "toolbar"}});
    if (pasteImage())
        return;
    if (copiedType && copiedString) {
        pasteObject(*copiedType, *copiedString, QStringLiteral("paste"), 10);
        // A paste is a step of its own, whichever road it came by.
        Undo::shared().snapshot(QString());
    }
}

void ObjectHandlers::deleteActive(const QString& method)
{
    if (!activeInRange())
        return;
    const int i = *active;
    Telemetry::shared().track("delete", {{"object", objects[i]->kindName().toStdString()},
                                         {"method", method.toStdString()}});
    deleteObject(i);
    Undo::shared().snapshot(QString());
}
