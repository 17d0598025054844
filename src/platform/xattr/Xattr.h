#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Extended attributes of files (names carry their namespace, such as "user.").
namespace platform::xattr {

// The attribute's value: its size is asked first, then the value is read into a buffer of that
// size; nothing when the attribute is missing or either read fails.
std::optional<QByteArray> get(const QString& path, const char* name);
bool set(const QString& path, const char* name, const QByteArray& value);

} // namespace platform::xattr
