/*
 * Keeps a list of document snapshots as JSON texts with an index into it, and moves the document
 * along that list. A snapshot is compared with the entry at the index, drops the entries after it
 * and appends itself. Undo and redo step the index and hand that entry's full text to restore.
 * Snapshots and restores share a busy flag, so a snapshot requested while either is running is
 * ignored.
 */
#include "objects/Undo.h"

#include "canvas/CropSelection.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "objects/ObjectsHost.h"
#include "objects/SavedForm.h"

#include <climits>
#include <cmath>
#include <memory>

namespace {

std::unique_ptr<Undo>& slot()
{
    // Held by pointer so that resetShared can destroy the instance. The next shared() call builds
    // a new one, and references taken before the reset are dead.
    static std::unique_ptr<Undo> s;
    return s;
}

std::optional<Rect> finiteRect(const nlohmann::json& value)
{
    const std::optional<Rect> r = Rect::fromJson(value);
    if (!r || !std::isfinite(r->x1) || !std::isfinite(r->y1) || !std::isfinite(r->width) || !std::isfinite(r->height))
        return std::nullopt;
    return r;
}

std::optional<int> smallInteger(const nlohmann::json& value)
{
    // Unsigned goes first because the library also reports unsigned values as integers, and one
    // above the signed 64-bit range would wrap in get<qint64>. 2147483648 gives nothing, and so
    // does 3.0, which is stored as a float.
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(INT_MAX) ? std::optional<int>(int(value.get<quint64>())) : std::nullopt;
    if (value.is_number_integer()) {
        const qint64 v = value.get<qint64>();
        return v >= INT_MIN && v <= INT_MAX ? std::optional<int>(int(v)) : std::nullopt;
    }
    return std::nullopt;
}

// Clears the flag on every way out of the scope, early returns included. It sets false rather than
// the earlier value, so two guards on one flag must not nest.
struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
};

} // namespace

Undo& Undo::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new Undo());
    return *s;
}

void Undo::resetShared()
{
    slot().reset();
}

void Undo::reset()
{
    // A pending debounced snapshot would otherwise land in the emptied history.
    tmDebounce.stop();
    states.clear();
    position = -1;
}

std::pair<QString, QString> Undo::currentState() const
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    nlohmann::json state = {{"objects", objects.objectList().toStdString()},
                            {"cropRect", Framer::shared().crop.toJson()},
                            {"counterCount", objects.counterCount}};
    // The key is left out when the index is out of range or the selected object is empty; restore
    // reads a missing key as no selection.
    if (objects.active && *objects.active >= 0 && *objects.active < int(objects.objects.size())
        && !objects.objects[*objects.active]->isEmpty())
        state["selectedObj"] = *objects.active;
    if (const std::optional<Rect> selection = CropSelection::current().shown())
        state["selectionRect"] = selection->toJson();

    const auto [config, comparableConfig] = ObjectsHost::current().backdropConfigTexts();
    nlohmann::json full = state;
    full["backdropConfig"] = config.toStdString();
    nlohmann::json comparable = state;
    comparable["backdropConfig"] = comparableConfig.toStdString();
    return {encode(full), encode(comparable)};
}

void Undo::snapshot(const QString& label)
{
    if (busy_)
        return;
    Guard guard(busy_);
    // A text being typed goes into the document before it is written down.
    ObjectHandlers& objects = ObjectHandlers::shared();
    if (objects.active && *objects.active >= 0 && *objects.active < int(objects.objects.size())) {
        // The copied pointer keeps the object alive through commitEdit, even if the list changes
        // meanwhile.
        const std::shared_ptr<ProtoObject> o = objects.objects[*objects.active];
        o->commitEdit();
    }
    auto [full, comparable] = currentState();
    // An unchanged document returns here, before the erase, so the entries that redo needs
    // survive.
    if (position >= 0 && position < int(states.size()) && states[position].comparable == comparable)
        return;
    // With four entries and position 1, entries 2 and 3 go and the new one becomes entry 2. At
    // position -1 the whole list is cleared.
    states.erase(states.begin() + (position + 1), states.end());
    states.push_back(Entry{label, std::move(full), std::move(comparable)});
    position = int(states.size()) - 1;
}

void Undo::snapshotDebounced()
{
    tmDebounce.start(0.33, [] {
        // Without this test, a tick after resetShared would create a new instance just to record
        // into it.
        if (slot())
            Undo::shared().snapshot(QString());
    });
}

namespace {

void repaintNow()
{
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

} // namespace

void Undo::undo()
{
    Telemetry& telemetry = Telemetry::shared();
    // Entry 0 is the oldest state, so there is nothing to go back to from it, nor from an empty
    // history at -1.
    if (position < 1) {
        telemetry.trackCollapsing("undo:fail", {{"status", "failed"}, {"position", position}, {"count", states.size()}});
        return;
    }
    position -= 1;
    restore(states[position].full);
    telemetry.trackCollapsing("undo", {{"status", "ok"}, {"position", position}, {"count", states.size()}});
    repaintNow();
}

void Undo::redo()
{
    Telemetry& telemetry = Telemetry::shared();
    if (position >= int(states.size()) - 1) {
        telemetry.trackCollapsing("redo:fail", {{"status", "failed"}, {"position", position}, {"count", states.size()}});
        return;
    }
    position += 1;
    restore(states[position].full);
    telemetry.trackCollapsing("redo", {{"status", "ok"}, {"position", position}, {"count", states.size()}});
    repaintNow();
}

void Undo::restore(const QString& full)
{
    // The fields are decoded and checked before the first change to the document, so a text that
    // fails leaves it as it was, not half applied.
    const std::optional<nlohmann::json> state = parseSavedForm(full);
    if (!state || !state->is_object())
        return;
    const auto objectsText = state->find("objects");
    const auto cropRect = state->find("cropRect");
    const auto counter = state->find("counterCount");
    const auto config = state->find("backdropConfig");
    if (objectsText == state->end() || !objectsText->is_string() || cropRect == state->end()
        || counter == state->end() || config == state->end() || !config->is_string())
        return;
    const std::optional<Rect> crop = finiteRect(*cropRect);
    const std::optional<int> count = smallInteger(*counter);
    if (!crop || !count)
        return;
    std::optional<int> selected;
    if (const auto s = state->find("selectedObj"); s != state->end() && !s->is_null()) {
        selected = smallInteger(*s);
        if (!selected)
            return;
    }
    std::optional<Rect> selection;
    if (const auto s = state->find("selectionRect"); s != state->end() && !s->is_null()) {
        selection = finiteRect(*s);
        if (!selection)
            return;
    }

    // Applying the state asks for snapshots (the backdrop saves its configuration): none is taken.
    Guard guard(busy_);
    if (!(*crop == Framer::shared().crop))
        EditorHost::current().cropAbsolute(*crop);
    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.restore(QString::fromStdString(objectsText->get<std::string>()), selected);
    objects.counterCount = *count;
    CropSelection::current().show(selection);
    // The configuration is a JSON text stored as a string inside the state's JSON, so it is parsed
    // a second time; one that is not an object is replaced by an empty object.
    const std::optional<nlohmann::json> configRecord = parseSavedForm(QString::fromStdString(config->get<std::string>()));
    ObjectsHost::current().restoreBackdropConfig(configRecord && configRecord->is_object() ? *configRecord
                                                                                           : nlohmann::json::object());
}
