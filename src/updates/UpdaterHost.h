#pragma once

#include <QString>

// What the updater asks of the controller. The controller installs its implementation when it
// starts; until then (and in tests that install nothing) the base does nothing.
class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;

    static UpdaterHost& current();
    // nullptr puts the neutral base back.
    static void install(UpdaterHost* host);

    // A reply named a version this copy can update itself to.
    virtual void newVersionFound(const QString& version) { (void)version; }
    // The download of the new version starts: the editor goes out of the way.
    virtual void hideEditor() {}
};
