/*
 * Reads, writes and probes extended attributes through an open descriptor, so the size query and
 * the read that follows it concern the same file even if the path is replaced meanwhile. System
 * errors are reported as the system's own text. supported() asks the installed probe when there is
 * one, and otherwise sets a trial attribute on the folder and removes it again.
 */
#include "platform/xattr/Xattr.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::xattr {

// Opened without blocking: the attributes of a FIFO or a device are read without waiting for a
// peer at its other end.
std::optional<QByteArray> read(const QString& path, const QString& name, QString* error)
{
    const QByteArray attr = name.toUtf8();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    std::optional<QByteArray> out;
    // The value can grow between the size query and the read, which then fails with ERANGE; both
    // are repeated, up to three times in all.
    for (int attempt = 0; attempt < 3 && !out; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, attr.constData(), nullptr, 0);
        // A value of exactly 1048576 bytes is still read; one byte more is refused.
        if (size < 0 || size > 1 << 20) {
            if (error)
                *error = size < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("too large");
            break;
        }
        QByteArray buf(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::fgetxattr(fd, attr.constData(), buf.data(), size_t(size));
        if (got >= 0) {
            // The value may have shrunk since the size query, so just the bytes actually read are
            // kept.
            buf.truncate(got);
            out = buf;
        } else if (errno != ERANGE) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
    }
    ::close(fd);
    return out;
}

bool writeFd(int fd, const QString& name, const QByteArray& value, QString* error)
{
    if (::fsetxattr(fd, name.toUtf8().constData(), value.constData(), size_t(value.size()), 0) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool write(const QString& path, const QString& name, const QByteArray& value, QString* error)
{
    // A read-only descriptor is enough for fsetxattr, and it lets a directory be opened too, which
    // opening for writing would not.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = writeFd(fd, name, value, error);
    ::close(fd);
    return ok;
}

namespace {
std::function<bool(const QString&)>& probeOverride()
{
    static std::function<bool(const QString&)> probe;
    return probe;
}
} // namespace

bool supported(const QString& folder)
{
    if (probeOverride())
        return probeOverride()(folder);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that cannot be opened says nothing about its file system, so it does not count as a
    // refusal.
    if (fd < 0)
        return true;
    static const char kProbe[] = "user.glimra.probe";
    bool yes = true;
    if (::fsetxattr(fd, kProbe, "1", 1, 0) == 0)
        ::fremovexattr(fd, kProbe);
    else
        yes = errno != ENOTSUP && errno != EOPNOTSUPP;
    ::close(fd);
    return yes;
}

void setSupportedProbe(std::function<bool(const QString& folder)> probe)
{
    probeOverride() = std::move(probe);
}

} // namespace platform::xattr
