#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Showing files in the desktop's file manager.
namespace FileManager {

// Opens a file-manager window on the file's folder with the file selected
// (org.freedesktop.FileManager1); without such a service, opens the folder. False for a path that
// does not exist.
bool reveal(const QString& path);
// One file-manager window with all of the files selected (they share a folder in the library);
// false when none exists.
bool reveal(const QStringList& paths);

// Tests see every reveal here instead of the desktop; an empty function restores the desktop.
void setRevealer(std::function<bool(const QString& path)> revealer);

} // namespace FileManager

} // namespace platform
