#pragma once

#include "canvas/EditorHost.h"

// The shared undo history (Undo::shared(), whichever instance is current) as the canvas host's
// default history.
class UndoHistory final : public EditorHost::History {
public:
    static UndoHistory& shared();

    void snapshot(const QString& label) override;
    void redo() override;
};
