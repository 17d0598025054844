/*
 * Opens, reads and replaces files while refusing whatever is not a regular file, and prepares
 * folders for them. Reading goes from readRegular() through openRegular() to check(), and reports
 * a Refusal. Writing either swaps in a complete new file with replace() or edits an existing one
 * through openForUpdate(); these report a text for the user. Opened files are examined again
 * through their descriptor, because what a name stands for can change between a look and an open.
 */
#include "platform/files/KeptFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Callers may pass null when they don't want the text.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

// When links are followed, the target is judged, and a link to nothing counts as Missing.
// Otherwise the name itself is judged, so Link can come up in that case alone.
Refusal check(const QByteArray& nativePath, bool followLinks)
{
    struct stat st {};
    const int r = followLinks ? ::stat(nativePath.constData(), &st) : ::lstat(nativePath.constData(), &st);
    // ENOTDIR means that a part of the path is a file and not a folder, so nothing can exist below
    // it.
    if (r != 0)
        return errno == ENOENT || errno == ENOTDIR ? Refusal::Missing : Refusal::Unreadable;
    if (S_ISLNK(st.st_mode))
        return Refusal::Link;
    return S_ISREG(st.st_mode) ? Refusal::None : Refusal::NotRegular;
}

// On success the returned QFile owns the descriptor and closes it. Both why and size may be null.
std::unique_ptr<QFile> openRegular(const QByteArray& nativePath, bool followLinks, Refusal* why, qint64* size)
{
    auto refuse = [why](Refusal r) {
        if (why)
            *why = r;
        return nullptr;
    };
    // A look first, so that nothing but a regular file is ever opened: opening a tape or a
    // terminal can have effects of its own.
    if (const Refusal r = check(nativePath, followLinks); r != Refusal::None)
        return refuse(r);
    // The name may have changed since the look: O_NONBLOCK keeps the open from waiting on a FIFO,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(nativePath.constData(), flags);
    // ELOOP is how O_NOFOLLOW reports a link in the last part of the path, so a link put there
    // after the look is still named as one.
    if (fd < 0)
        return refuse(errno == ENOENT ? Refusal::Missing : errno == ELOOP ? Refusal::Link : Refusal::Unreadable);
    struct stat st {};
    // fstat() asks about the file actually opened, which can't be swapped any more.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(Refusal::NotRegular);
    }
    // Reads of a regular file block as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // The descriptor passes to the QFile when this succeeds; until then each exit has to close it
    // by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(Refusal::Unreadable);
    }
    if (size)
        *size = st.st_size;
    if (why)
        *why = Refusal::None;
    return file;
}

// An empty file gives an empty array, which differs from the empty optional of a refusal.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes, Refusal* why, bool followLinks)
{
    qint64 size = 0;
    std::unique_ptr<QFile> file = openRegular(path, followLinks, why, &size);
    if (!file)
        return std::nullopt;
    // Turns an oversized file away before any of it is loaded.
    if (size > maxBytes) {
        if (why)
            *why = Refusal::TooLarge;
        return std::nullopt;
    }
    // The file may grow while it is read: never more than the bound is taken.
    QByteArray bytes = file->read(maxBytes + 1);
    // Without this test, data cut short by a read error would pass for the whole file.
    if (file->error() != QFileDevice::NoError) {
        if (why)
            *why = Refusal::Unreadable;
        return std::nullopt;
    }
    // One byte beyond the bound was asked for: with a bound of 10, receiving 11 bytes proves the
    // file too large, while 10 are accepted.
    if (bytes.size() > maxBytes) {
        if (why)
            *why = Refusal::TooLarge;
        return std::nullopt;
    }
    return bytes;
}

// Writes the bytes to a temporary file and renames it over the target, so readers of the name see
// either the old content or the complete new one.
bool replace(const QString& path, const QByteArray& bytes, mode_t mode, QString* error)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    struct stat st {};
    // A missing name, a regular file and a link may be replaced; a folder, device or FIFO is
    // refused.
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        setError(error, QStringLiteral("%1 is not a file").arg(path));
        return false;
    }
    // The temporary file sits in the same folder because rename() can't cross file systems. For
    // "/a/b.json" the pattern is "/a/.b.json.XXXXXX", and mkostemp() fills in the X's in place, so
    // temp then holds the real name.
    QByteArray temp = QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
        return false;
    }
    // Holds the first error; the steps after it are skipped, apart from closing and removing the
    // temporary file.
    int err = 0;
    // Sets the mode exactly, as the umask does not apply to fchmod().
    if (::fchmod(fd, mode) != 0)
        err = errno;
    for (qsizetype done = 0; err == 0 && done < bytes.size();) {
        // write() may take fewer bytes than offered: if 4 of 10 go through, the next round offers
        // the 6 from offset 4.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so EIO stands in; otherwise the loop could go round without
        // progress.
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += n;
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // The close runs even after an error, so the descriptor isn't leaked, but it does not
    // overwrite an earlier error.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // rename() replaces the name: a link standing there goes, its target stays as it was.
    if (err == 0 && ::rename(temp.constData(), name.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, systemError(err)));
        return false;
    }
    return true;
}

// Opens an existing file for changes in place; it neither creates nor truncates one.
std::unique_ptr<QFile> openForUpdate(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno == ELOOP ? QStringLiteral("%1 is a symlink, which is not written through").arg(path)
                                       : QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno)));
        return nullptr;
    }
    struct stat st {};
    // There is no look before this open, so folders aside, this is where devices and FIFOs are
    // turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("%1 is not a file").arg(path));
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, QStringLiteral("Cannot open %1").arg(path));
        return nullptr;
    }
    return file;
}

// Makes the folder and any missing parents, then limits the folder itself to its owner with mode
// 0700, also when it existed already.
bool makeKeptFolder(const QString& path, QString* error)
{
    // cleanPath() drops a trailing slash; with "/a/b/" lstat() would follow a link at b instead of
    // reporting it.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (!QDir().mkpath(path)) {
            setError(error, QStringLiteral("Cannot make the folder %1").arg(path));
            return false;
        }
        // Looks again because the first call failed and left nothing in st for the tests below.
        if (::lstat(name.constData(), &st) != 0) {
            setError(error, QStringLiteral("Cannot make the folder %1").arg(path));
            return false;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        setError(error, QStringLiteral("%1 is a symlink, which is not written through").arg(path));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("%1 is not a folder").arg(path));
        return false;
    }
    ::chmod(name.constData(), 0700);
    return true;
}

// Gives a phrase to be built into a longer message, as UserDefaults does after "Cannot read: ".
QString describe(Refusal why)
{
    switch (why) {
    case Refusal::None:
        return QStringLiteral("a regular file");
    case Refusal::Missing:
        return QStringLiteral("not there");
    case Refusal::NotRegular:
        return QStringLiteral("not a regular file");
    case Refusal::Link:
        return QStringLiteral("a symlink");
    case Refusal::TooLarge:
        return QStringLiteral("too large");
    case Refusal::Unreadable:
        return QStringLiteral("not readable");
    }
    return {};
}

} // namespace platform::files
