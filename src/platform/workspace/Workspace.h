#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// Opening links in the default browser and files in their default application.
namespace Workspace {

// Opens the link with the desktop's handler; false when it is not a valid link or nothing took it.
bool openURL(const QUrl& url);
// Opens a local file with its default application.
bool openFile(const QString& path);

// Tests route every open here instead of to the desktop; an empty function restores the desktop.
using Opener = std::function<bool(const QUrl&)>;
void setOpener(Opener opener);

} // namespace Workspace

} // namespace platform
