#pragma once

#include <QString>

#include <optional>

// The per-user folder for temporary capture files: "cc.varnok.glimra" in $XDG_RUNTIME_DIR (or, when
// that is unset or its file system takes no "user." attributes, which the capture tool writes, in
// a 0700 folder of our own under the temporary directory). Only its owner may
// enter it, and no part of the way into it may be a symbolic link.
namespace CaptureFolder {

// Where the folder is; nothing is created.
QString path();

// Creates the folder when missing and checks that it is ours: a real folder (not a link), owned
// by this user, 0700. Returns its path, or none with the reason in `error`.
std::optional<QString> ensure(QString* error = nullptr);

// "SCR-", the milliseconds since 2019-12-20 00:00 UTC in base 36 (0-9, a-z), ".png".
QString outputName(double nowMs);

// Deletes every entry of the folder that was created more than maxAgeSeconds ago (by the
// program's clock), a sub-folder with everything in it. Links are removed as links, never followed.
// On failure prints "OOPS: Can't cleanup test folder" and answers false.
bool cleanup(const QString& folder, double maxAgeSeconds = 86400);
bool cleanup();

} // namespace CaptureFolder
