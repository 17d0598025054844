#pragma once

#include "platform/keychain/Keychain.h"

#include <QString>

namespace platform {

// The calls to the Secret Service that the keychain is made of, each answered as the service
// answers it. A locked collection may hide what it holds from a search (a keyring read from disk
// locked matches no item by its schema), an unlock may prompt, and a prompt may be dismissed
// (kUserCanceled). Keys come whole, namespace included. Calls may block and come from any thread.
class SecretServiceCalls {
public:
    virtual ~SecretServiceCalls() = default;

    // What a search by the key finds, in every collection.
    struct Found {
        int status = keychain::kSuccess;
        bool unlocked = false;
        bool locked = false;
    };
    virtual Found search(const QString& key) = 0;
    // Unlocks the locked items that a search by the key finds.
    virtual int unlockItems(const QString& key) = 0;

    // The collection new items go into (the "default" alias).
    struct Collection {
        int status = keychain::kSuccess;
        bool exists = false;
        bool locked = false;
    };
    virtual Collection defaultCollection() = 0;
    virtual int unlockDefaultCollection() = 0;

    // The secret of the first unlocked item under the key.
    virtual KeychainBackend::Read readSecret(const QString& key) = 0;
    // Stores into the default collection, replacing an item under the key there.
    virtual int store(const QString& key, const QString& value) = 0;
    virtual int clear(const QString& key) = 0;
    // Ends the calls now waiting and makes every later one return at once as cancelled.
    virtual void cancel() = 0;
};

} // namespace platform
