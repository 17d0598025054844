/*
 * Keeps a plain pointer to the window host without owning it; installing null brings back the
 * do-nothing base.
 */
#include "editor/EditorWindowHost.h"

namespace {

EditorWindowHost*& installed()
{
    static EditorWindowHost* host = nullptr;
    return host;
}

} // namespace

EditorWindowHost& EditorWindowHost::current()
{
    static EditorWindowHost neutral;
    EditorWindowHost* h = installed();
    return h ? *h : neutral;
}

void EditorWindowHost::install(EditorWindowHost* host)
{
    installed() = host;
}
