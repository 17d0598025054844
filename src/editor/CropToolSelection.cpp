/*
 * Passes the CropSelection calls on to the shared crop tool: show goes through setSelection, while
 * place writes the field and does nothing more.
 */
#include "editor/CropToolSelection.h"

#include "editor/CropTool.h"

std::optional<Rect> CropToolSelection::shown() const
{
    const CropTool& crop = CropTool::shared();
    return crop.on ? std::optional<Rect>(crop.selection) : std::nullopt;
}

void CropToolSelection::show(const std::optional<Rect>& rect)
{
    CropTool::shared().setSelection(rect);
}

void CropToolSelection::place(const Rect& rect)
{
    CropTool::shared().selection = rect;
}
