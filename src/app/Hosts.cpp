#include "app/Hosts.h"

#include "editor/EditorStack.h"
#include "objects/UndoHistory.h"

void installHosts()
{
    Painter::installStack(&EditorStack::shared());
    EditorHost::installHistory(&UndoHistory::shared());
}
