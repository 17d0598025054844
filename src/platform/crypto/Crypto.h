#pragma once

#include <QByteArray>

#include <optional>

// AES-256-GCM, SHA-256, HMAC-SHA256 and secure random bytes, on OpenSSL's EVP interface.
namespace platform::crypto {

constexpr int kGcmNonceSize = 12;
constexpr int kGcmTagSize = 16;

QByteArray sha256(const QByteArray& bytes);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
// Bytes from the system's secure random source; empty on failure.
QByteArray randomBytes(int count);

// Seals with a fresh random 12-byte nonce; returns nonce || ciphertext || tag (16 bytes).
std::optional<QByteArray> aesGcmSeal(const QByteArray& key, const QByteArray& plaintext,
                                     const QByteArray& associatedData = {});
// Opens nonce || ciphertext || tag; nothing when the key is wrong or a byte was changed.
std::optional<QByteArray> aesGcmOpen(const QByteArray& key, const QByteArray& combined,
                                     const QByteArray& associatedData = {});

// The raw operations with an explicit nonce (of any length) and tag, for published vectors.
std::optional<QByteArray> aesGcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                        const QByteArray& associatedData, QByteArray* tag, int tagLength = kGcmTagSize);
std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
                                        const QByteArray& associatedData, const QByteArray& tag);

// Whether signature is a valid Ed25519 signature of data under the public key (PEM, as
// "openssl pkey -pubout" writes it). False for a key of another kind or any malformed input.
bool verifyEd25519(const QByteArray& publicKeyPem, const QByteArray& data, const QByteArray& signature);

} // namespace platform::crypto
