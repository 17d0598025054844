// Writing picture files: whole before they appear under their name, never over a file that is not
// to be replaced, marked as screen captures.
#include "output/Exporter.h"
#include "output/ExporterInternal.h"

#include "foundation/Telemetry.h"
#include "platform/xattr/Xattr.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex lastSaveErrorLock;
QString lastSaveErrorText;

QString describe(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The permission bits a new file gets from the process's file-creation mask.
mode_t newFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
            }
        }
    }
    return 0666 & ~mask;
}

bool writeAll(int fd, const QByteArray& data, int* err)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Gives the temporary file its name; without overwrite only when the name is free.
int commit(const QByteArray& from, const QByteArray& to, bool overwrite)
{
    if (overwrite)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the exclusive rename still refuse a link over an existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

void exporter_detail::setLastSaveError(const QString& text)
{
    std::lock_guard guard(lastSaveErrorLock);
    lastSaveErrorText = text;
}

QString Exporter::lastSaveError()
{
    std::lock_guard guard(lastSaveErrorLock);
    return lastSaveErrorText;
}

const QString& Exporter::screenCaptureAttributeName()
{
    static const QString name = QStringLiteral("user.com.apple.metadata:kMDItemIsScreenCapture");
    return name;
}

QByteArray Exporter::screenCaptureAttribute()
{
    // A binary property list of one boolean true: the magic, the object, the offset table and the
    // 32-byte trailer (offset and reference sizes 1, one object, top object 0, table at 9).
    static const unsigned char bytes[42] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x09, 0x08, 0, 0, 0, 0,
                                            0,   0,   1,   1,   0,   0,   0,   0,   0,    0,    0, 1, 0, 0,
                                            0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0, 0, 0, 9};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool Exporter::writeScreenCaptureAttribute(const QString& path)
{
    QString error;
    if (platform::xattr::write(path, screenCaptureAttributeName(), screenCaptureAttribute(), &error))
        return true;
    Telemetry::shared().oops(QStringLiteral("setXattr(file:)"), QStringLiteral("Result < 0"));
    return false;
}

bool Exporter::writeFileAtomically(const QByteArray& data, const QString& path, bool overwrite, bool mark,
                                   QString* error, int* errnum)
{
    auto fail = [&](int err) {
        if (error)
            *error = describe(err);
        if (errnum)
            *errnum = err;
        return false;
    };
    if (data.isEmpty())
        return fail(EINVAL);
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray name = QFile::encodeName(target.absoluteFilePath());
    // The temporary name begins with a dot, so that folder views and the library pass it over.
    QByteArray temp = folder + "/.glimra-save-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    int err = 0;
    bool ok = writeAll(fd, data, &err);
    if (ok && ::fchmod(fd, newFileMode()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && mark) {
        QString why;
        if (!platform::xattr::writeFd(fd, screenCaptureAttributeName(), screenCaptureAttribute(), &why))
            Telemetry::shared().oops(QStringLiteral("setXattr(file:)"), QStringLiteral("Result < 0"));
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok)
        err = commit(temp, name, overwrite);
    if (!ok || err != 0) {
        ::unlink(temp.constData());
        return fail(err);
    }
    return true;
}
