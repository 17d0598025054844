#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text sealing with a passphrase: AES-256-GCM under SHA-256(passphrase + salt), with random
// padding runs around a fixed separator inside the sealed message, Base64 outside.
namespace Crypti {

inline constexpr const char* kSeparator = "|s|e|p|a|r|a|t|o|r|";

std::optional<QString> encrypt(const QString& text, const QString& password);
std::optional<QString> decrypt(const QString& sealed, const QString& password);
// The 32-byte key for a passphrase; nothing while no salt is installed.
std::optional<QByteArray> deriveKey(const QString& password);

// The installation's 16-character salt, provisioned at start; shared by every sealed text.
void setSalt(const QString& salt);
QString salt();

} // namespace Crypti
