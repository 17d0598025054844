/*
 * Keeps one process-wide host pointer; while it is null, callers get a shared default host
 * instead.
 */
#include "editor/EditorHost.h"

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
