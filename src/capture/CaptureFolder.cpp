#include "capture/CaptureFolder.h"

#include "foundation/Clock.h"
#include "platform/defaults/UserDefaults.h"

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

// A folder opened without following a link, and checked to be a private folder of this user.
// Creates it first when `create`.
int openPrivateDir(int parent, const QByteArray& name, bool create, QString* error)
{
    if (create && ::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Can't create %1: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Can't open %1: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of this user").arg(QString::fromLocal8Bit(name));
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        if (error)
            *error = QStringLiteral("%1 is open to other users").arg(QString::fromLocal8Bit(name));
        ::close(fd);
        return -1;
    }
    return fd;
}

QString baseFolder(bool* ownFallback)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime))) {
        *ownFallback = false;
        return QString::fromLocal8Bit(runtime);
    }
    *ownFallback = true;
    return QDir::tempPath() + QStringLiteral("/glimra-%1").arg(::getuid());
}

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

} // namespace

QString path()
{
    bool own = false;
    return baseFolder(&own) + QLatin1Char('/') + platform::UserDefaults::bundleIdentifier();
}

std::optional<QString> ensure(QString* error)
{
    bool own = false;
    const QString base = baseFolder(&own);
    int baseFd = -1;
    if (own) {
        const QByteArray parent = QFile::encodeName(QDir::tempPath());
        const int tmp = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0) {
            if (error)
                *error = QStringLiteral("Can't open the temporary folder");
            return std::nullopt;
        }
        baseFd = openPrivateDir(tmp, QFile::encodeName(base.section(QLatin1Char('/'), -1)), true, error);
        ::close(tmp);
    } else {
        // The runtime folder is the session's; it only has to be a folder of ours, not a link.
        baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (baseFd >= 0 && (::fstat(baseFd, &st) != 0 || st.st_uid != ::getuid())) {
            ::close(baseFd);
            baseFd = -1;
        }
        if (baseFd < 0 && error)
            *error = QStringLiteral("XDG_RUNTIME_DIR is not a folder of this user");
    }
    if (baseFd < 0)
        return std::nullopt;
    const int fd = openPrivateDir(baseFd, QFile::encodeName(platform::UserDefaults::bundleIdentifier()), true, error);
    ::close(baseFd);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return base + QLatin1Char('/') + platform::UserDefaults::bundleIdentifier();
}

QString outputName(double nowMs)
{
    const qint64 ms = qint64(nowMs) - 1576800000000LL;
    return QStringLiteral("SCR-") + QString::number(qMax<qint64>(ms, 0), 36) + QStringLiteral(".png");
}

bool cleanup(const QString& folder, double maxAgeSeconds)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        const double created = createdSeconds(fd, e->d_name);
        if (created >= 0 && now - created > maxAgeSeconds && ::unlinkat(fd, e->d_name, 0) != 0)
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
