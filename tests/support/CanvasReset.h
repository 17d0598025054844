#pragma once

#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Handlers.h"
#include "editor/Ruler.h"
#include "objects/ObjectHandlers.h"

// Back to a canvas that nothing has touched: every shared piece of the editor's canvas anew.
inline void resetCanvasSingletons()
{
    Handlers::resetShared();
    FrameHandlers::resetShared();
    Ruler::resetShared();
    Painter::resetShared();
    CropTool::resetShared();
    ObjectHandlers::resetShared();
    Backdrop::resetShared();
    PressedKeys::resetShared();
    Framer::setBackdropPaneWidthSource(nullptr);
    Framer::setPaddingsSource(nullptr);
    Framer::resetShared();
}
