#pragma once

#include <QString>

namespace platform {

// A folder that only the current user can reach: "$XDG_RUNTIME_DIR/<name>" when the runtime
// folder is usable, otherwise "/tmp/<name>-<uid>". The folder is created with mode 0700 when
// missing; an existing one must be a real folder (not a link) owned by the user, and loses any
// group or other permission bits. Returns an empty text (and sets error) when no such folder
// can be had.
QString privateFolder(const QString& name, QString* error = nullptr);

} // namespace platform
