#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/modules/Module.h"

#include <dlfcn.h>

namespace platform {

namespace {

using GetFn = KeychainBackend::Read (*)(const QString&);
using SetFn = int (*)(const QString&, const QString&);
using RemoveFn = int (*)(const QString&);
using CancelFn = void (*)();

struct Module {
    GetFn get = nullptr;
    SetFn set = nullptr;
    RemoveFn remove = nullptr;
    CancelFn cancel = nullptr;
    bool ok() const { return get && set && remove && cancel; }
};

template <typename T>
T entry(void* handle, const char* name)
{
    return reinterpret_cast<T>(dlsym(handle, name));
}

// The keyring module: linked in already, beside the executable, or where it is installed; opened
// once, by its absolute path. First used off the main thread, by the keychain queue.
const Module& module()
{
    static const Module m = [] {
        Module out{entry<GetFn>(RTLD_DEFAULT, "glimra_keyring_get"), entry<SetFn>(RTLD_DEFAULT, "glimra_keyring_set"),
                   entry<RemoveFn>(RTLD_DEFAULT, "glimra_keyring_remove"),
                   entry<CancelFn>(RTLD_DEFAULT, "glimra_keyring_cancel")};
        if (out.ok())
            return out;
        if (void* handle = openModule(QStringLiteral("glimra-keyring.so"))) {
            out = {entry<GetFn>(handle, "glimra_keyring_get"), entry<SetFn>(handle, "glimra_keyring_set"),
                   entry<RemoveFn>(handle, "glimra_keyring_remove"), entry<CancelFn>(handle, "glimra_keyring_cancel")};
            if (out.ok())
                return out;
        }
        return Module{};
    }();
    return m;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString keyNamespace) : keyNamespace_(std::move(keyNamespace)) {}

// Without the module there is no keyring to reach: every call says so.
KeychainBackend::Read SecretServiceKeychain::get(const QString& fullKey)
{
    const Module& m = module();
    return m.ok() ? m.get(keyNamespace_ + fullKey) : Read{std::nullopt, keychain::kNotAvailable};
}

int SecretServiceKeychain::set(const QString& fullKey, const QString& value)
{
    const Module& m = module();
    return m.ok() ? m.set(keyNamespace_ + fullKey, value) : keychain::kNotAvailable;
}

int SecretServiceKeychain::remove(const QString& fullKey)
{
    const Module& m = module();
    return m.ok() ? m.remove(keyNamespace_ + fullKey) : keychain::kNotAvailable;
}

void SecretServiceKeychain::cancelPending()
{
    const Module& m = module();
    if (m.ok())
        m.cancel();
}

} // namespace platform
