#include "capture/CaptureFolder.h"

#include "foundation/Clock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CaptureFolder {

namespace {

// Seconds since 1970 when the entry was made: its birth time where the file system keeps one,
// else its last change of contents.
double createdSeconds(int dirfd, const char* name)
{
    struct statx sx {};
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_BTIME)
            return double(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
        return double(sx.stx_mtime.tv_sec) + sx.stx_mtime.tv_nsec / 1e9;
    }
    return -1;
}

// Removes the entry and, for a folder, everything in it; links are removed, never followed.
// False when something stayed.
bool removeTree(int dirfd, const char* name, int depth = 0)
{
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    // Deeper than any folder this program makes: not walked into.
    if (depth > 32)
        return false;
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        ok = removeTree(fd, e->d_name, depth + 1) && ok;
    }
    ::closedir(dir);
    return ok && ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
}

} // namespace

QString path()
{
    // The capture tool marks its pictures with an attribute: the folder must be able to hold it.
    return platform::privateFolderPath(platform::UserDefaults::bundleIdentifier(), true);
}

std::optional<QString> ensure(QString* error)
{
    const QString folder = platform::privateFolder(platform::UserDefaults::bundleIdentifier(), error, true);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

QString outputName(double nowMs)
{
    const qint64 ms = qint64(nowMs) - 1576800000000LL;
    return QStringLiteral("SCR-") + QString::number(qMax<qint64>(ms, 0), 36) + QStringLiteral(".png");
}

bool cleanup(const QString& folder, double maxAgeSeconds)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return true; // nothing was ever put there
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        std::printf("OOPS: Can't cleanup test folder\n");
        std::fflush(stdout);
        return false;
    }
    const double now = Clock::nowMs() / 1000.0;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double created = createdSeconds(fd, e->d_name);
        if (created >= 0 && now - created > maxAgeSeconds && !removeTree(fd, e->d_name))
            ok = false;
    }
    ::closedir(dir);
    if (!ok) {
        std::printf("OOPS: Can't cleanup test folder\n");
        std::fflush(stdout);
    }
    return ok;
}

bool cleanup()
{
    return cleanup(path());
}

} // namespace CaptureFolder
