#pragma once

#include <QString>

namespace platform {

// Start at login, as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/glimra.desktop".
namespace LoginItem {

bool isEnabled();
// Writes or removes the entry; false when the file could not be written or removed.
bool setEnabled(bool enabled);
// Once per installation: an entry written by an earlier version is rewritten for the program's
// current location (an entry that a user switched off with "Hidden=true" stays off).
void migrateIfNeeded();

QString entryPath();
// The program that the entry starts (the running executable unless set, for tests).
void setProgramPath(const QString& path);

} // namespace LoginItem

} // namespace platform
