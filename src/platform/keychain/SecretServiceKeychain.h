#pragma once

#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceCalls.h"

#include <memory>

namespace platform {

// Keychain items in the Secret Service (the desktop keyring), in its default collection, under a
// schema of our own with the full key as attribute. A locked collection is unlocked first; a
// dismissed unlock prompt is kUserCanceled. "Not found" is said only after a search of unlocked
// collections: while the default collection stays locked, a read that finds nothing is kLocked
// or the dismissal, never kItemNotFound, so that no caller takes a hidden item for a missing one.
class SecretServiceKeychain final : public KeychainBackend {
public:
    // keyNamespace goes before every key, so that separate users of one keyring (parallel test
    // programs) never see each other's items; the program uses none. calls are the service's
    // (the keyring module's unless given).
    explicit SecretServiceKeychain(QString keyNamespace = {}, std::shared_ptr<SecretServiceCalls> calls = {});

    Read get(const QString& fullKey) override;
    int set(const QString& fullKey, const QString& value) override;
    int add(const QString& fullKey, const QString& value) override;
    int remove(const QString& fullKey) override;
    void cancelPending() override;

private:
    // Unlocks the default collection when it is locked.
    int unlockDefault();

    QString keyNamespace_;
    std::shared_ptr<SecretServiceCalls> calls_;
};

} // namespace platform
