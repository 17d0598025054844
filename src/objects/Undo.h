#pragma once

#include "canvas/OneShotTimer.h"

#include <QString>

#include <vector>

// The editor's undo history: snapshots of the whole document (objects, the selected object, the
// crop tool's selection, the crop, the counter number, the backdrop configuration) as JSON
// texts. Undo and redo apply an earlier or later text. One shared instance.
class Undo {
public:
    static Undo& shared();
    static void resetShared();

    struct Entry {
        QString label;
        QString full;       // restored
        QString comparable; // compared: the backdrop picture's colours left out
    };
    std::vector<Entry> states;
    int position = -1;
    OneShotTimer tmDebounce;

    // Records the document when it differs from the entry at the position.
    void snapshot(const QString& label);
    // One snapshot 0.33 s after the last of a burst of calls.
    void snapshotDebounced();
    void undo();
    void redo();
    bool canUndo() const { return position > 0; }
    bool canRedo() const { return position < int(states.size()) - 1; }
    // Applies a full state text; one that does not decode changes nothing.
    void restore(const QString& full);
    // Empties the history (a new image); the caller takes the first snapshot.
    void reset();

    // The two texts of the document now: full and comparable.
    std::pair<QString, QString> currentState() const;

private:
    Undo() = default;
    bool busy_ = false; // inside a snapshot or a restore: nothing is recorded
};
