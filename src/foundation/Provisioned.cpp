#include "foundation/Provisioned.h"

#include "foundation/Crypti.h"
#include "foundation/Telemetry.h"
#include "platform/keychain/Keychain.h"

#include <QRandomGenerator>

#include <map>
#include <mutex>

namespace Provisioned {

namespace {

const char kLettersDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kLowerBlank[] = "abcdefghijklmnopqrstuvwxyz ";
const char kLettersDigitsUnderscore[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";

struct Cache {
    std::mutex mutex;
    std::map<QString, QString> values;
};

Cache& cache()
{
    static Cache c;
    return c;
}

platform::Keychain& keychain()
{
    static platform::Keychain k(QStringLiteral("Glimra-provisioned-"));
    return k;
}

QString randomText(int length, const char* alphabet, quint32 alphabetSize)
{
    QRandomGenerator* random = QRandomGenerator::system();
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += QChar(alphabet[random->bounded(alphabetSize)]);
    return text;
}

bool wellFormed(const QString& value, int length, const char* alphabet)
{
    if (value.size() != length)
        return false;
    const QByteArray allowed(alphabet);
    for (QChar c : value)
        if (c.unicode() > 127 || !allowed.contains(char(c.unicode())))
            return false;
    return true;
}

// The kept value under name, made at random when the keyring has none.
QString provisioned(const QString& name, int length, const char* alphabet, int* statusOut = nullptr)
{
    std::lock_guard lock(cache().mutex);
    auto cached = cache().values.find(name);
    if (cached != cache().values.end())
        return cached->second;

    int status = platform::keychain::kSuccess;
    std::optional<QString> value = keychain().get(name, &status);
    if (value && !wellFormed(*value, length, alphabet)) {
        // Kept as it is: replacing it would make what it sealed unreadable.
        Telemetry::shared().oops("Provisioned", "Unexpected form of the kept value " + name);
    }
    if (!value) {
        if (status != platform::keychain::kItemNotFound) {
            if (statusOut)
                *statusOut = status;
            return {};
        }
        const QString made = randomText(length, alphabet, quint32(qstrlen(alphabet)));
        if (!keychain().set(made, name, &status)) {
            Telemetry::shared().oops("Provisioned", "Failed to keep " + name + " (" + QString::number(status) + ")");
            if (statusOut)
                *statusOut = status;
            return {};
        }
        value = made;
    }
    cache().values[name] = *value;
    return *value;
}

// The salt goes in before any key that seals with it is handed out.
QString withSalt(const QString& key, int* status)
{
    if (key.isEmpty())
        return key;
    if (Crypti::salt().isEmpty() && !install(status))
        return {};
    return key;
}

} // namespace

QString cryptiSalt()
{
    return provisioned(QStringLiteral("cryptiSalt"), 16, kLettersDigits);
}

QString settingsPassphrase(int* status)
{
    return withSalt(provisioned(QStringLiteral("settingsPassphrase"), 32, kLettersDigitsUnderscore, status), status);
}

QString companionKey()
{
    return withSalt(provisioned(QStringLiteral("companionKey"), 32, kLettersDigits), nullptr);
}

QString linkSalt()
{
    return provisioned(QStringLiteral("linkSalt"), 16, kLettersDigits);
}

QString libraryKey(int* status)
{
    return withSalt(provisioned(QStringLiteral("libraryKey"), 31, kLettersDigits, status), status);
}

QString leaderboardSuffix()
{
    return provisioned(QStringLiteral("leaderboardSuffix"), 20, kLowerBlank);
}

bool install(int* status)
{
    const QString salt = provisioned(QStringLiteral("cryptiSalt"), 16, kLettersDigits, status);
    if (salt.isEmpty())
        return false;
    Crypti::setSalt(salt);
    return true;
}

void resetCache()
{
    std::lock_guard lock(cache().mutex);
    cache().values.clear();
}

} // namespace Provisioned
