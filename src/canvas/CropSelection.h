#pragma once

#include "foundation/Installable.h"
#include "foundation/Rect.h"

#include <optional>

// The crop tool's selection rectangle (image pixels, origin bottom left) as the rooms below the
// editor reach it: the undo history records and restores it, the backdrop's smart adjust places
// it around the content. The editor's crop tool is installed at start; until then (and where
// nothing is installed) the neutral base shows no selection and changes nothing.
class CropSelection : public Installable<CropSelection> {
public:
    virtual ~CropSelection() = default;

    // The selection while the crop tool shows one.
    virtual std::optional<Rect> shown() const { return std::nullopt; }
    // Shows the rectangle as the selection; none puts the tool back at rest.
    virtual void show(const std::optional<Rect>& rect) { (void)rect; }
    // Sets the rectangle the tool holds, without showing it or redrawing anything.
    virtual void place(const Rect& rect) { (void)rect; }
};
