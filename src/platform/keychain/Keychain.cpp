/*
 * Puts the prefix before each key, passes the call to one backend shared by the whole process, and
 * keeps the status both for the object and for the caller. The backend is made on first use and
 * handed out as a shared pointer, so the slot's mutex is not held during a keyring call, and a
 * call that blocks on a prompt does not keep cancelPending() from reaching the backend.
 */
#include "platform/keychain/Keychain.h"

#include "platform/keychain/SecretServiceKeychain.h"

#include <mutex>

namespace platform {

namespace {

struct BackendSlot {
    std::mutex mutex;
    // Atomic because it is read, and set by cancelPending(), without the mutex.
    std::atomic<bool> cancelled{false};
    std::shared_ptr<KeychainBackend> backend;
    Keychain::BackendFactory factory;
};

// Never destroyed: a keyring call still waiting when the program ends may return after the
// static objects have gone.
BackendSlot& slot()
{
    static BackendSlot* const s = new BackendSlot;
    return *s;
}

} // namespace

Keychain::Keychain(QString keyPrefix) : keyPrefix_(std::move(keyPrefix)) {}

std::optional<QString> Keychain::get(const QString& key, int* resultCode)
{
    // The temporary pointer keeps the backend alive until the call returns, even if another thread
    // replaces or resets it meanwhile.
    const KeychainBackend::Read read = backend()->get(keyPrefix_ + key);
    lastResultCode_ = read.status;
    if (resultCode)
        *resultCode = read.status;
    if (read.status != keychain::kSuccess)
        return std::nullopt;
    return read.value;
}

bool Keychain::set(const QString& value, const QString& key, int* resultCode)
{
    const int status = backend()->set(keyPrefix_ + key, value);
    lastResultCode_ = status;
    if (resultCode)
        *resultCode = status;
    return status == keychain::kSuccess;
}

bool Keychain::add(const QString& value, const QString& key, int* resultCode)
{
    const int status = backend()->add(keyPrefix_ + key, value);
    lastResultCode_ = status;
    if (resultCode)
        *resultCode = status;
    return status == keychain::kSuccess;
}

bool Keychain::remove(const QString& key, int* resultCode)
{
    const int status = backend()->remove(keyPrefix_ + key);
    lastResultCode_ = status;
    if (resultCode)
        *resultCode = status;
    return status == keychain::kSuccess;
}

void Keychain::setDefaultBackendFactory(BackendFactory factory)
{
    std::lock_guard lock(slot().mutex);
    // Takes effect when a backend is next made; one already in the slot stays.
    slot().factory = std::move(factory);
}

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(slot().mutex);
    slot().backend = std::move(backend);
    slot().cancelled = false;
}

std::shared_ptr<KeychainBackend> Keychain::backend()
{
    std::lock_guard lock(slot().mutex);
    // The factory runs with the mutex held, so it must not call back into functions that lock the
    // slot.
    if (!slot().backend)
        slot().backend = slot().factory ? slot().factory() : std::make_shared<SecretServiceKeychain>();
    return slot().backend;
}

bool Keychain::cancelRequested()
{
    return slot().cancelled.load();
}

void Keychain::cancelPending()
{
    slot().cancelled = true;
    std::shared_ptr<KeychainBackend> current;
    {
        // Copied out so that the backend is cancelled without the mutex; when none was made yet,
        // none is made just to be cancelled.
        std::lock_guard lock(slot().mutex);
        current = slot().backend;
    }
    if (current)
        current->cancelPending();
}

void Keychain::resetBackend()
{
    std::lock_guard lock(slot().mutex);
    slot().backend.reset();
    slot().cancelled = false;
}

} // namespace platform
