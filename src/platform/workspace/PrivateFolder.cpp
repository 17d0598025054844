/*
 * Finds or creates folders that belong to the current user alone and returns their paths, empty on
 * failure. privateFolder takes its base from baseFolder, opens it, and opens the named folder
 * relative to that descriptor through openPrivateDir; sharedGroupFolder does the same under the
 * data folder. Owner and mode are checked on the open descriptor, so the folder checked is the one
 * that was opened, even if its name is changed meanwhile. Descriptors are closed before the path
 * is returned.
 */
#include "platform/workspace/PrivateFolder.h"

#include "platform/xattr/Xattr.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder opened without following a link, and checked to be a private folder of this user.
// Creates it first when `create`.
int openPrivateDir(int parent, const QByteArray& name, bool create, QString* error)
{
    // A folder that already exists is no error here, since the checks below apply to it just as to
    // a new one.
    if (create && ::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Can't create %1: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    // O_NOFOLLOW makes the open fail when the name is a link, and O_DIRECTORY when it is some
    // other kind of file.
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
    // The mask 077 covers group and others: 0755 leaves 055 and is tightened to 0700, while 0700
    // leaves 0 and stays.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        if (error)
            *error = QStringLiteral("%1 is open to other users").arg(QString::fromLocal8Bit(name));
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// The session's runtime folder when it is what it should be: a real folder of this user that
// nobody else may enter.
bool usableRuntimeDir(const QString& dir)
{
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    struct stat st {};
    // lstat looks at a link itself, which then fails the directory test. Open permission bits rule
    // the folder out here; they are not corrected as in openPrivateDir.
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

QString baseFolder(bool* ownFallback, bool userAttributes)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableRuntimeDir(runtime) && (!userAttributes || xattr::supported(runtime))) {
        *ownFallback = false;
        return runtime;
    }
    *ownFallback = true;
    // For user 1000 with /tmp as the temporary directory, this is /tmp/glimra-1000.
    return QDir::tempPath() + QStringLiteral("/glimra-%1").arg(::getuid());
}

} // namespace

QString privateFolderPath(const QString& name, bool userAttributes)
{
    bool own = false;
    // Goes through the same choice as privateFolder, so equal arguments lead to the same path
    // while the environment stays the same.
    return baseFolder(&own, userAttributes) + QLatin1Char('/') + name;
}

QString privateFolder(const QString& name, QString* error, bool userAttributes)
{
    bool own = false;
    const QString base = baseFolder(&own, userAttributes);
    int baseFd = -1;
    if (own) {
        const int tmp = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0) {
            if (error)
                *error = QStringLiteral("Can't open the temporary folder");
            return QString();
        }
        // openPrivateDir takes a name relative to its parent, so only the last part is passed:
        // glimra-1000 out of /tmp/glimra-1000.
        baseFd = openPrivateDir(tmp, QFile::encodeName(base.section(QLatin1Char('/'), -1)), true, error);
        ::close(tmp);
    } else {
        // The runtime folder is the session's; it only has to be a folder of ours, not a link.
        baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (baseFd >= 0 && (::fstat(baseFd, &st) != 0 || st.st_uid != ::getuid())) {
            ::close(baseFd);
            // Makes a failed check look like a failed open, so one place below reports both.
            baseFd = -1;
        }
        if (baseFd < 0 && error)
            *error = QStringLiteral("XDG_RUNTIME_DIR is not a folder of this user");
    }
    // The error text is already set on either branch.
    if (baseFd < 0)
        return QString();
    const int fd = openPrivateDir(baseFd, QFile::encodeName(name), true, error);
    ::close(baseFd);
    if (fd < 0)
        return QString();
    ::close(fd);
    return base + QLatin1Char('/') + name;
}

QString sharedGroupFolder(const QString& group, QString* error)
{
    // The name has to be a single path component: a slash could lead elsewhere, and the leading
    // dot rules out "." and "..".
    if (group.isEmpty() || group.contains(QLatin1Char('/')) || group.startsWith(QLatin1Char('.'))) {
        if (error)
            *error = QStringLiteral("Not a folder name: ") + group;
        return QString();
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is treated like an unset one.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    if (!QDir().mkpath(dataHome)) {
        if (error)
            *error = QStringLiteral("Can't create ") + dataHome;
        return QString();
    }
    // The data folder itself may be a link; only the group folder inside it is refused as one.
    const int base = ::open(QFile::encodeName(dataHome).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        if (error)
            *error = QStringLiteral("Can't open ") + dataHome;
        return QString();
    }
    const int fd = openPrivateDir(base, QFile::encodeName(group), true, error);
    ::close(base);
    if (fd < 0)
        return QString();
    ::close(fd);
    // cleanPath drops a trailing slash, so /data/ and the group g give /data/g.
    return QDir::cleanPath(dataHome) + QLatin1Char('/') + group;
}

} // namespace platform
