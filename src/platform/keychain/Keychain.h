#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Result codes of keychain calls, as the callers test for them.
namespace keychain {
constexpr int kSuccess = 0;
constexpr int kItemNotFound = -25300;
constexpr int kUserCanceled = -128;
constexpr int kAuthFailed = -25293;
// No secret store could be reached at all.
constexpr int kNotAvailable = -25291;
// The store is locked and stays so: whether it holds the item cannot be told.
constexpr int kLocked = -25308;
// An add found the item there already.
constexpr int kDuplicateItem = -25299;
} // namespace keychain

// Where keychain items live: one store of texts by full key. Calls may come from any thread
// and may block (an unlock prompt waits for the user).
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    struct Read {
        std::optional<QString> value;
        int status = keychain::kItemNotFound;
    };
    virtual Read get(const QString& fullKey) = 0;
    virtual int set(const QString& fullKey, const QString& value) = 0;
    // Stores the value only when a search of the unlocked store finds no item under the key;
    // kDuplicateItem when one is there (it is left as it is).
    virtual int add(const QString& fullKey, const QString& value) = 0;
    virtual int remove(const QString& fullKey) = 0;
    // Makes the calls now waiting (on a prompt, on a store that does not answer) and every later
    // one return at once as cancelled; for the end of the program.
    virtual void cancelPending() {}
};

// The keychain wrapper: texts by key under a key prefix, with the result code of the last call.
class Keychain {
public:
    explicit Keychain(QString keyPrefix);

    // The text, or nothing when absent or refused; resultCode (if given) receives this call's code.
    // kItemNotFound only ever comes from a search of an unlocked store.
    std::optional<QString> get(const QString& key, int* resultCode = nullptr);
    bool set(const QString& value, const QString& key, int* resultCode = nullptr);
    // Keeps a new value only when there is none yet (kDuplicateItem otherwise).
    bool add(const QString& value, const QString& key, int* resultCode = nullptr);
    bool remove(const QString& key, int* resultCode = nullptr);
    int lastResultCode() const { return lastResultCode_.load(); }
    QString keyPrefix() const { return keyPrefix_; }

    // The backend is chosen once, at first use: the Secret Service unless a default factory was
    // set (test programs choose the fake). setBackend replaces it; resetBackend drops it so the
    // next use makes a fresh default.
    using BackendFactory = std::function<std::shared_ptr<KeychainBackend>()>;
    static void setDefaultBackendFactory(BackendFactory factory);
    static void setBackend(std::shared_ptr<KeychainBackend> backend);
    static std::shared_ptr<KeychainBackend> backend();
    static void resetBackend();
    // Cancels what the current backend is waiting for, if there is one (quit).
    static void cancelPending();
    // Whether cancelPending was called since the backend was set: the program is ending, so work that follows a keyring
    // call should stop.
    static bool cancelRequested();

private:
    QString keyPrefix_;
    std::atomic<int> lastResultCode_{keychain::kSuccess};
};

} // namespace platform
