#pragma once

#include <QString>

namespace platform {

// A folder that only the current user can reach: "<name>" in $XDG_RUNTIME_DIR, or, when that is
// unset or open to others, in a 0700 folder "glimra-<uid>" of our own under the temporary directory. Every step
// into it is opened without following links and checked to be a real folder owned by the user;
// the folder is created with mode 0700 when missing and loses any group or other permission bits.
// Returns an empty text (and sets error) when no such folder can be had. With userAttributes, a
// runtime folder whose file system refuses "user." attributes is passed over for the fallback.
QString privateFolder(const QString& name, QString* error = nullptr, bool userAttributes = false);
// Where that folder is; nothing is created or checked.
QString privateFolderPath(const QString& name, bool userAttributes = false);

// The folder shared with a companion program of the same user: "<group>" under $XDG_DATA_HOME
// (~/.local/share when unset), created 0700 when missing, opened without following links and
// checked to be a folder of this user that nobody else may enter. Empty (with error) otherwise.
QString sharedGroupFolder(const QString& group, QString* error = nullptr);

} // namespace platform
