#include "platform/xattr/Xattr.h"

#include <QFile>

#include <sys/xattr.h>

namespace platform::xattr {

std::optional<QByteArray> get(const QString& path, const char* name)
{
    const QByteArray file = QFile::encodeName(path);
    const ssize_t size = ::getxattr(file.constData(), name, nullptr, 0);
    if (size < 0)
        return std::nullopt;
    QByteArray value(static_cast<qsizetype>(size), Qt::Uninitialized);
    const ssize_t read = ::getxattr(file.constData(), name, value.data(), static_cast<size_t>(size));
    if (read < 0)
        return std::nullopt;
    value.truncate(static_cast<qsizetype>(read));
    return value;
}

bool set(const QString& path, const char* name, const QByteArray& value)
{
    const QByteArray file = QFile::encodeName(path);
    return ::setxattr(file.constData(), name, value.constData(), static_cast<size_t>(value.size()), 0) == 0;
}

} // namespace platform::xattr
