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
// Opens a link that Qt's URL type cannot hold (the companion's "brax://upload=…", whose host
// carries "=" and percent escapes) with the desktop's opener, started by absolute path without a
// shell. Only a scheme, "://" and printable ASCII without spaces is accepted.
bool openLinkText(const QString& link);

// Tests route every open here instead of to the desktop; an empty function restores the desktop.
using Opener = std::function<bool(const QUrl&)>;
void setOpener(Opener opener);
using TextOpener = std::function<bool(const QString&)>;
void setTextOpener(TextOpener opener);

} // namespace Workspace

} // namespace platform
