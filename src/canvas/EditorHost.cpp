/*
 * Forwards the base host's snapshot and redo to a history held by an unowned static pointer, which
 * must outlive its installation or be replaced.
 */
#include "canvas/EditorHost.h"

namespace {

EditorHost::History*& installedHistory()
{
    static EditorHost::History* history = nullptr;
    return history;
}

} // namespace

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
