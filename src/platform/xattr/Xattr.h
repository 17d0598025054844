#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Extended attributes of files, in the user namespace ("user." names). Links are not followed.
namespace platform::xattr {

// The attribute's value; none, with the reason in `error`, when it is missing or unreadable.
std::optional<QByteArray> read(const QString& path, const QString& name, QString* error = nullptr);
bool write(const QString& path, const QString& name, const QByteArray& value, QString* error = nullptr);
bool writeFd(int fd, const QString& name, const QByteArray& value, QString* error = nullptr);

} // namespace platform::xattr
