#include "platform/workspace/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Makes sure path is a real folder owned by us with no access for anybody else.
bool ensureOwnFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Can't create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        if (error)
            *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), st.st_mode & 0700) != 0) {
        if (error)
            *error = QStringLiteral("Can't restrict the permissions of %1").arg(path);
        return false;
    }
    return true;
}

bool usableRuntimeDir(const QString& dir)
{
    if (dir.isEmpty() || !dir.startsWith('/'))
        return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

} // namespace

QString privateFolder(const QString& name, QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString path = usableRuntimeDir(runtime)
        ? runtime + '/' + name
        : QStringLiteral("/tmp/%1-%2").arg(name).arg(::getuid());
    return ensureOwnFolder(path, error) ? path : QString();
}

} // namespace platform
