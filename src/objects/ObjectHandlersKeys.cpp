// The keyboard side of the annotation layer: keys go to the active object first, then the layer
// handles its own: cancel the armed tool, paste, cycle, delete, duplicate, copy and size steps.
#include "objects/ObjectHandlers.h"

#include "canvas/EditorHost.h"
#include "canvas/Painter.h"
#include "canvas/PointerState.h"
#include "foundation/KeyLabel.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlersInternal.h"
#include "objects/Undo.h"

using namespace objects_detail;
namespace keys = platform::keys;

void ObjectHandlers::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    EditorHost& host = EditorHost::current();
    Telemetry& telemetry = Telemetry::shared();
    const int c = key.code;
    const keys::Modifiers& m = key.modifiers;

    if (c == keys::Escape && (!createOnClick.isEmpty() || anyCreating())) {
        if (activeInRange()) {
            const std::shared_ptr<ProtoObject> o = objects[*active];
            o->escape();
        }
        PointerState::current().mmode = QStringLiteral("default");
        host.selectCropTool();
        createOnClick.clear();
        return;
    }
    if (c == keys::V && m.command && !isEditing()) {
        pasteFromClipboard();
        return;
    }
    if (!active) {
        telemetry.oops("keyDown(event:key:)", kNoActive);
        return;
    }
    if (!activeInRange()) {
        telemetry.oops("keyDown(event:key:)", kOutOfRange);
        return;
    }
    const int i = *active;
    const std::shared_ptr<ProtoObject> o = objects[i];
    o->keyDown(event, key);
    const auto idle = [this] { return (createOnClick.isEmpty() && !anyCreating()) || objects.empty(); };
    if (idle())
        host.selectCropTool();
    if (!active)
        return;
    const bool editing = isEditing();
    if (c == keys::Tab && editing) {
        if (o->kindName().contains("ObjText"))
            o->appendText(host.colorCopyString());
        return;
    }
    if (editing && !m.command)
        return;

    const QString label = keyLabel(c, m.shift, m.command);
    // The active object may have moved in the list (or gone) while it took the key.
    const std::optional<int> at = indexOf(o.get());
    if (!at)
        return;
    if (c == keys::Tab && !editing) {
        select(*at + 1 < int(objects.size()) ? *at + 1 : 0);
    } else if ((c == keys::Backspace || c == keys::ForwardDelete) && !editing) {
        deleteActive("hotkey:" + label);
    } else if ((c == keys::Tab || c == keys::Backspace || c == keys::ForwardDelete) && m.command && editing) {
        return;
    } else if (c == keys::D && m.command) {
        telemetry.setPreset("duplicate", {{"method", label.toStdString()}});
        duplicate(10);
        // Not left to the key-up: the release may reach another widget once a typed text closes.
        Undo::shared().snapshot(QString());
    } else if (c == keys::C && m.command && !editing) {
        copyActive("hotkey:" + label);
    } else if ((c == keys::RightBracket || c == keys::LeftBracket) && m.command) {
        o->stepSize(c == keys::RightBracket ? 1 : -1);
        telemetry.track("edit", {{"editType", "size"},
                                 {"value", o->size},
                                 {"object", o->kindName().toStdString()},
                                 {"method", label.toStdString()}});
        host.refreshToolSettings();
        Undo::shared().snapshot(QString());
    }
    if (idle())
        host.selectCropTool();
    Painter::shared().repaintRequested = 1;
}

void ObjectHandlers::keyUp(const QKeyEvent* event, const KeyEvt& key)
{
    if (!active) {
        Telemetry::shared().oops("keyUp(event:key:)", kNoActive);
        return;
    }
    if (!activeInRange()) {
        Telemetry::shared().oops("keyUp(event:key:)", kOutOfRange);
        return;
    }
    const std::shared_ptr<ProtoObject> o = objects[*active];
    o->keyUp(event, key);
    if (!isEditing())
        Undo::shared().snapshot(QString());
}
