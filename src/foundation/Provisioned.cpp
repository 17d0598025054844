#include "foundation/Provisioned.h"

#include "foundation/Crypti.h"
#include "foundation/Telemetry.h"
#include "platform/keychain/Keychain.h"

#include <QRandomGenerator>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace Provisioned {

namespace {

const char kLettersDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kLowerBlank[] = "abcdefghijklmnopqrstuvwxyz ";
const char kLettersDigitsUnderscore[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";

struct Cache {
    std::mutex mutex;
    std::map<QString, QString> values;
    // The names one caller is reading (or making) now, and the signal that one is done.
    std::set<QString> reading;
    std::condition_variable settled;
};

// Both never destroyed: a keyring read still waiting when the program ends may return after the
// static objects have gone.
Cache& cache()
{
    static Cache* const c = new Cache;
    return *c;
}

platform::Keychain& keychain()
{
    static platform::Keychain* const k = new platform::Keychain(QStringLiteral("Glimra-provisioned-"));
    return *k;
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

void report(int* statusOut, int status)
{
    if (statusOut)
        *statusOut = status;
}

// The value the keyring keeps under name, or one made at random and added when an open keyring
// says that it has none. Every other answer (locked, dismissed, refused, no keyring) gives the
// empty text: a new value would replace one that a locked keyring only hid.
QString fetch(const QString& name, int length, const char* alphabet, int* statusOut)
{
    int status = platform::keychain::kSuccess;
    std::optional<QString> value = keychain().get(name, &status);
    if (!value && status == platform::keychain::kItemNotFound) {
        const QString made = randomText(length, alphabet, quint32(qstrlen(alphabet)));
        if (keychain().add(made, name, &status))
            return made;
        // Made meanwhile elsewhere (another instance), or hidden until the add unlocked the
        // keyring: the kept one holds.
        if (status == platform::keychain::kDuplicateItem)
            value = keychain().get(name, &status);
        else if (!platform::Keychain::cancelRequested())
            Telemetry::shared().oops("Provisioned", "Failed to keep " + name + " (" + QString::number(status) + ")");
    }
    if (!value) {
        report(statusOut, status);
        return {};
    }
    if (!wellFormed(*value, length, alphabet)) {
        // Kept as it is: replacing it would make what it sealed unreadable.
        Telemetry::shared().oops("Provisioned", "Unexpected form of the kept value " + name);
    }
    return *value;
}

// The kept value under name. No lock is held while the keyring is asked (it may wait on a
// prompt): a caller that wants the same name meanwhile waits for that answer, any other name
// goes ahead, and two callers never make two values for one name.
QString provisioned(const QString& name, int length, const char* alphabet, int* statusOut = nullptr)
{
    Cache& c = cache();
    {
        std::unique_lock lock(c.mutex);
        c.settled.wait(lock, [&] { return !c.reading.count(name); });
        auto cached = c.values.find(name);
        if (cached != c.values.end())
            return cached->second;
        c.reading.insert(name);
    }
    const QString value = fetch(name, length, alphabet, statusOut);
    {
        std::lock_guard lock(c.mutex);
        c.reading.erase(name);
        if (!value.isEmpty())
            c.values[name] = value;
    }
    c.settled.notify_all();
    return value;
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
