#pragma once

#include "platform/keychain/Keychain.h"

namespace platform {

// Keychain items in the Secret Service (the desktop keyring), in its default collection, under a
// schema of our own with the full key as attribute. A locked collection is unlocked first; a
// dismissed unlock prompt is kUserCanceled.
class SecretServiceKeychain final : public KeychainBackend {
public:
    // keyNamespace goes before every key, so that separate users of one keyring (parallel test
    // programs) never see each other's items; the program uses none.
    explicit SecretServiceKeychain(QString keyNamespace = {});

    Read get(const QString& fullKey) override;
    int set(const QString& fullKey, const QString& value) override;
    int remove(const QString& fullKey) override;
    void cancelPending() override;

private:
    QString keyNamespace_;
};

} // namespace platform
