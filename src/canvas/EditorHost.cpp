#include "canvas/EditorHost.h"

#include "objects/Undo.h"

namespace {

EditorHost*& installed()
{
    static EditorHost* host = nullptr;
    return host;
}

} // namespace

EditorHost& EditorHost::current()
{
    static EditorHost neutral;
    EditorHost* h = installed();
    return h ? *h : neutral;
}

void EditorHost::install(EditorHost* host)
{
    installed() = host;
}

void EditorHost::undoSnapshot(const QString& label)
{
    Undo::shared().snapshot(label);
}

void EditorHost::redo()
{
    Undo::shared().redo();
}
