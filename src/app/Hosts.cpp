#include "app/Hosts.h"

#include "app/ControllerObjectsHost.h"
#include "editor/CropToolSelection.h"
#include "editor/Handlers.h"

void installHosts()
{
    // The input router's pointer state, the crop tool's selection, and the backdrop and renderer
    // behind the annotations and their undo history.
    PointerState::install([]() -> PointerState& { return Handlers::shared(); });
    static CropToolSelection cropSelection;
    CropSelection::install(&cropSelection);
    static ControllerObjectsHost objectsHost;
    ObjectsHost::install(&objectsHost);
}
