/*
 * Wraps OpenSSL for hashing, keyed hashing, random bytes, AES-256-GCM and Ed25519 signature
 * checks, with QByteArray going in and out. The sealing pair sits on the raw cipher pair: sealing
 * draws a nonce and joins nonce, ciphertext and tag into one block, and opening cuts the block at
 * those fixed sizes again. No state is kept between calls, and each cipher or key object is owned
 * by a smart pointer, so early returns free it. Failure shows as an empty array, an empty optional
 * or false, depending on the function.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace platform::crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The result points into the array's own buffer, so it holds only while the array lives and is not
// changed.
const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Non-const data() detaches first, so what OpenSSL writes here does not reach other QByteArrays
// that shared the buffer.
unsigned char* bytes(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

} // namespace

QByteArray sha256(const QByteArray& input)
{
    // The buffer must have its full 32 bytes beforehand, since OpenSSL writes through a bare
    // pointer and cannot grow it.
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    unsigned int length = 0;
    if (EVP_Digest(input.constData(), static_cast<size_t>(input.size()), bytes(digest), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return digest;
}

// Returns the 32 raw bytes of the code, not hex; an empty result means that OpenSSL failed.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    QByteArray mac(SHA256_DIGEST_LENGTH, '\0');
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), bytes(message),
              static_cast<size_t>(message.size()), bytes(mac), &length))
        return {};
    mac.resize(static_cast<int>(length));
    return mac;
}

QByteArray randomBytes(int count)
{
    // A count of zero or less gives the same empty array as a failure, so callers compare the size
    // with what they asked for.
    if (count <= 0)
        return {};
    QByteArray out(count, '\0');
    if (RAND_bytes(bytes(out), count) != 1)
        return {};
    return out;
}

std::optional<QByteArray> aesGcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                        const QByteArray& associatedData, QByteArray* tag, int tagLength)
{
    // OpenSSL takes the key as a pointer without a length and reads 32 bytes for AES-256, so a
    // shorter key would be read past its end.
    if (key.size() != 32 || nonce.isEmpty() || !tag || tagLength < 4 || tagLength > 16)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The order matters: first the cipher, then the nonce length, then key and nonce. GCM assumes
    // 12 bytes unless told otherwise, so the length must be known before the nonce is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    // A null output pointer marks the input as associated data: authenticated but not encrypted.
    // It has to go in before the plaintext, and its length is not added to the output.
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), static_cast<int>(associatedData.size())) != 1)
        return std::nullopt;
    // GCM output is as long as its input; the 16 spare bytes give an empty plaintext a real buffer
    // too. For 20 bytes of plaintext, 36 are allocated and 20 remain after the resize.
    QByteArray out(plaintext.size() + 16, '\0');
    int written = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext), static_cast<int>(plaintext.size())) != 1)
            return std::nullopt;
        written = length;
    }
    // Finishing adds no ciphertext in GCM but completes the tag, so it must come before the tag is
    // fetched.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &length) != 1)
        return std::nullopt;
    written += length;
    out.resize(written);
    // The tag is built in a local array, and the caller's is assigned after the last step that can
    // fail, so a failed call leaves it untouched.
    QByteArray t(tagLength, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, bytes(t)) != 1)
        return std::nullopt;
    *tag = t;
    return out;
}

// Mirrors aesGcmEncrypt and needs the same key, nonce and associated data. The tag's own size
// decides how many bytes are compared.
std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
                                        const QByteArray& associatedData, const QByteArray& tag)
{
    if (key.size() != 32 || nonce.isEmpty() || tag.size() < 4 || tag.size() > 16)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), static_cast<int>(associatedData.size())) != 1)
        return std::nullopt;
    QByteArray out(ciphertext.size() + 16, '\0');
    int written = 0;
    if (!ciphertext.isEmpty()) {
        if (EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1)
            return std::nullopt;
        written = length;
    }
    // The control call wants a non-const pointer, so it gets a copy and the caller's tag stays as
    // it is.
    QByteArray t = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(t.size()), bytes(t)) != 1)
        return std::nullopt;
    // The tag is compared here. Until this succeeds the decrypted bytes in the buffer are
    // unverified, and on a mismatch they are dropped instead of returned.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + written, &length) != 1)
        return std::nullopt;
    written += length;
    out.resize(written);
    return out;
}

std::optional<QByteArray> aesGcmSeal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& associatedData)
{
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    // A failed random source returns an empty array; going on would mean sealing without a fresh
    // nonce.
    if (nonce.size() != kGcmNonceSize)
        return std::nullopt;
    QByteArray tag;
    auto ciphertext = aesGcmEncrypt(key, nonce, plaintext, associatedData, &tag);
    if (!ciphertext)
        return std::nullopt;
    // aesGcmOpen relies on this layout: 5 bytes of plaintext give 12 + 5 + 16 = 33 bytes.
    return nonce + *ciphertext + tag;
}

std::optional<QByteArray> aesGcmOpen(const QByteArray& key, const QByteArray& combined, const QByteArray& associatedData)
{
    // Nonce and tag need 28 bytes together; with fewer, the two cuts below would overlap. Exactly
    // 28 is valid and stands for an empty plaintext, whose tag is still checked.
    if (combined.size() < kGcmNonceSize + kGcmTagSize)
        return std::nullopt;
    const QByteArray nonce = combined.left(kGcmNonceSize);
    const QByteArray tag = combined.right(kGcmTagSize);
    // What lies between the two: 33 bytes in all leave 33 - 12 - 16 = 5 of ciphertext.
    const QByteArray ciphertext = combined.mid(kGcmNonceSize, combined.size() - kGcmNonceSize - kGcmTagSize);
    return aesGcmDecrypt(key, nonce, ciphertext, associatedData, tag);
}

bool verifyEd25519(const QByteArray& publicKeyPem, const QByteArray& data, const QByteArray& signature)
{
    if (publicKeyPem.isEmpty() || signature.size() != 64)
        return false;
    // The memory BIO reads straight from the PEM array without copying it, so the array must
    // outlive the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())),
                                                   &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    // PEM can hold a public key of another kind, such as RSA, which would otherwise be used with
    // its own algorithm.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; for the same reason the data is
    // passed whole in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The call gives 1 for a match, 0 for a mismatch and possibly a negative value for an error,
    // so a plain truth test would accept errors.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
        == 1;
}

} // namespace platform::crypto
