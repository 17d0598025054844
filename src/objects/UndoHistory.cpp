/*
 * Forwards to whichever Undo instance is current at the call, holding no reference that
 * resetShared could invalidate.
 */
#include "objects/UndoHistory.h"

#include "objects/Undo.h"

UndoHistory& UndoHistory::shared()
{
    static UndoHistory history;
    return history;
}

void UndoHistory::snapshot(const QString& label)
{
    Undo::shared().snapshot(label);
}

void UndoHistory::redo()
{
    Undo::shared().redo();
}
