#include "app/Hosts.h"

#include "app/ControllerObjectsHost.h"
#include "app/RoomHosts.h"
#include "app/WindowHosts.h"
#include "editor/CropToolSelection.h"
#include "editor/EditorStack.h"
#include "editor/Handlers.h"
#include "objects/UndoHistory.h"

void installHosts()
{
    // The canvas's layer stack and the undo history behind the canvas's host.
    Painter::installStack(&EditorStack::shared());
    EditorHost::installHistory(&UndoHistory::shared());
    // The input router's pointer state, the crop tool's selection, and the backdrop and renderer
    // behind the annotations and their undo history.
    PointerState::install([]() -> PointerState& { return Handlers::shared(); });
    static CropToolSelection cropSelection;
    CropSelection::install(&cropSelection);
    static ControllerObjectsHost objectsHost;
    ObjectsHost::install(&objectsHost);
    // What the output, the editor window, the backdrop pane, the preferences, the library and the
    // updater ask of the controller.
    installWindowHosts();
    installPreferencesHost();
    installLibraryHost();
    installUpdaterHost();
}
