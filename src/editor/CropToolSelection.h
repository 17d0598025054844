#pragma once

#include "canvas/CropSelection.h"

// The crop tool's selection for the rooms below the editor: the shared crop tool answers.
class CropToolSelection : public CropSelection {
public:
    std::optional<Rect> shown() const override;
    void show(const std::optional<Rect>& rect) override;
    void place(const Rect& rect) override;
};
