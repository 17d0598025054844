#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>

// Reading files that others hand to the program, and writing the files it keeps, without being
// led astray by what stands at a path: a FIFO, a socket or a device never blocks a reader (only
// regular files are read), and a symlink put in place of a kept file is never written through.
namespace platform::files {

enum class Refusal {
    None,
    Missing,     // nothing at the path
    NotRegular,  // a FIFO, socket, device or folder
    Link,        // a symlink, where none is followed
    TooLarge,    // longer than the reader's bound
    Unreadable,  // the system refused to open or read it
};

// What stands at a path, found without opening it (a symlink is followed unless told not to).
Refusal check(const QByteArray& nativePath, bool followLinks = true);
inline Refusal check(const QString& path, bool followLinks = true)
{
    return check(QFile::encodeName(path), followLinks);
}

// A regular file opened for reading. The open itself never blocks: the file is opened with
// O_NONBLOCK and checked on its descriptor, so nothing put in its place between a look and the
// open can stall the reader. Nothing for anything else, with the reason in *why and its size in
// *size.
std::unique_ptr<QFile> openRegular(const QByteArray& nativePath, bool followLinks = true, Refusal* why = nullptr,
                                   qint64* size = nullptr);
inline std::unique_ptr<QFile> openRegular(const QString& path, bool followLinks = true, Refusal* why = nullptr,
                                          qint64* size = nullptr)
{
    return openRegular(QFile::encodeName(path), followLinks, why, size);
}

// The whole of a regular file of at most maxBytes; nothing, with the reason, for anything else.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes, Refusal* why = nullptr,
                                      bool followLinks = true);

// Replaces the file at path with the bytes: they go to a new file beside it (created exclusively,
// with the mode), which is synced and renamed over the name. A symlink at the name is replaced
// itself, never written through; a folder or other non-file there is left alone (false). The
// folder itself must be there.
bool replace(const QString& path, const QByteArray& bytes, mode_t mode = 0600, QString* error = nullptr);

// Opens a kept file to read and append without following a symlink at its name; nothing for a
// link or anything but a regular file. The file must exist.
std::unique_ptr<QFile> openForUpdate(const QString& path, QString* error = nullptr);

// Makes a folder the program keeps (and those above it), mode 0700 for the new ones. False when
// the folder, or one made on the way, is a symlink or no folder.
bool makeKeptFolder(const QString& path, QString* error = nullptr);

// A description of a refusal, for error lines.
QString describe(Refusal why);

} // namespace platform::files
