/*
 * Turns the single calls of the Secret Service into whole keychain operations: search, unlock
 * where needed, search again, then read or store. SecretServiceKeychain decides the order and
 * stops at the first status that is not success, handing it to the caller unchanged. By default
 * the calls go through ModuleCalls to function pointers looked up in the keyring module, which is
 * resolved once at the first call; a test can pass its own calls instead.
 */
#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/modules/Module.h"

#include <dlfcn.h>

namespace platform {

namespace {

using namespace keychain;

// The keyring module's entry points (secretservice/SecretService.cpp), one call of the service each.
struct Module {
    int (*search)(const QString&, bool*, bool*) = nullptr;
    int (*unlockItems)(const QString&) = nullptr;
    int (*defaultCollection)(bool*, bool*) = nullptr;
    int (*unlockDefault)() = nullptr;
    KeychainBackend::Read (*read)(const QString&) = nullptr;
    int (*store)(const QString&, const QString&) = nullptr;
    int (*clear)(const QString&) = nullptr;
    void (*cancel)() = nullptr;
    // All or nothing: a module that lacks a single entry point counts as absent, so no call has to
    // test its own pointer.
    bool ok() const { return search && unlockItems && defaultCollection && unlockDefault && read && store && clear && cancel; }
};

template <typename T>
void entry(T& out, void* handle, const char* name)
{
    // A missing name gives null, which ok() catches. A wrong signature is not caught: the pointer
    // types in Module must match the module's definitions exactly.
    out = reinterpret_cast<T>(dlsym(handle, name));
}

Module entries(void* handle)
{
    Module m;
    entry(m.search, handle, "glimra_keyring_search");
    entry(m.unlockItems, handle, "glimra_keyring_unlock_items");
    entry(m.defaultCollection, handle, "glimra_keyring_default_collection");
    entry(m.unlockDefault, handle, "glimra_keyring_unlock_default");
    entry(m.read, handle, "glimra_keyring_read");
    entry(m.store, handle, "glimra_keyring_store");
    entry(m.clear, handle, "glimra_keyring_clear");
    entry(m.cancel, handle, "glimra_keyring_cancel");
    return m;
}

// The keyring module: linked in already, beside the executable, or where it is installed; opened
// once, by its absolute path. First used off the main thread, by the keychain queue.
const Module& module()
{
    // Initialised once even when several threads arrive together. A failed lookup is kept as well,
    // so the module is not tried again while the program runs.
    static const Module m = [] {
        // Looks among the symbols already loaded into the process first, so a program with the
        // module linked in opens no file.
        if (Module linked = entries(RTLD_DEFAULT); linked.ok())
            return linked;
        if (void* handle = openModule(QStringLiteral("glimra-keyring.so")))
            if (Module opened = entries(handle); opened.ok())
                return opened;
        return Module{};
    }();
    return m;
}

// The service through the module. Without the module there is no keyring to reach: every call
// says so.
class ModuleCalls final : public SecretServiceCalls {
public:
    Found search(const QString& key) override
    {
        Found found;
        // The flags keep their false defaults when there is no module, so the status must be
        // tested before them.
        found.status = m().ok() ? m().search(key, &found.unlocked, &found.locked) : kNotAvailable;
        return found;
    }
    int unlockItems(const QString& key) override { return m().ok() ? m().unlockItems(key) : kNotAvailable; }
    Collection defaultCollection() override
    {
        Collection c;
        c.status = m().ok() ? m().defaultCollection(&c.exists, &c.locked) : kNotAvailable;
        return c;
    }
    int unlockDefaultCollection() override { return m().ok() ? m().unlockDefault() : kNotAvailable; }
    KeychainBackend::Read readSecret(const QString& key) override
    {
        return m().ok() ? m().read(key) : KeychainBackend::Read{std::nullopt, kNotAvailable};
    }
    int store(const QString& key, const QString& value) override { return m().ok() ? m().store(key, value) : kNotAvailable; }
    int clear(const QString& key) override { return m().ok() ? m().clear(key) : kNotAvailable; }
    void cancel() override
    {
        if (m().ok())
            m().cancel();
    }

private:
    static const Module& m() { return module(); }
};

} // namespace

// Making the default calls opens nothing yet; the module is looked up when the first of them is
// used.
SecretServiceKeychain::SecretServiceKeychain(QString keyNamespace, std::shared_ptr<SecretServiceCalls> calls)
    : keyNamespace_(std::move(keyNamespace)), calls_(calls ? std::move(calls) : std::make_shared<ModuleCalls>())
{
}

// A hidden item takes the longest path: the first search finds nothing, the default collection
// turns out to be locked, its unlock succeeds, and the second search reports the item as unlocked,
// so it is read. An item shown as locked skips the collection and goes straight to unlockItems().
KeychainBackend::Read SecretServiceKeychain::get(const QString& fullKey)
{
    const QString key = keyNamespace_ + fullKey;
    SecretServiceCalls::Found found = calls_->search(key);
    if (found.status != kSuccess)
        return {std::nullopt, found.status};
    if (!found.unlocked && !found.locked) {
        // A locked collection can hide the item from the search: only once the collection new
        // items go into is unlocked does finding nothing mean that there is nothing.
        const SecretServiceCalls::Collection collection = calls_->defaultCollection();
        if (collection.status != kSuccess)
            return {std::nullopt, collection.status};
        // With no default collection, or an open one, there is nothing left to unlock, and the
        // empty search stands.
        if (!collection.exists || !collection.locked)
            return {std::nullopt, kItemNotFound};
        if (const int status = calls_->unlockDefaultCollection(); status != kSuccess)
            return {std::nullopt, status};
        // The first result predates the unlock and says nothing about what the collection was
        // hiding.
        found = calls_->search(key);
        if (found.status != kSuccess)
            return {std::nullopt, found.status};
    }
    // Skipped when an unlocked item matches too: with both flags true the read goes ahead without
    // a prompt.
    if (!found.unlocked && found.locked) {
        if (const int status = calls_->unlockItems(key); status != kSuccess)
            return {std::nullopt, status};
        found = calls_->search(key);
        if (found.status != kSuccess)
            return {std::nullopt, found.status};
    }
    if (found.unlocked)
        return calls_->readSecret(key);
    // Reached when the last search shows no unlocked item: kLocked if one is still there but
    // closed, kItemNotFound if none is left.
    return {std::nullopt, found.locked ? kLocked : kItemNotFound};
}

int SecretServiceKeychain::unlockDefault()
{
    const SecretServiceCalls::Collection collection = calls_->defaultCollection();
    if (collection.status != kSuccess)
        return collection.status;
    // A missing collection counts as success, which leaves it to the following store call to deal
    // with.
    return collection.exists && collection.locked ? calls_->unlockDefaultCollection() : kSuccess;
}

int SecretServiceKeychain::set(const QString& fullKey, const QString& value)
{
    if (const int status = unlockDefault(); status != kSuccess)
        return status;
    return calls_->store(keyNamespace_ + fullKey, value);
}

int SecretServiceKeychain::add(const QString& fullKey, const QString& value)
{
    if (const int status = unlockDefault(); status != kSuccess)
        return status;
    // Searched again now that the collection is open: an item a locked one hid is not replaced.
    const QString key = keyNamespace_ + fullKey;
    const SecretServiceCalls::Found found = calls_->search(key);
    if (found.status != kSuccess)
        return found.status;
    // The search covers every collection, so a match that is still locked, perhaps outside the
    // default one, also counts as a duplicate.
    if (found.unlocked || found.locked)
        return kDuplicateItem;
    return calls_->store(key, value);
}

int SecretServiceKeychain::remove(const QString& fullKey)
{
    // Asks for no unlock first, unlike set() and add(); the service's status is returned as it
    // comes.
    return calls_->clear(keyNamespace_ + fullKey);
}

void SecretServiceKeychain::cancelPending()
{
    calls_->cancel();
}

} // namespace platform
