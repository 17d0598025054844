#pragma once

#include "foundation/Installable.h"

#include <QString>

// What the updater asks of the controller. The controller installs its implementation when it
// starts; until then (and in tests that install nothing) the base does nothing.
class UpdaterHost : public Installable<UpdaterHost> {
public:
    virtual ~UpdaterHost() = default;

    // A reply named a version this copy can update itself to.
    virtual void newVersionFound(const QString& version) { (void)version; }
    // The download of the new version starts: the editor goes out of the way.
    virtual void hideEditor() {}
};
