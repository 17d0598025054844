/*
 * Seals and opens texts with a key derived afresh for each call from the password and a shared
 * salt behind a mutex. Sealing pads the text, encrypts it and encodes the result; opening undoes
 * these steps in reverse order. The salt must be set first and be the same for both, since the key
 * depends on it. Failures come back as an empty optional.
 */
#include "foundation/Crypti.h"

#include "platform/crypto/Crypto.h"

#include <QRandomGenerator>

#include <mutex>

namespace Crypti {

namespace {

std::mutex& saltMutex()
{
    static std::mutex m;
    return m;
}

QString& saltSlot()
{
    static QString s;
    return s;
}

// A run of 5 to 19 upper-case base-36 characters from the system's secure random source.
QString randomRun()
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QRandomGenerator* random = QRandomGenerator::system();
    const int length = 5 + static_cast<int>(random->bounded(15u));
    QString run;
    for (int i = 0; i < length; ++i)
        run += QChar(digits[random->bounded(36u)]);
    return run;
}

} // namespace

void setSalt(const QString& s)
{
    std::lock_guard lock(saltMutex());
    saltSlot() = s;
}

QString salt()
{
    std::lock_guard lock(saltMutex());
    return saltSlot();
}

std::optional<QByteArray> deriveKey(const QString& password)
{
    // One copy is taken, so the check and the hash see the same salt even if setSalt() runs
    // meanwhile.
    const QString s = salt();
    if (s.isEmpty())
        return std::nullopt;
    const QByteArray key = platform::crypto::sha256((password + s).toUtf8());
    if (key.size() != 32)
        return std::nullopt;
    return key;
}

std::optional<QString> encrypt(const QString& text, const QString& password)
{
    const auto key = deriveKey(password);
    if (!key)
        return std::nullopt;
    // The random lengths blur the text's exact length in the sealed size, and neither run can hold
    // the separator, as their characters include no '|'.
    const QString prefix = randomRun();
    const QString suffix = randomRun();
    const QString separator = QString::fromLatin1(kSeparator);
    const QByteArray plain = (prefix + separator + text + separator + suffix).toUtf8();
    const auto box = platform::crypto::aesGcmSeal(*key, plain);
    if (!box)
        return std::nullopt;
    return QString::fromLatin1(box->toBase64());
}

std::optional<QString> decrypt(const QString& sealed, const QString& password)
{
    const QByteArray ascii = sealed.toLatin1();
    // toLatin1() replaces characters it can't represent, so the round trip differs for them and
    // such input is refused.
    if (sealed.isEmpty() || QString::fromLatin1(ascii) != sealed)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto key = deriveKey(password);
    if (!key)
        return std::nullopt;
    // Shorter data cannot hold even the nonce and the tag.
    if (decoded.decoded.size() < platform::crypto::kGcmNonceSize + platform::crypto::kGcmTagSize)
        return std::nullopt;
    const auto plain = platform::crypto::aesGcmOpen(*key, decoded.decoded);
    if (!plain)
        return std::nullopt;
    QString text = QString::fromUtf8(*plain);
    const QString separator = QString::fromLatin1(kSeparator);
    // The text lies after the first separator and before the last, so a text that itself holds
    // the separator comes back whole.
    const qsizetype first = text.indexOf(separator);
    // Without a separator the decrypted message is returned as it is.
    if (first >= 0)
        text = text.mid(first + separator.size());
    const qsizetype last = text.lastIndexOf(separator);
    if (last >= 0)
        text = text.left(last);
    return text;
}

} // namespace Crypti
