#include "canvas/EditorHost.h"

namespace {

EditorHost*& installed()
{
    static EditorHost* host = nullptr;
    return host;
}

EditorHost::History*& installedHistory()
{
    static EditorHost::History* history = nullptr;
    return history;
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

void EditorHost::installHistory(History* history)
{
    installedHistory() = history;
}

void EditorHost::undoSnapshot(const QString& label)
{
    if (History* history = installedHistory())
        history->snapshot(label);
}

void EditorHost::redo()
{
    if (History* history = installedHistory())
        history->redo();
}
