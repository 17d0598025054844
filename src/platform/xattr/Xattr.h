#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Extended attributes of files, in the user namespace ("user." names). Links are not followed.
namespace platform::xattr {

// The attribute's value; none, with the reason in `error`, when it is missing or unreadable.
std::optional<QByteArray> read(const QString& path, const QString& name, QString* error = nullptr);
bool write(const QString& path, const QString& name, const QByteArray& value, QString* error = nullptr);
bool writeFd(int fd, const QString& name, const QByteArray& value, QString* error = nullptr);

// Whether files in the folder can carry "user." attributes (some file systems, tmpfs before
// Linux 6.6 among them, refuse them). Only a refusal for want of support counts as no.
bool supported(const QString& folder);
// Tests stand in for the file system's answer; an empty function restores the real one.
void setSupportedProbe(std::function<bool(const QString& folder)> probe);

} // namespace platform::xattr
