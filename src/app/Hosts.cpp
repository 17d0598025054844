#include "app/Hosts.h"

#include "app/RoomHosts.h"
#include "app/WindowHosts.h"
#include "editor/EditorStack.h"
#include "objects/UndoHistory.h"

void installHosts()
{
    Painter::installStack(&EditorStack::shared());
    EditorHost::installHistory(&UndoHistory::shared());
    installWindowHosts();
    installPreferencesHost();
    installLibraryHost();
    installUpdaterHost();
}
